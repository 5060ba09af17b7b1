// The package in Node: zqtx.wasm read from beside this file and instantiated
// when the module is imported.
import { readFileSync } from 'node:fs';
import { bind, ZqtxError } from './core.js';

const codec = bind(await WebAssembly.compile(readFileSync(new URL('./zqtx.wasm', import.meta.url))));

export { ZqtxError };
export const { decode, encode, info, version } = codec;
