/// <reference lib="dom" />
// zqtx/decoder: the decoder alone, the same calls as the package less encode.
export { DecodedImage, ZqtxInfo, ZqtxStatus, ZqtxError, ZqtxImageElement, decode, info, version, decodeToImageData } from './index.js';
