/// <reference lib="dom" />
/** RGBA pixels, 4 bytes a pixel, rows top first, tightly packed. */
export interface DecodedImage {
  width: number;
  height: number;
  data: Uint8ClampedArray;
}

export interface ZqtxInfo {
  width: number;
  height: number;
  /** false: no alpha plane, the picture decodes opaque */
  hasAlpha: boolean;
  /** false: luma only, the picture decodes grey */
  hasChroma: boolean;
}

export interface EncodeOptions {
  /** 0..100, default 85; higher is finer. */
  quality?: number;
  /** true: exactly the bytes of the reference program `zqtx -c`; default false (the encoder's own choices). */
  exact?: boolean;
  /** true: chroma at half size; false: full size; undefined (default): the library's choice. */
  subsample?: boolean | null;
  /** default true; false codes no alpha, the picture decodes opaque. */
  keepAlpha?: boolean;
  /** default true; false codes luma only, the picture decodes grey. */
  keepChroma?: boolean;
  /** 'perceptual' (default): smooth areas finer, texture coarser, smaller files at equal SSIM and butteraugli; 'psnr': squared error alone, smaller at equal PSNR. */
  tune?: 'perceptual' | 'psnr';
}

export type ZqtxStatus =
  | 'ZQTX_ERROR_INVALID_ARGUMENT'
  | 'ZQTX_ERROR_TOO_LARGE'
  | 'ZQTX_ERROR_OUT_OF_MEMORY'
  | 'ZQTX_ERROR_NOT_ZQTX'
  | 'ZQTX_ERROR_UNSUPPORTED'
  | 'ZQTX_ERROR_TRUNCATED'
  | 'ZQTX_ERROR_NO_DATA'
  | 'ZQTX_ERROR_CORRUPT'
  | 'ZQTX_ERROR_CHECKSUM'
  | (string & {});

/** A failure of the library: its status name and numeric code, its message. */
export class ZqtxError extends Error {
  readonly name: 'ZqtxError';
  /** The library's status name, e.g. "ZQTX_ERROR_TRUNCATED". */
  readonly status: ZqtxStatus;
  /** The status's value in the C interface. */
  readonly code: number;
}

type Bytes = Uint8Array | Uint8ClampedArray | ArrayBufferView | ArrayBuffer;

/** Decodes a ZQTX file. Throws ZqtxError. */
export function decode(bytes: Bytes): DecodedImage;

/** Encodes width x height RGBA pixels, rows top first, into a ZQTX file. Throws ZqtxError. */
export function encode(data: Bytes, width: number, height: number, options?: EncodeOptions): Uint8Array;

/** The picture's size and planes, from the file's header alone. Throws ZqtxError. */
export function info(bytes: Bytes): ZqtxInfo;

/** The library's version, "major.minor.patch". */
export function version(): string;

/** Browsers only: decodes a ZQTX file into an ImageData. Throws ZqtxError. */
export function decodeToImageData(bytes: Bytes): ImageData;

/**
 * Browsers only: the <zqtx-img src alt width height> element, defined when the
 * package is imported. Fires `load`, and `error` (a CustomEvent whose detail is the error).
 */
export class ZqtxImageElement extends HTMLElement {
  src: string;
  alt: string;
  readonly naturalWidth: number;
  readonly naturalHeight: number;
  readonly complete: boolean;
  readonly canvas: HTMLCanvasElement;
}
