// The package in headless Chromium: page/index.html, served from 127.0.0.1,
// decodes with <zqtx-img> and decodeToImageData, encodes a canvas and fails
// on a damaged file; what it reports must be what the native library gives
// for the same files and pixels.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { decode } from 'zqtx';
import { SHARED_IMAGES, nativeProgram, readTga, sha256, synthetic, tgaBytes, withScratch } from './helpers.mjs';
import { serve } from './serve.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const pkgDir = dirname(createRequire(import.meta.url).resolve('zqtx/package.json'));
const chromium = process.env.ZQTX_CHROMIUM ?? ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find(existsSync);
const czqtx = nativeProgram('czqtx'), zqtx = nativeProgram('zqtx');
const opaqueSource = join(SHARED_IMAGES, 'keong.tga');
const skip = !chromium ? 'no chromium' : !(czqtx && zqtx) ? 'no native build (ZQTX_NATIVE_BUILD)'
  : !existsSync(opaqueSource) ? `${opaqueSource} not present` : false;

function summary({ width, height, data }) {
  const sums = [0, 0, 0, 0];
  for (let i = 0; i < data.length; i++) sums[i & 3] += data[i];
  return { width, height, sums, sha256: sha256(data) };
}

// Opens the page in headless Chromium and returns what the page POSTs to
// /result; Chromium, and every process it started, is stopped then, or
// after two minutes in any case.
async function runPage(roots, path, profile) {
  let deliver;
  const posted = new Promise((resolve) => { deliver = resolve; });
  const server = await serve(roots, { onPost: (p, body) => p === '/result' && deliver(body) });
  const browser = spawn(chromium, ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
                                   `--user-data-dir=${profile}`, `${server.url}${path}`],
                        { detached: true, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  browser.stderr.on('data', (d) => { stderr = (stderr + d).slice(-4000); });
  const exited = new Promise((resolve) => browser.once('exit', (code) => resolve(`exited with ${code}`)));
  let timer;
  const timeout = new Promise((resolve) => { timer = setTimeout(() => resolve('timed out'), 120000); });
  try {
    const got = await Promise.race([posted, exited, timeout]);
    if (got === 'timed out' || got.startsWith('exited')) throw new Error(`chromium ${got}\n${stderr}`);
    return JSON.parse(got);
  } finally {
    clearTimeout(timer);
    try {
      process.kill(-browser.pid, 'SIGTERM');
    } catch {}
    await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
    await server.close();
  }
}

test('the page in Chromium decodes, encodes and fails as the native library', { skip, timeout: 180000 }, async () => {
  await withScratch(async (dir, run) => {
    // The files the page reads, made and decoded by the native programs.
    const data = join(dir, 'data');
    mkdirSync(data);
    run(czqtx, ['--no-alpha', '--quiet', opaqueSource, '-o', join(data, 'opaque.zqtx')]);
    const alphaSource = join(dir, 'alpha.tga');
    writeFileSync(alphaSource, tgaBytes({ width: 120, height: 90, data: synthetic(120, 90) }));
    run(czqtx, ['--quiet', alphaSource, '-o', join(data, 'alpha.zqtx')]);
    const nativeDecode = (file) => {
      run(zqtx, ['-d', file, join(dir, 'out.tga')]);
      return readTga(join(dir, 'out.tga'));
    };
    const opaque = nativeDecode(join(data, 'opaque.zqtx'));
    const alpha = nativeDecode(join(data, 'alpha.zqtx'));
    // The canvas's picture encoded at quality 70 by the native library.
    writeFileSync(join(dir, 'canvas.tga'), tgaBytes(opaque));
    run(czqtx, ['-q', '70', '--quiet', join(dir, 'canvas.tga'), '-o', join(dir, 'canvas.zqtx')]);
    const canvasFile = readFileSync(join(dir, 'canvas.zqtx'));
    const canvasDecoded = nativeDecode(join(dir, 'canvas.zqtx'));
    // A damaged file: one byte of the coded stream changed.
    const damaged = readFileSync(join(data, 'opaque.zqtx'));
    damaged[damaged.length >> 1] ^= 0x55;
    writeFileSync(join(data, 'damaged.zqtx'), damaged);
    const damagedError = (() => {
      try {
        decode(damaged);
      } catch (e) {
        return e;
      }
      return null;
    })();
    assert.ok(damagedError, 'the damaged file decodes in Node');

    const got = await runPage({ '/pkg/': pkgDir, '/page/': join(here, 'page'), '/data/': data },
                              '/page/index.html', join(dir, 'profile'));
    assert.equal(got.failure, undefined, got.failure);
    assert.equal(got.done, true);

    const opaqueWant = summary(opaque);
    assert.deepEqual({ width: got.element.width, height: got.element.height, sums: got.element.sums,
                       sha256: got.element.sha256 }, opaqueWant, '<zqtx-img> canvas');
    assert.deepEqual(got.element.natural, [opaque.width, opaque.height]);
    assert.deepEqual(got.element.box, [opaque.width, opaque.height], 'laid out at the picture\'s size');

    const { isImageData, ...imageData } = got.imageData;
    assert.equal(isImageData, true);
    assert.deepEqual(imageData, summary(alpha), 'decodeToImageData');
    assert.deepEqual(got.decoderImageData, summary(alpha), 'zqtx/decoder decodeToImageData');
    assert.ok(imageData.sums[3] < 255 * alpha.width * alpha.height, 'a picture with transparent pixels');
    assert.deepEqual(got.info, { width: alpha.width, height: alpha.height, hasAlpha: true, hasChroma: true });

    assert.deepEqual(got.encoded.canvas, opaqueWant, 'the canvas read back');
    assert.equal(got.encoded.size, canvasFile.length);
    assert.equal(got.encoded.sha256, sha256(canvasFile), 'the canvas encoded');
    assert.deepEqual(got.encoded.decoded, summary(canvasDecoded));

    assert.equal(got.damaged.type, 'error');
    assert.equal(got.damaged.name, 'ZqtxError');
    assert.equal(got.damaged.status, damagedError.status);
    assert.equal(got.damaged.message, damagedError.message);
    assert.equal(got.damaged.altShown, true);

    // width="50" alone: the height follows the picture's proportions.
    assert.deepEqual(got.after.natural, [alpha.width, alpha.height]);
    assert.deepEqual(got.after.box, [50, Math.round((50 * alpha.height) / alpha.width)]);
  });
});
