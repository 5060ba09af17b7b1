// zqtx/decoder in a browser: the decoder alone (zqtx-decode.wasm), with
// decodeToImageData and the <zqtx-img> element.
import { bind, ZqtxError } from './core.js';
import { withDom } from './dom.js';

const url = new URL('./zqtx-decode.wasm', import.meta.url);
const response = await fetch(url);
if (!response.ok) throw new Error(`zqtx: ${url} answered ${response.status}`);
const codec = bind(await WebAssembly.compile(await response.arrayBuffer()));

export { ZqtxError };
export { ZqtxImageElement } from './dom.js';
export const { decode, info, version } = codec;
/** Decodes a ZQTX file into an ImageData of its size. */
export const decodeToImageData = withDom(codec);
