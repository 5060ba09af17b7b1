// The colour merge the WebAssembly build runs (src/image/color_wasm.cc)
// gives the plain merge's bytes for every Y, U and V: zqtx-color-check.wasm,
// built beside the package by web/build.sh, compares them and exits 0.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { REPO } from './helpers.mjs';

const check = join(REPO, 'web', 'build', 'zqtx-color-check.wasm');

test('the WebAssembly colour merge gives the plain merge\'s bytes for every input', async () => {
  const module = await WebAssembly.compile(readFileSync(check));
  // proc_exit ends the run with main's status; the rest are never needed.
  class Exit { constructor(code) { this.code = code; } }
  const imports = {};
  for (const { module: m, name, kind } of WebAssembly.Module.imports(module)) {
    assert.equal(kind, 'function', `${m}.${name}`);
    imports[m] ??= {};
    imports[m][name] = name === 'proc_exit' ? (code) => { throw new Exit(code); } : () => 0;
  }
  const instance = await WebAssembly.instantiate(module, imports);
  let code = 0;
  try {
    instance.exports._start();
  } catch (e) {
    if (!(e instanceof Exit)) throw e;
    code = e.code;
  }
  assert.equal(code, 0, code === 1 ? 'some bytes differ' : 'no WebAssembly variant was built');
});
