// The module's memory grows up to 4 GB, and a pointer past 2 GB comes to
// JavaScript as a negative number: the loader's copies still reach the rows
// there. The module's free memory below 2 GB is taken first, so that what
// the call allocates (its input, the library's bands of rows) lies above.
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

// bind's functions, and the instance its loader makes for them.
function bindSeen() {
  const Instance = WebAssembly.Instance;
  let seen = null;
  WebAssembly.Instance = function (m, imports) {
    seen = new Instance(m, imports);
    return seen;
  };
  try {
    return { api: bind(module), exports: seen.exports };
  } finally {
    WebAssembly.Instance = Instance;
  }
}

// Allocates blocks, large to small, until each size comes from above 2 GB.
function fillBelow2GB(exports) {
  for (const size of [1 << 24, 1 << 20, 1 << 16, 1 << 12, 1 << 8, 16]) {
    for (;;) {
      const p = exports.malloc(size) >>> 0;
      assert.notEqual(p, 0, `no room for ${size} bytes`);
      if (p >= 2 ** 31) break;
    }
  }
}

test('decode and encode in a module whose allocations lie past 2 GB', () => {
  const width = 300, height = 200, data = synthetic(width, height);
  const file = zqtx.encode(data, width, height);
  const pixels = zqtx.decode(file);
  {
    const { api, exports } = bindSeen();
    fillBelow2GB(exports);
    assert.deepEqual(api.decode(file), pixels);
  }
  {
    const { api, exports } = bindSeen();
    fillBelow2GB(exports);
    assert.deepEqual(api.encode(data, width, height), file);
  }
});
