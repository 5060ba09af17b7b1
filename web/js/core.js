// The package's calls over one instance of zqtx.wasm, shared by the Node and
// the browser entry points (node.js, browser.js), which only differ in how
// they get the module's bytes.
import { STATUS_NAMES } from './statuses.js';

// Offsets in the result record of src/zqtx_web.cc (checked there by
// static_assert).
const R_DATA = 0, R_SIZE = 4, R_WIDTH = 8, R_HEIGHT = 12, R_ALPHA = 16, R_CHROMA = 20;
const R_MESSAGE = 32, R_BYTES = 288;

const OPTION_KEYS = new Set(['quality', 'exact', 'subsample', 'keepAlpha', 'keepChroma', 'tune']);
const TUNES = ['perceptual', 'psnr'];  // zqtx_tune's values in order

/** A failure of the library, with its status name (e.g. "ZQTX_ERROR_TRUNCATED"). */
export class ZqtxError extends Error {
  constructor(status, message) {
    super(message);
    this.name = 'ZqtxError';
    this.status = STATUS_NAMES[status] ?? `ZQTX_STATUS_${status}`;
    this.code = status;
  }
}

const INVALID_ARGUMENT = STATUS_NAMES.indexOf('ZQTX_ERROR_INVALID_ARGUMENT');
const OUT_OF_MEMORY = STATUS_NAMES.indexOf('ZQTX_ERROR_OUT_OF_MEMORY');

function invalid(message) {
  return new ZqtxError(INVALID_ARGUMENT, message);
}

// The bytes of a Uint8Array, another typed array or DataView (its own bytes
// only, not the rest of the buffer it views) or an ArrayBuffer.
function asBytes(value, what) {
  if (value instanceof Uint8Array || value instanceof Uint8ClampedArray) {
    return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  }
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  if (value instanceof ArrayBuffer || Object.prototype.toString.call(value) === '[object ArrayBuffer]') {
    return new Uint8Array(value);
  }
  throw invalid(`${what}: expected a Uint8Array, a typed array or an ArrayBuffer`);
}

function flag(options, key, fallback) {
  const v = options[key];
  if (v === undefined) return fallback;
  if (typeof v !== 'boolean') throw invalid(`encode options: ${key} must be true or false`);
  return v ? 1 : 0;
}

// Imports a standalone module of Emscripten's asks for: the clock, an empty
// environment, and the memory's growth, after which the views are renewed.
function makeImports(state) {
  const wasi = {
    clock_time_get(id, precision, out) {
      const ns = BigInt(Math.round(performance.now() * 1e6));
      new DataView(state.memory.buffer).setBigUint64(out, ns, true);
      return 0;
    },
    environ_sizes_get(countOut, sizeOut) {
      const view = new DataView(state.memory.buffer);
      view.setUint32(countOut, 0, true);
      view.setUint32(sizeOut, 0, true);
      return 0;
    },
    environ_get() {
      return 0;
    },
    proc_exit(code) {
      throw new WebAssembly.RuntimeError(`zqtx.wasm exited with ${code}`);
    },
  };
  return {
    wasi_snapshot_preview1: wasi,
    env: {
      // A module bound with a cap (bind's maxMemoryBytes) that grows past it
      // stops as a trap would: the exception unwinds the module's stack in
      // the middle of its work, and the instance is not used again.
      emscripten_notify_memory_growth() {
        if (state.maxBytes && state.memory.buffer.byteLength > state.maxBytes) {
          throw new WebAssembly.RuntimeError(`memory grew past ${state.maxBytes} bytes`);
        }
      },
      // A decode's picture, made in JavaScript when its first band comes
      // (1: no room for it), and each band copied into it as it comes.
      zw_begin(width, height) {
        try {
          state.picture = new Uint8ClampedArray(4 * width * height);
          state.rowBytes = 4 * width;
          return 0;
        } catch (e) {
          if (e instanceof RangeError) return 1;
          throw e;
        }
      },
      // A pointer past 2 GB comes as a negative number: >>> 0 makes it the
      // address it is.
      zw_band(y, count, ptr, stride) {
        ptr >>>= 0;
        const out = new Uint8Array(state.picture.buffer), rowBytes = state.rowBytes;
        if (stride === rowBytes) {
          out.set(new Uint8Array(state.memory.buffer, ptr, count * rowBytes), y * rowBytes);
          return;
        }
        for (let r = 0; r < count; r++) {
          out.set(new Uint8Array(state.memory.buffer, ptr + r * stride, rowBytes), (y + r) * rowBytes);
        }
      },
      // An encode's pixels, asked for a band of rows at a time: copied from
      // the caller's array (state.rows, 4 * width bytes a row) into the
      // module's memory, whose buffer may have grown since the last band.
      zw_rows(first, count, ptr, stride) {
        ptr >>>= 0;
        const { pixels, rowBytes } = state.rows;
        const heap = new Uint8Array(state.memory.buffer);
        if (stride === rowBytes) {
          heap.set(pixels.subarray(first * rowBytes, (first + count) * rowBytes), ptr);
          return;
        }
        for (let r = 0; r < count; r++) {
          const from = (first + r) * rowBytes;
          heap.set(pixels.subarray(from, from + rowBytes), ptr + r * stride);
        }
      },
    },
  };
}

function start(module, maxBytes) {
  const state = { maxBytes };
  const instance = new WebAssembly.Instance(module, makeImports(state));
  state.exports = instance.exports;
  state.memory = instance.exports.memory;
  state.exports._initialize();
  state.result = state.exports.malloc(R_BYTES) >>> 0;
  if (!state.result) throw new ZqtxError(OUT_OF_MEMORY, 'out of memory for the result record');
  return state;
}

// A module's memory never shrinks: once a call has grown it past this, the
// instance is let go after the call and the next call starts a fresh one, so
// that one large picture does not keep its working memory for good.
const KEEP_BYTES = 64 << 20;

/**
 * The package's functions over a compiled zqtx.wasm. A trap inside the
 * module (the C++ runtime's answer to an allocation it cannot make) leaves
 * that instance unusable: the call throws ZQTX_ERROR_OUT_OF_MEMORY and the
 * next call runs on a fresh instance. maxMemoryBytes, if given, caps each
 * instance's memory: growing past it is such a trap (the tests use it to
 * reach this path).
 */
export function bind(module, { maxMemoryBytes = 0 } = {}) {
  let state = start(module, maxMemoryBytes);

  function call(fn) {
    const s = state ?? (state = start(module, maxMemoryBytes));
    try {
      return fn(s);
    } catch (e) {
      if (e instanceof WebAssembly.RuntimeError) {
        state = null;
        throw new ZqtxError(OUT_OF_MEMORY, `out of memory in the WebAssembly module (${e.message})`);
      }
      throw e;
    } finally {
      if (s.memory.buffer.byteLength > KEEP_BYTES) state = null;
    }
  }

  // Copies bytes into the module's memory; the caller frees the pointer.
  function place(s, bytes, what) {
    const ptr = s.exports.malloc(bytes.length || 1) >>> 0;  // past 2 GB: negative as it comes
    if (!ptr) throw new ZqtxError(OUT_OF_MEMORY, `${what}: out of memory for ${bytes.length} bytes`);
    new Uint8Array(s.memory.buffer, ptr, bytes.length).set(bytes);
    return ptr;
  }

  function check(s, status) {
    if (status === 0) return;
    const heap = new Uint8Array(s.memory.buffer, s.result + R_MESSAGE, R_BYTES - R_MESSAGE);
    const end = heap.indexOf(0);
    const message = new TextDecoder().decode(heap.subarray(0, end < 0 ? heap.length : end));
    throw new ZqtxError(status, message || STATUS_NAMES[status] || `status ${status}`);
  }

  function record(s) {
    return new Uint32Array(s.memory.buffer, s.result, 8);
  }

  // Takes the result's bytes out of the module's memory and frees them there.
  function takeData(s) {
    const r = record(s);
    const ptr = r[R_DATA / 4], size = r[R_SIZE / 4];
    const copy = new Uint8Array(s.memory.buffer, ptr, size).slice();
    s.exports.free(ptr);
    return copy;
  }

  function info(bytes) {
    const input = asBytes(bytes, 'info');
    return call((s) => {
      const ptr = place(s, input, 'info');
      const status = s.exports.zw_info(ptr, input.length, s.result);
      s.exports.free(ptr);
      check(s, status);
      const r = record(s);
      return {
        width: r[R_WIDTH / 4],
        height: r[R_HEIGHT / 4],
        hasAlpha: r[R_ALPHA / 4] !== 0,
        hasChroma: r[R_CHROMA / 4] !== 0,
      };
    });
  }

  function decode(bytes) {
    const input = asBytes(bytes, 'decode');
    return call((s) => {
      // The module hands the rows over as they are decoded (zw_begin,
      // zw_band above); the picture never lies in its memory whole.
      const ptr = place(s, input, 'decode');
      let status, data;
      try {
        status = s.exports.zw_decode(ptr, input.length, s.result);
        data = s.picture;
      } finally {
        s.picture = null;
      }
      s.exports.free(ptr);
      check(s, status);
      const r = record(s);
      return { width: r[R_WIDTH / 4], height: r[R_HEIGHT / 4], data };
    });
  }

  function encode(data, width, height, options = {}) {
    const pixels = asBytes(data, 'encode');
    for (const [name, v] of [['width', width], ['height', height]]) {
      if (!Number.isInteger(v) || v < 0 || v > 0xFFFFFFFF) {
        throw invalid(`encode: ${name} ${v} is not a whole number of pixels`);
      }
    }
    if (options === null || typeof options !== 'object') throw invalid('encode: options must be an object');
    for (const key of Object.keys(options)) {
      if (!OPTION_KEYS.has(key)) throw invalid(`encode options: no option called ${key}`);
    }
    const quality = options.quality ?? 85;
    if (typeof quality !== 'number') throw invalid(`encode options: quality ${quality} is not a number`);
    const sub = options.subsample;
    if (sub !== undefined && sub !== null && typeof sub !== 'boolean') {
      throw invalid('encode options: subsample must be true, false or undefined');
    }
    const subsample = sub === true ? 1 : sub === false ? 0 : -1;
    const keepAlpha = flag(options, 'keepAlpha', 1);
    const keepChroma = flag(options, 'keepChroma', 1);
    const exact = flag(options, 'exact', 0);
    const tune = TUNES.indexOf(options.tune ?? 'perceptual');
    if (tune < 0) throw invalid(`encode options: tune ${options.tune} is neither 'perceptual' nor 'psnr'`);
    const need = 4 * width * height;
    if (pixels.length < need) {
      throw invalid(`encode: ${pixels.length} bytes of pixels, ${width} x ${height} RGBA needs ${need}`);
    }
    return call((s) => {
      // The pixels stay where they are: the module asks for the rows it needs.
      s.rows = { pixels, rowBytes: 4 * width };
      let status;
      try {
        status = s.exports.zw_encode(width, height, quality, subsample, keepAlpha, keepChroma,
                                     exact, tune, s.result);
      } finally {
        s.rows = null;
      }
      check(s, status);
      return takeData(s);
    });
  }

  function version() {
    const v = call((s) => s.exports.zw_version());
    return `${v >>> 16}.${(v >>> 8) & 0xFF}.${v & 0xFF}`;
  }

  // The bytes of the current instance's memory, 0 when there is none (the
  // next call starts one); for the tests, not exported by the package.
  function memoryBytes() {
    return state ? state.memory.buffer.byteLength : 0;
  }

  return { decode, encode, info, version, memoryBytes };
}
