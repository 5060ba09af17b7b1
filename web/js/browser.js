// The package in a browser: zqtx.wasm fetched from beside this file and
// instantiated when the module is imported; decodeToImageData and the
// <zqtx-img> element on top of decode (dom.js).
import { bind, ZqtxError } from './core.js';
import { withDom } from './dom.js';

const url = new URL('./zqtx.wasm', import.meta.url);
const response = await fetch(url);
if (!response.ok) throw new Error(`zqtx: ${url} answered ${response.status}`);
const codec = bind(await WebAssembly.compile(await response.arrayBuffer()));

export { ZqtxError };
export { ZqtxImageElement } from './dom.js';
export const { decode, encode, info, version } = codec;
/** Decodes a ZQTX file into an ImageData of its size. */
export const decodeToImageData = withDom(codec);
