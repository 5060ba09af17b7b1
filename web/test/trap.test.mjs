// A trap inside the module leaves its instance unusable: the call throws
// ZQTX_ERROR_OUT_OF_MEMORY and the next one runs on a fresh instance. The
// package's loader, bound with a cap on the module's memory, turns growing
// past it into such a trap in the middle of the library's work.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import * as zqtx from 'zqtx';
import { synthetic } from './helpers.mjs';

const dir = dirname(createRequire(import.meta.url).resolve('zqtx/package.json'));
const { bind } = await import(pathToFileURL(join(dir, 'core.js')).href);
const module = await WebAssembly.compile(readFileSync(join(dir, 'zqtx.wasm')));

test('a trap in the module is an out-of-memory error, and the next call runs on a fresh instance', () => {
  // 8 MB: the module starts at 4 MB; the big picture needs more.
  const capped = bind(module, { maxMemoryBytes: 8 << 20 });
  const picture = (width, height) => ({ width, height, data: synthetic(width, height) });
  const big = picture(2400, 2000), medium = picture(1000, 800), small = picture(40, 30);
  const bigFile = zqtx.encode(big.data, big.width, big.height);
  const mediumFile = zqtx.encode(medium.data, medium.width, medium.height);
  const smallFile = zqtx.encode(small.data, small.width, small.height);
  const trapped = (fn) => assert.throws(fn, (e) => {
    assert.ok(e instanceof zqtx.ZqtxError, String(e));
    assert.equal(e.status, 'ZQTX_ERROR_OUT_OF_MEMORY');
    assert.match(e.message, /in the WebAssembly module \(memory grew past 8388608 bytes\)/);
    return true;
  });
  const mediumPixels = zqtx.decode(mediumFile);
  // The trapped instance, whose memory grew past the cap, is gone; the next
  // call's is a new one, within the cap.
  const fresh = (what) => {
    assert.equal(capped.memoryBytes(), 0, `${what}: the trapped instance is still there`);
    assert.deepEqual(capped.decode(mediumFile), mediumPixels, what);
    assert.ok(capped.memoryBytes() <= 8 << 20, `${what}: ${capped.memoryBytes()} bytes`);
  };
  for (const round of [1, 2]) {
    trapped(() => capped.decode(bigFile));
    fresh(`round ${round}, after decode`);
    trapped(() => capped.encode(big.data, big.width, big.height));
    fresh(`round ${round}, after encode`);
    assert.deepEqual(capped.encode(small.data, small.width, small.height), smallFile, `round ${round}`);
    assert.deepEqual(capped.info(bigFile), zqtx.info(bigFile));
  }
});
