// What the package's tests share: where the repository and its reference
// pictures are, a TGA reader and writer as the programs have them, the
// golden table, and the native programs to compare with.
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

// Set by .ci/web.sh: the repository, and the native build whose programs the
// results are compared with.
export const REPO = resolve(process.env.ZQTX_REPO ?? '../..');
export const NATIVE = process.env.ZQTX_NATIVE_BUILD ? resolve(process.env.ZQTX_NATIVE_BUILD) : null;
export const SHARED_IMAGES = resolve(process.env.ZQTX_SHARED_IMAGES ?? join(REPO, '..', 'shared', 'images'));

export function sha256(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}

// An uncompressed 24- or 32-bit TGA as R, G, B, A rows top first.
export function readTga(path) {
  const t = readFileSync(path);
  if (t[1] !== 0 || t[2] !== 2 || (t[16] !== 24 && t[16] !== 32)) throw new Error(`${path}: not a plain TGA`);
  const width = t[12] | (t[13] << 8), height = t[14] | (t[15] << 8), bpp = t[16] / 8;
  const topFirst = (t[17] & 0x20) !== 0, start = 18 + t[0];
  const data = new Uint8Array(width * height * 4);
  for (let r = 0; r < height; r++) {
    let s = start + (topFirst ? r : height - 1 - r) * width * bpp, d = r * width * 4;
    for (let x = 0; x < width; x++, s += bpp, d += 4) {
      data[d] = t[s + 2];
      data[d + 1] = t[s + 1];
      data[d + 2] = t[s];
      data[d + 3] = bpp === 4 ? t[s + 3] : 255;
    }
  }
  return { width, height, data };
}

// A picture with every kind of pixel the options touch: colours, greys,
// opaque, half-transparent and transparent ones. RGBA rows top first.
export function synthetic(width, height) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = 4 * (y * width + x);
      data[i] = (x * 255) / Math.max(1, width - 1);
      data[i + 1] = (y * 255) / Math.max(1, height - 1);
      data[i + 2] = (x * y) % 256;
      data[i + 3] = x < width / 3 ? 255 : x < (2 * width) / 3 ? 128 : 0;
    }
  }
  return data;
}

// The TGA `zqtx -d` writes for these pixels: 32 bits, bottom row first.
export function tgaBytes({ width, height, data }) {
  const out = new Uint8Array(18 + width * height * 4);
  out.set([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, width & 255, width >> 8, height & 255, height >> 8, 32, 8]);
  for (let r = 0; r < height; r++) {
    let s = (height - 1 - r) * width * 4, d = 18 + r * width * 4;
    for (let x = 0; x < width; x++, s += 4, d += 4) {
      out[d] = data[s + 2];
      out[d + 1] = data[s + 1];
      out[d + 2] = data[s];
      out[d + 3] = data[s + 3];
    }
  }
  return out;
}

// The golden table's rows: {image, path, options, coded, decoded}.
export function goldenRows() {
  const text = readFileSync(join(REPO, 'tests', 'golden', 'golden_sums.inc'), 'utf8');
  const rows = [];
  const re = /\{(kSample|kRepo|kShared), "([^"]+)", "([^"]*)",\s*"([0-9a-f]{64})",\s*"([0-9a-f]{64})"\}/g;
  const folders = { kSample: join(REPO, 'samples'), kRepo: join(REPO, 'tests', 'pictures'), kShared: SHARED_IMAGES };
  for (const m of text.matchAll(re)) {
    rows.push({ image: m[2], path: join(folders[m[1]], m[2]), options: m[3], coded: m[4], decoded: m[5] });
  }
  return rows;
}

// The default encoder's golden rows: {image, path, settings, coded, decoded},
// the pictures in the repository under settings such as "q50 halved".
export function ownRows() {
  const text = readFileSync(join(REPO, 'tests', 'golden', 'own_sums.inc'), 'utf8');
  const rows = [];
  const re = /\{"([^"]+)", "([^"]+)", "([^"]*)",\s*"([0-9a-f]{64})",\s*"([0-9a-f]{64})"\}/g;
  for (const m of text.matchAll(re)) {
    rows.push({ image: m[2], path: join(REPO, m[1], m[2]), settings: m[3], coded: m[4], decoded: m[5] });
  }
  return rows;
}

// The package's options for an own-encoder settings line: qN the quality
// (0..100); halved or full chroma, else automatic; opaque; grey; psnr (the tune).
export function ownOptions(settings) {
  const o = {};
  for (const w of settings.split(/\s+/).filter(Boolean)) {
    if (/^q[0-9.]+$/.test(w)) o.quality = Number(w.slice(1));
    else if (w === 'halved') o.subsample = true;
    else if (w === 'full') o.subsample = false;
    else if (w === 'opaque') o.keepAlpha = false;
    else if (w === 'grey') o.keepChroma = false;
    else if (w === 'psnr') o.tune = 'psnr';
    else throw new Error(`unknown setting ${w}`);
  }
  return o;
}

// The package's options for a command line of `zqtx -c` (its quality 0..1).
export function exactOptions(args) {
  const o = { exact: true };
  const words = args.split(/\s+/).filter(Boolean);
  for (let i = 0; i < words.length; i++) {
    const a = words[i];
    if (a === '-nds') o.subsample = false;
    else if (a === '-nuv') o.keepChroma = false;
    else if (a === '-na') o.keepAlpha = false;
    else if (a === '-nuva') o.keepChroma = o.keepAlpha = false;
    else if (a === '-q') o.quality = Number(words[++i]) * 100;
    else throw new Error(`unknown option ${a}`);
  }
  return o;
}

export function nativeProgram(name) {
  if (!NATIVE) return null;
  for (const p of [join(NATIVE, 'bin', name), join(NATIVE, 'programs', name), join(NATIVE, name)]) if (existsSync(p)) return p;
  return null;
}

// Runs fn(dir, run) in a scratch folder that is removed once fn's result
// (or the promise it returns) is settled; run(program, args) runs a native
// program there.
export function withScratch(fn) {
  const dir = mkdtempSync(join(tmpdir(), 'zqtx-web-'));
  const cleanup = () => rmSync(dir, { recursive: true, force: true });
  let result;
  try {
    result = fn(dir, (prog, args) => execFileSync(prog, args, { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] }));
  } catch (e) {
    cleanup();
    throw e;
  }
  if (result instanceof Promise) return result.finally(cleanup);
  cleanup();
  return result;
}
