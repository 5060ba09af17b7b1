// zqtx/decoder in Node: the decoder alone (zqtx-decode.wasm, a third of the
// size), with the same calls as the whole package less encode.
import { readFileSync } from 'node:fs';
import { bind, ZqtxError } from './core.js';

const codec = bind(await WebAssembly.compile(readFileSync(new URL('./zqtx-decode.wasm', import.meta.url))));

export { ZqtxError };
export const { decode, info, version } = codec;
