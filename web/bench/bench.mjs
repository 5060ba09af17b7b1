// WebAssembly against the native library on the same pictures, measured in
// one run: the best of several decodes and default encodes on one thread
// (both pinned to one core), and each side's peak memory in a process of its
// own that does one decode (or one decode and one encode) alone: the
// high-water mark of its resident memory, less that of a process that only
// read the file (for Node: imported the package too).
//   node web/bench/bench.mjs BUILD_DIR PICTURE.tga... [--rounds N] [--cpu N]
// BUILD_DIR: the native build (its libzqtx.so); web/dist must be built.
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

if (mode) {
  // A child: times, or one operation on one file and the peak memory.
  const { decode, encode } = await import(join(web, 'dist', 'node.js'));
  const file = readFileSync(args[0]);
  if (mode === 'speed') {
    const best = (fn) => {
      let b = Infinity;
      for (let r = 0; r < rounds; r++) {
        const t0 = performance.now();
        fn();
        b = Math.min(b, performance.now() - t0);
      }
      return b;
    };
    let picture;
    const decode_ms = best(() => { picture = decode(file); });
    const encode_ms = best(() => encode(picture.data, picture.width, picture.height));
    console.log(JSON.stringify({ decode_ms, encode_ms }));
  } else {
    // Like native_bench: encode decodes first, to have the pixels.
    if (mode !== 'none') {
      const picture = decode(file);
      if (mode === 'encode') encode(picture.data, picture.width, picture.height);
    }
    // The process's own high-water mark (resourceUsage's maxRSS carries the
    // parent's over exec).
    const hwm = /VmHWM:\s*(\d+)/.exec(readFileSync('/proc/self/status', 'utf8'));
    console.log(JSON.stringify({ peak_kb: Number(hwm[1]) }));
  }
  process.exit(0);
}

const [build, ...pictures] = args.map((a) => resolve(a));
const { decode, encode } = await import(join(web, 'dist', 'node.js'));
const { readTga } = await import(join(web, 'test', 'helpers.mjs'));
const dir = mkdtempSync(join(tmpdir(), 'zqtx-bench-'));
try {
  const native = join(dir, 'native_bench');
  execFileSync('cc', ['-O2', '-o', native, join(web, 'bench', 'native_bench.c'), `-I${repo}/include`, `-L${build}`,
                      '-lzqtx', `-Wl,-rpath,${build}`]);
  const pin = (cmd, a) => execFileSync('taskset', ['-c', cpu, cmd, ...a], { encoding: 'utf8' });
  const rowsOut = [];
  for (const picture of pictures) {
    const p = readTga(picture);
    const file = encode(p.data, p.width, p.height);
    const zq = join(dir, 'p.zqtx');
    writeFileSync(zq, file);
    // Speed, in one run: native first, then WebAssembly in a pinned child.
    const n = JSON.parse(pin(native, ['both', zq, String(rounds)]));
    const self = fileURLToPath(import.meta.url);
    const child = (m) => JSON.parse(pin(process.execPath, [self, '--child', m, '--rounds', String(rounds), zq]));
    const w = child('speed');
    // Memory: one decode alone, one encode alone, each side in its own process.
    const nd = JSON.parse(pin(native, ['decode', zq, '1']));
    const ne = JSON.parse(pin(native, ['encode', zq, '1']));
    const nb = JSON.parse(pin(native, ['none', zq, '1']));
    const base = child('none'), wd = child('decode'), we = child('encode');
    rowsOut.push({ picture: basename(picture), pixels: `${p.width}x${p.height}`, bytes: file.length,
                   native_decode_ms: n.decode_ms, wasm_decode_ms: w.decode_ms,
                   decode_ratio: +(w.decode_ms / n.decode_ms).toFixed(2),
                   native_encode_ms: n.encode_ms, wasm_encode_ms: w.encode_ms,
                   encode_ratio: +(w.encode_ms / n.encode_ms).toFixed(2),
                   native_baseline_mb: +(nb.peak_kb / 1024).toFixed(1),
                   native_decode_peak_mb: +(nd.peak_kb / 1024).toFixed(1),
                   native_encode_peak_mb: +(ne.peak_kb / 1024).toFixed(1),
                   node_baseline_mb: +(base.peak_kb / 1024).toFixed(1),
                   wasm_decode_peak_mb: +(wd.peak_kb / 1024).toFixed(1),
                   wasm_encode_peak_mb: +(we.peak_kb / 1024).toFixed(1) });
  }
  console.log(JSON.stringify(rowsOut, null, 1));
} finally {
  rmSync(dir, { recursive: true, force: true });
}
