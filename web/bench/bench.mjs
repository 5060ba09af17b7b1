// WebAssembly against the native library on the same pictures, measured in
// one run: the median and the best of several decodes and default encodes on
// one thread (both pinned to one core, after one of each untimed), and each
// side's peak memory in a process of its own that does one thing alone: one
// decode of the file, or
// one encode of the raw pixels read from a file; the high-water mark of its
// resident memory, beside that of a process that only read the file (for
// Node: imported the package too, and sent a small picture both ways, so
// that the module's compiled code is in the baseline).
//   node web/bench/bench.mjs BUILD_DIR PICTURE.tga... [--rounds N] [--cpu N]
//        [--dist DIR[,DIR...]]
// BUILD_DIR: the native build (its libzqtx.so); --dist: the package folders
// to measure, each in turn (default web/dist, which must be built).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = dirname(dirname(fileURLToPath(import.meta.url)));
const repo = dirname(web);
const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf(name);
  if (i < 0) return fallback;
  const [v] = args.splice(i, 2).slice(1);
  return v;
};
const rounds = Number(opt('--rounds', 5));
const cpu = opt('--cpu', '2');
const mode = opt('--child', null);
const dists = opt('--dist', join(web, 'dist')).split(',').map((d) => resolve(d));

if (mode) {
  // A child: times, or one operation on one file and the peak memory.
  const { decode, encode } = await import(join(dists[0], 'node.js'));
  const file = readFileSync(args[0]);
  if (mode === 'speed') {
    // The median and the best of the rounds.
    const time = (fn) => {
      const t = [];
      for (let r = 0; r < rounds; r++) {
        const t0 = performance.now();
        fn();
        t.push(performance.now() - t0);
      }
      t.sort((a, b) => a - b);
      return [t[(t.length - 1) >> 1], t[0]];
    };
    // One decode and one encode first, untimed: the engine compiles the
    // module's hot functions again, optimised, after their first calls.
    let picture = decode(file);
    encode(picture.data, picture.width, picture.height);
    const [decode_ms, decode_best_ms] = time(() => { picture = decode(file); });
    const [encode_ms, encode_best_ms] = time(() => encode(picture.data, picture.width, picture.height));
    console.log(JSON.stringify({ decode_ms, decode_best_ms, encode_ms, encode_best_ms }));
  } else {
    // The engine compiles each of the module's functions at its first call
    // (and again, optimised, once it runs hot): a small picture goes both
    // ways first, in the baselines too, so that the compiled code counts as
    // the module's and the peak above the baseline is the picture's own.
    const small = new Uint8ClampedArray(64 * 64 * 4).map((_, i) => (i * 37) & 255);
    for (let k = 0; k < 40; k++) decode(encode(small, 64, 64));
    // pixels: the file holds raw RGBA of args[1] x args[2]; none-pixels
    // reads it and does nothing else.
    if (mode === 'pixels') {
      encode(new Uint8ClampedArray(file.buffer, file.byteOffset, file.length), Number(args[1]), Number(args[2]));
    } else if (mode === 'decode') {
      decode(file);
    }
    // The process's own high-water mark (resourceUsage's maxRSS carries the
    // parent's over exec).
    const hwm = /VmHWM:\s*(\d+)/.exec(readFileSync('/proc/self/status', 'utf8'));
    console.log(JSON.stringify({ peak_kb: Number(hwm[1]) }));
  }
  process.exit(0);
}

const [build, ...pictures] = args.map((a) => resolve(a));
const { encode } = await import(join(dists[0], 'node.js'));
const { readTga } = await import(join(web, 'test', 'helpers.mjs'));
const dir = mkdtempSync(join(tmpdir(), 'zqtx-bench-'));
const mb = (kb) => +(kb / 1024).toFixed(1);
try {
  const native = join(dir, 'native_bench');
  execFileSync('cc', ['-O2', '-o', native, join(web, 'bench', 'native_bench.c'), `-I${repo}/include`, `-L${build}`,
                      '-lzqtx', `-Wl,-rpath,${build}`]);
  const pin = (cmd, a) => execFileSync('taskset', ['-c', cpu, cmd, ...a], { encoding: 'utf8' });
  const self = fileURLToPath(import.meta.url);
  const rowsOut = [];
  for (const picture of pictures) {
    const p = readTga(picture);
    const file = encode(p.data, p.width, p.height);
    const zq = join(dir, 'p.zqtx'), raw = join(dir, 'p.rgba');
    writeFileSync(zq, file);
    writeFileSync(raw, p.data);
    const size = [String(p.width), String(p.height)];
    // Speed, in one run: native first, then WebAssembly in a pinned child.
    const n = JSON.parse(pin(native, ['both', zq, String(rounds)]));
    // Memory: one decode alone, one encode of raw pixels alone, each in a
    // process of its own, beside a process that only read the file.
    const nb = JSON.parse(pin(native, ['none', zq, '1']));
    const nd = JSON.parse(pin(native, ['decode', zq, '1']));
    const nbp = JSON.parse(pin(native, ['none-pixels', raw, '1', ...size]));
    const ne = JSON.parse(pin(native, ['pixels', raw, '1', ...size]));
    const row = { picture: basename(picture), pixels: `${p.width}x${p.height}`, bytes: file.length,
                  native_decode_ms: n.decode_ms, native_encode_ms: n.encode_ms,
                  native: { baseline_mb: mb(nb.peak_kb), decode_mb: mb(nd.peak_kb),
                            pixels_baseline_mb: mb(nbp.peak_kb), encode_mb: mb(ne.peak_kb) } };
    for (const d of dists) {
      const child = (m, a = []) => JSON.parse(pin(process.execPath, [self, '--child', m, '--dist', d,
                                                                     '--rounds', String(rounds), ...a]));
      const w = child('speed', [zq]);
      const base = child('none', [zq]), wd = child('decode', [zq]);
      const basep = child('none-pixels', [raw, ...size]), we = child('pixels', [raw, ...size]);
      row[d] = { wasm_decode_ms: +w.decode_ms.toFixed(1), wasm_decode_best_ms: +w.decode_best_ms.toFixed(1),
                 decode_ratio: +(w.decode_ms / n.decode_ms).toFixed(2),
                 wasm_encode_ms: +w.encode_ms.toFixed(1), wasm_encode_best_ms: +w.encode_best_ms.toFixed(1),
                 encode_ratio: +(w.encode_ms / n.encode_ms).toFixed(2),
                 baseline_mb: mb(base.peak_kb), decode_mb: mb(wd.peak_kb),
                 pixels_baseline_mb: mb(basep.peak_kb), encode_mb: mb(we.peak_kb) };
    }
    rowsOut.push(row);
  }
  console.log(JSON.stringify(rowsOut, null, 1));
} finally {
  rmSync(dir, { recursive: true, force: true });
}
