// zqtx._zqtx: encode, decode and info over the library's C interface.
//
// Pixels come in through the buffer protocol and go out as NumPy arrays. The
// interpreter lock is released for every call into the codec, so Python
// threads encode and decode in parallel.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <cstring>

#include "zqtx/zqtx.h"

namespace {

// Checks Python arguments, fills the library's option structs from them and turns the library's
// results into bytes, arrays or tuples. Encode, Decode and Info take the caller's buffer into a
// View, call the codec with a zeroed zqtx_error, and go through RaiseError when the status is not
// ZQTX_OK. Decoded pixels pass to a PixelsObject, whose reference count then decides when the
// library's memory is freed. The g_ pointers are filled by PyInit__zqtx before a method can be
// called, and the methods only read them.
PyObject *g_error = nullptr;        // zqtx.ZqtxError
PyObject *g_numpy_frombuffer = nullptr;
PyObject *g_numpy_uint8 = nullptr;
PyTypeObject *g_info_type = nullptr;  // zqtx.Info

// Raises ZqtxError(message) with .status and .message set. An empty message
// stands for the status's own description.
PyObject *RaiseError(zqtx_status status, const char *message) {
  if (!message || !*message) message = zqtx_status_string(status);
  PyObject *exc = PyObject_CallFunction(g_error, "s", message);
  if (!exc) return nullptr;
  PyObject *code = PyLong_FromLong(long(status));
  PyObject *text = PyUnicode_FromString(message);
  // If building the exception or setting an attribute fails, the Python error of that step stays
  // set instead. Either way an exception is pending and the result is null, so callers can return
  // this call directly.
  if (code && text && PyObject_SetAttrString(exc, "status", code) == 0 &&
      PyObject_SetAttrString(exc, "message", text) == 0) {
    PyErr_SetObject(g_error, exc);
  }
  Py_XDECREF(code);
  Py_XDECREF(text);
  Py_DECREF(exc);
  return nullptr;
}

PyObject *RaiseInvalid(const char *message) {
  return RaiseError(ZQTX_ERROR_INVALID_ARGUMENT, message);
}

// A buffer view released on every way out.
struct View {
  // Holds nothing meaningful until held is true. The view has to outlive the codec call, since it
  // keeps the exporter from moving or freeing the bytes while other Python threads run.
  Py_buffer buf;
  bool held = false;
  ~View() {
    if (held) PyBuffer_Release(&buf);
  }
};

// The item format of a buffer is one unsigned byte ("B", with or without a
// byte-order prefix, or no format at all, which means the same).
bool IsUnsignedByteFormat(const Py_buffer &b) {
  // Byte order means nothing for one byte, so a single prefix character is skipped: "<B" and "|B"
  // pass, while "b" (signed) and "?" (bool) fail although their items are one byte too.
  if (b.itemsize != 1) return false;
  const char *f = b.format;
  if (!f) return true;
  if (*f == '@' || *f == '=' || *f == '<' || *f == '>' || *f == '!' || *f == '|') f++;
  return std::strcmp(f, "B") == 0;
}

// ---------------------------------------------------------------- encode

// The channels of a pixels view: (h, w) is one.
Py_ssize_t Channels(const Py_buffer &b) { return b.ndim == 2 ? 1 : b.shape[2]; }

// Copies an (h, w, c) or (h, w) view of any strides into packed RGBA rows:
// grey (one or two channels) spreads to R = G = B, the second channel being
// alpha; one and three channels gain an opaque alpha.
void PackRGBA(const Py_buffer &b, uint8_t *dst) {
  const Py_ssize_t h = b.shape[0], w = b.shape[1], c = Channels(b);
  const Py_ssize_t sy = b.strides[0], sx = b.strides[1], sc = b.ndim == 2 ? 0 : b.strides[2];
  const char *base = static_cast<const char *>(b.buf);
  for (Py_ssize_t y = 0; y < h; y++) {
    const char *row = base + y * sy;
    uint8_t *out = dst + size_t(y) * size_t(w) * 4;
    for (Py_ssize_t x = 0; x < w; x++) {
      const char *px = row + x * sx;
      const bool grey = c <= 2;
      out[4 * x + 0] = uint8_t(px[0]);
      out[4 * x + 1] = uint8_t(grey ? px[0] : px[sc]);
      out[4 * x + 2] = uint8_t(grey ? px[0] : px[2 * sc]);
      out[4 * x + 3] = c == 4 ? uint8_t(px[3 * sc]) : c == 2 ? uint8_t(px[sc]) : 255;
    }
  }
}

PyObject *Encode(PyObject *, PyObject *args, PyObject *kwargs) {
  static const char *kwlist[] = {"pixels", "quality", "downsample_chroma", "keep_chroma",
                                 "keep_alpha", "exact", "threads", "icc", "exif", "xmp", "tune",
                                 nullptr};
  PyObject *pixels, *halve = Py_None;
  PyObject *tune_arg = nullptr;
  PyObject *meta_args[3] = {Py_None, Py_None, Py_None};
  double quality = 85.0;
  int keep_chroma = 1, keep_alpha = 1, exact = 0, threads = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|dOpppiOOOO:encode", const_cast<char **>(kwlist),
                                   &pixels, &quality, &halve, &keep_chroma, &keep_alpha, &exact,
                                   &threads, &meta_args[0], &meta_args[1], &meta_args[2],
                                   &tune_arg))
    return nullptr;
  int tune = ZQTX_TUNE_PERCEPTUAL;
  if (tune_arg) {
    const char *name = PyUnicode_Check(tune_arg) ? PyUnicode_AsUTF8(tune_arg) : nullptr;
    if (!name) PyErr_Clear();
    if (name && !std::strcmp(name, "psnr")) tune = ZQTX_TUNE_PSNR;
    else if (!name || std::strcmp(name, "perceptual"))
      return RaiseInvalid("tune must be 'perceptual' or 'psnr'");
  }
  // The metadata as bytes-like objects; EXIF may start with JPEG's
  // "Exif\0\0", which the file does not keep.
  View meta_views[3];
  const uint8_t *meta_data[3] = {nullptr, nullptr, nullptr};
  size_t meta_size[3] = {0, 0, 0};
  for (int k = 0; k < 3; k++) {
    if (meta_args[k] == Py_None) continue;
    if (PyObject_GetBuffer(meta_args[k], &meta_views[k].buf, PyBUF_SIMPLE) != 0) {
      PyErr_Clear();
      return RaiseInvalid(k == 0 ? "icc must be None or a bytes-like object"
                          : k == 1 ? "exif must be None or a bytes-like object"
                                   : "xmp must be None or a bytes-like object");
    }
    meta_views[k].held = true;
    meta_data[k] = static_cast<const uint8_t *>(meta_views[k].buf.buf);
    meta_size[k] = size_t(meta_views[k].buf.len);
    if (k == 1 && meta_size[k] >= 6 && !std::memcmp(meta_data[k], "Exif\0\0", 6)) {
      meta_data[k] += 6;
      meta_size[k] -= 6;
    }
  }
  // A fraction below one is valid but very coarse: most likely meant on the
  // zero-to-one scale some codecs use.
  if (quality > 0.0 && quality < 1.0) {
    PyObject *q = PyFloat_FromDouble(quality);
    PyObject *text =
        q ? PyUnicode_FromFormat("quality %R is on the 0%s100 scale: very low", q, "\u2013")
          : nullptr;
    Py_XDECREF(q);
    const char *utf8 = text ? PyUnicode_AsUTF8(text) : nullptr;
    int failed = !utf8 || PyErr_WarnEx(PyExc_UserWarning, utf8, 1) != 0;
    Py_XDECREF(text);
    if (failed) return nullptr;
  }
  // None leaves the choice to the codec (halved up to quality 85).
  int downsample_chroma = -1;
  if (halve != Py_None) {
    downsample_chroma = PyObject_IsTrue(halve);
    if (downsample_chroma < 0) return nullptr;
  }

  View v;
  if (PyObject_GetBuffer(pixels, &v.buf, PyBUF_RECORDS_RO) != 0) {
    PyErr_Clear();
    return RaiseInvalid("pixels must be a buffer of unsigned bytes, shape (height, width, C) "
                        "with C 1 to 4, or (height, width)");
  }
  v.held = true;
  const Py_buffer &b = v.buf;
  if (!IsUnsignedByteFormat(b))
    return RaiseInvalid("pixels must be unsigned bytes (uint8)");
  if (!(b.ndim == 2 || (b.ndim == 3 && b.shape[2] >= 1 && b.shape[2] <= 4)))
    return RaiseInvalid("pixels must have the shape (height, width, 4) RGBA, (height, width, 3) "
                        "RGB, (height, width, 2) grey and alpha, (height, width, 1) or "
                        "(height, width) grey");
  const Py_ssize_t h = b.shape[0], w = b.shape[1], c = Channels(b);
  // The codec's size rule before any copy: a broadcast array can stand for
  // more pixels than memory holds.
  if (h > 65535 || w > 65535 || !zqtx_size_fits(uint32_t(w), uint32_t(h))) {
    char line[96];
    snprintf(line, sizeof line, "encode: picture of %lld x %lld pixels is too large",
             static_cast<long long>(w), static_cast<long long>(h));
    return RaiseError(ZQTX_ERROR_TOO_LARGE, line);
  }

  zqtx_encode_options opts;
  zqtx_encode_options_init(&opts);
  opts.quality = quality;
  opts.downsample_chroma = downsample_chroma;
  // Grey pixels are coded as luma alone, and without alpha when they have none.
  opts.keep_chroma = c <= 2 ? 0 : keep_chroma;
  opts.keep_alpha = c == 1 ? 0 : keep_alpha;
  opts.exact = exact;
  opts.threads = threads;
  opts.tune = tune;
  opts.icc = meta_data[0];
  opts.icc_size = meta_size[0];
  opts.exif = meta_data[1];
  opts.exif_size = meta_size[1];
  opts.xmp = meta_data[2];
  opts.xmp_size = meta_size[2];

  // Rows of packed RGBA pixels go to the codec as they are, whatever the
  // distance between rows; any other layout is packed into a copy first.
  const Py_ssize_t row_bytes = 4 * w;
  const bool direct = c == 4 && b.strides[2] == 1 && b.strides[1] == 4 &&
                      (b.strides[0] >= row_bytes || -b.strides[0] >= row_bytes);
  const uint8_t *src = static_cast<const uint8_t *>(b.buf);
  ptrdiff_t stride = row_bytes;
  uint8_t *packed = nullptr;
  if (direct) {
    stride = b.strides[0];
    // A negative distance names the lowest address: the bottom row.
    if (stride < 0 && h > 0) src += (h - 1) * stride;
  } else if (h > 0 && w > 0) {
    packed = static_cast<uint8_t *>(PyMem_RawMalloc(size_t(h) * size_t(row_bytes)));
    if (!packed) return RaiseError(ZQTX_ERROR_OUT_OF_MEMORY, "out of memory for the pixels");
  }

  uint8_t *out = nullptr;
  size_t out_size = 0;
  zqtx_error err;
  std::memset(&err, 0, sizeof err);
  zqtx_status st;
  Py_BEGIN_ALLOW_THREADS
  if (packed) {
    PackRGBA(b, packed);
    src = packed;
  }
  st = zqtx_encode_rgba_ex(src, uint32_t(w), uint32_t(h), stride, &opts, &out, &out_size,
                           nullptr, &err);
  Py_END_ALLOW_THREADS
  PyMem_RawFree(packed);
  if (st != ZQTX_OK) {
    zqtx_free(out);
    return RaiseError(st, err.status == st ? err.message : nullptr);
  }
  PyObject *result = PyBytes_FromStringAndSize(reinterpret_cast<const char *>(out),
                                               Py_ssize_t(out_size));
  zqtx_free(out);
  return result;
}

// ---------------------------------------------------------------- decode

// Owns pixels the library allocated and lends them through the buffer
// protocol, so that a NumPy array can stand on them without a copy.
struct PixelsObject {
  // Has to come first: the casts between PyObject and PixelsObject rely on the header being at
  // offset 0.
  PyObject_HEAD
  uint8_t *data;
  Py_ssize_t size;
};

void Pixels_dealloc(PyObject *self) {
  // The type is read before the object's memory goes, and its reference is dropped last, because
  // that may destroy the type itself.
  PyTypeObject *type = Py_TYPE(self);
  zqtx_free(reinterpret_cast<PixelsObject *>(self)->data);
  PyObject_Free(self);
  Py_DECREF(type);  // instances of a heap type hold a reference to it
}

int Pixels_getbuffer(PyObject *self, Py_buffer *view, int flags) {
  auto *p = reinterpret_cast<PixelsObject *>(self);
  // The 0 marks the memory as writable, so decoded arrays can be modified in place. The filled
  // view holds a new reference to self, which keeps the pixels alive as long as an array uses
  // them.
  return PyBuffer_FillInfo(view, self, p->data, p->size, 0, flags);
}

PyType_Slot g_pixels_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void *>(Pixels_dealloc)},
    {Py_bf_getbuffer, reinterpret_cast<void *>(Pixels_getbuffer)},
    {Py_tp_doc, const_cast<char *>("Pixels decoded by the library.")},
    {0, nullptr}};

PyType_Spec g_pixels_type_def = {"zqtx._zqtx._Pixels", sizeof(PixelsObject), 0, Py_TPFLAGS_DEFAULT,
                             g_pixels_slots};

PyTypeObject *g_pixels_type = nullptr;

// The bytes of a data argument. An empty buffer may have no address; the
// library then gets one all the same, so that it judges the empty file.
const uint8_t *ReadDataArgument(PyObject *data, View *v) {
  // ReadHeader in the library refuses a null pointer as a missing argument. This byte's address
  // gets past that test with a length of 0, and being static it outlasts the call.
  static const uint8_t kNothing = 0;
  // A simple request wants one contiguous block, so a memoryview with a step is refused here. A
  // null return means that an exception is already set.
  if (PyObject_GetBuffer(data, &v->buf, PyBUF_SIMPLE) != 0) {
    PyErr_Clear();
    RaiseInvalid("data must be a contiguous bytes-like object");
    return nullptr;
  }
  v->held = true;
  return v->buf.buf ? static_cast<const uint8_t *>(v->buf.buf) : &kNothing;
}

PyObject *Decode(PyObject *, PyObject *args, PyObject *kwargs) {
  static const char *kwlist[] = {"data", "max_pixels", "threads", nullptr};
  PyObject *data;
  PyObject *max_pixels = Py_None;
  int threads = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|Oi:decode", const_cast<char **>(kwlist),
                                   &data, &max_pixels, &threads))
    return nullptr;

  zqtx_decode_options opts;
  // Init zeroes the whole struct, including the reserved fields that CheckOptions insists are
  // zero, so it must run before any option is set.
  zqtx_decode_options_init(&opts);
  opts.threads = threads;
  if (max_pixels != Py_None) {
    // Python's bool is a kind of int and passes this test: True means a limit of 1, and False is
    // refused below as 0.
    if (!PyLong_Check(max_pixels)) return RaiseInvalid("max_pixels must be None or an integer");
    int overflow = 0;
    long long limit = PyLong_AsLongLongAndOverflow(max_pixels, &overflow);
    // -1 alone is ambiguous: it is a real value, the result on overflow, and the error result.
    // Only a pending exception marks an error. For example, -5 is refused below, while 2**63 sets
    // overflow to 1 and becomes UINT64_MAX.
    if (limit == -1 && PyErr_Occurred()) return nullptr;
    if (overflow < 0 || (overflow == 0 && limit <= 0))
      return RaiseInvalid("max_pixels must be None or a positive integer");
    // Beyond 64 bits every picture fits, as with no limit at all.
    opts.max_pixels = overflow > 0 ? UINT64_MAX : uint64_t(limit);
  }

  View v;
  const uint8_t *bytes = ReadDataArgument(data, &v);
  if (!bytes) return nullptr;

  // The library checks the size and max_pixels before it allocates the
  // pixels, which a NumPy array then stands on without a copy.
  uint8_t *rgba = nullptr;
  uint32_t width = 0, height = 0;
  zqtx_error err;
  std::memset(&err, 0, sizeof err);
  zqtx_status st;
  Py_BEGIN_ALLOW_THREADS
  st = zqtx_decode_rgba_ex(bytes, size_t(v.buf.len), &opts, &rgba, &width, &height, nullptr,
                           nullptr, &err);
  Py_END_ALLOW_THREADS
  if (st != ZQTX_OK) {
    zqtx_free(rgba);
    return RaiseError(st, err.status == st ? err.message : nullptr);
  }

  auto *owner = PyObject_New(PixelsObject, g_pixels_type);
  if (!owner) {
    // No object owns the pixels yet, so they are freed by hand. Once owner->data is set,
    // Pixels_dealloc does it, and a second free here would be a double free.
    zqtx_free(rgba);
    return nullptr;
  }
  owner->data = rgba;
  // A picture 3 wide and 2 high gives 3 * 2 * 4 = 24 bytes. The product is taken in size_t, as
  // 32-bit factors could overflow.
  owner->size = Py_ssize_t(size_t(width) * size_t(height) * 4);
  PyObject *flat = PyObject_CallFunctionObjArgs(g_numpy_frombuffer, owner, g_numpy_uint8, nullptr);
  // The flat array keeps the owner alive through its buffer. If frombuffer failed, this drops the
  // last reference and frees the pixels.
  Py_DECREF(owner);
  if (!flat) return nullptr;
  // Height comes first, so the 24 bytes above become shape (2, 3, 4). The result is a view that
  // keeps flat alive, so dropping flat is fine.
  PyObject *array = PyObject_CallMethod(flat, "reshape", "(IIi)", height, width, 4);
  Py_DECREF(flat);
  return array;
}

// ---------------------------------------------------------------- info

PyStructSequence_Field g_info_fields[] = {
    {"width", "picture width in pixels"},
    {"height", "picture height in pixels"},
    {"has_chroma", "False: luma only, the picture decodes grey"},
    {"has_alpha", "False: no alpha plane, the picture decodes opaque"},
    {"downsampled_chroma", "chroma planes at half size"},
    {"coded_bytes", "length of the coded stream in bytes"},
    {"icc", "the ICC colour profile the file carries (bytes), or None"},
    {"exif", "the EXIF the file carries, from its TIFF header on (bytes), or None"},
    {"xmp", "the XMP packet the file carries (bytes), or None"},
    {nullptr, nullptr}};

// The 6 must equal the number of fields listed above, and the item numbers in Info follow the same
// order.
PyStructSequence_Desc g_info_desc = {
    "zqtx.Info", "What a ZQTX file's header says about its picture.", g_info_fields, 6};

// The file's ICC, EXIF and XMP as three new references (bytes or None). A
// damaged trailer warns (UserWarning) and gives three None. -1 with an
// exception set on failure.
int GetMetadata(const uint8_t *bytes, size_t size, PyObject *out[3]) {
  static const uint32_t kKinds[3] = {ZQTX_METADATA_ICC, ZQTX_METADATA_EXIF, ZQTX_METADATA_XMP};
  const uint8_t *p[3] = {nullptr, nullptr, nullptr};
  size_t n[3] = {0, 0, 0};
  zqtx_status st = ZQTX_OK;
  zqtx_error err;
  std::memset(&err, 0, sizeof err);
  // One listing call tells a damaged trailer with its reason; then each kind
  // by its own call. Listing every chunk by index would cost the whole
  // trailer once per chunk, quadratic in a trailer of many small chunks.
  Py_BEGIN_ALLOW_THREADS
  uint32_t first = 0;
  const uint8_t *c = nullptr;
  size_t len = 0;
  st = zqtx_get_metadata_chunk(bytes, size, nullptr, 0, &first, &c, &len, &err);
  for (int k = 0; st == ZQTX_OK && first != 0 && k < 3; k++)
    st = zqtx_get_metadata(bytes, size, kKinds[k], &p[k], &n[k]);
  Py_END_ALLOW_THREADS
  if (st == ZQTX_ERROR_METADATA) {
    if (PyErr_WarnEx(PyExc_UserWarning, err.message, 1) != 0) return -1;
  } else if (st != ZQTX_OK) {
    RaiseError(st, err.status == st ? err.message : nullptr);
    return -1;
  }
  for (int k = 0; k < 3; k++) {
    if (p[k]) {
      out[k] = PyBytes_FromStringAndSize(reinterpret_cast<const char *>(p[k]), Py_ssize_t(n[k]));
    } else {
      Py_INCREF(Py_None);
      out[k] = Py_None;
    }
    if (!out[k]) {
      for (int j = 0; j < k; j++) Py_DECREF(out[j]);
      return -1;
    }
  }
  return 0;
}

PyObject *Metadata(PyObject *, PyObject *data) {
  View v;
  const uint8_t *bytes = ReadDataArgument(data, &v);
  if (!bytes) return nullptr;
  PyObject *m[3];
  if (GetMetadata(bytes, size_t(v.buf.len), m) != 0) return nullptr;
  return Py_BuildValue("(NNN)", m[0], m[1], m[2]);
}

PyObject *Info(PyObject *, PyObject *data) {
  View v;
  const uint8_t *bytes = ReadDataArgument(data, &v);
  if (!bytes) return nullptr;
  zqtx_info info;
  std::memset(&info, 0, sizeof info);
  zqtx_error err;
  std::memset(&err, 0, sizeof err);
  zqtx_status st;
  Py_BEGIN_ALLOW_THREADS
  st = zqtx_get_info_ex(bytes, size_t(v.buf.len), nullptr, &info, &err);
  Py_END_ALLOW_THREADS
  if (st != ZQTX_OK) return RaiseError(st, err.status == st ? err.message : nullptr);
  PyObject *t = PyStructSequence_New(g_info_type);
  if (!t) return nullptr;
  PyStructSequence_SET_ITEM(t, 0, PyLong_FromUnsignedLong(info.width));
  PyStructSequence_SET_ITEM(t, 1, PyLong_FromUnsignedLong(info.height));
  PyStructSequence_SET_ITEM(t, 2, PyBool_FromLong(info.has_chroma));
  PyStructSequence_SET_ITEM(t, 3, PyBool_FromLong(info.has_alpha));
  PyStructSequence_SET_ITEM(t, 4, PyBool_FromLong(info.downsampled_chroma));
  PyStructSequence_SET_ITEM(t, 5, PyLong_FromUnsignedLongLong(info.coded_bytes));
  // The metadata follows the end tags: a header alone has none yet.
  PyObject *m[3] = {Py_None, Py_None, Py_None};
  if (info.complete) {
    if (GetMetadata(bytes, size_t(v.buf.len), m) != 0) {
      Py_DECREF(t);
      return nullptr;
    }
  } else {
    for (PyObject *o : m) Py_INCREF(o);
  }
  for (int k = 0; k < 3; k++) PyStructSequence_SET_ITEM(t, 6 + k, m[k]);
  for (int i = 0; i < 6; i++) {
    if (!PyStructSequence_GET_ITEM(t, i)) {
      Py_DECREF(t);
      return nullptr;
    }
  }
  return t;
}

PyObject *StatusString(PyObject *, PyObject *arg) {
  long code = PyLong_AsLong(arg);
  // -1 may be a number the caller really passed, so only a pending exception counts as a failed
  // conversion.
  if (code == -1 && PyErr_Occurred()) return nullptr;
  return PyUnicode_FromString(zqtx_status_string(zqtx_status(code)));
}

PyMethodDef g_methods[] = {
    {"encode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(Encode)),
     METH_VARARGS | METH_KEYWORDS,
     "encode(pixels, quality=85, downsample_chroma=None, keep_chroma=True, keep_alpha=True, "
     "exact=False, threads=0, icc=None, exif=None, xmp=None, tune='perceptual') -> bytes\n\n"
     "Encodes uint8 pixels into a ZQTX file: shape (height, width, 4) RGBA or (height, width, 3)\n"
     "RGB, rows top first; (height, width, 2) grey and alpha, (height, width, 1) and\n"
     "(height, width) grey are coded as luma alone (and without alpha when there is none).\n"
     "Alpha is kept at 16 levels (0, 17, ... 255): 256 levels of transparency come back as\n"
     "16, with bands in soft shadows. Any strides are read correctly; packed RGBA rows are\n"
     "read in place.\n"
     "quality runs from 0 to 100 (default 85), higher is finer, as in libjpeg, libwebp and\n"
     "Pillow; a fraction below 1 warns, as it is most likely meant on a 0-to-1 scale.\n"
     "downsample_chroma True halves the chroma planes, False keeps them at full size, None\n"
     "(default) halves them up to quality 85 (always with exact=True).\n"
     "tune 'perceptual' (default) keeps smooth areas finer and texture coarser, for smaller\n"
     "files at equal SSIM and butteraugli distance; 'psnr' weighs squared error alone, for\n"
     "smaller files at equal PSNR. exact=True ignores it.\n"
     "icc, exif and xmp (bytes-like, default None) go into the file's metadata trailer,\n"
     "which readers of the picture pass over; exif may start with b'Exif\\0\\0'."},
    {"decode", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(Decode)),
     METH_VARARGS | METH_KEYWORDS,
     "decode(data, max_pixels=None, threads=0) -> numpy.ndarray\n\n"
     "Decodes a ZQTX file into a uint8 array of shape (height, width, 4), rows top first.\n"
     "max_pixels refuses larger pictures before any pixel memory is allocated."},
    {"info", Info, METH_O,
     "info(data) -> zqtx.Info\n\nReads a ZQTX file's header without decoding its stream, and its\n"
     "metadata (Info.icc, .exif, .xmp: bytes or None; a damaged trailer warns and gives None)."},
    {"metadata", Metadata, METH_O,
     "metadata(data) -> (icc, exif, xmp)\n\nThe colour profile, EXIF and XMP a ZQTX file\n"
     "carries, each bytes or None, without decoding its pixels. A damaged trailer warns\n"
     "(UserWarning) and gives None for all three."},
    {"status_string", StatusString, METH_O,
     "status_string(status) -> str\n\nThe library's description of a status code."},
    {nullptr, nullptr, 0, nullptr}};

// The -1 says that the module keeps its state in globals, here the g_ pointers, so it has no
// separate copy per interpreter.
PyModuleDef g_module = {PyModuleDef_HEAD_INIT,
                        "zqtx._zqtx",
                        "The zqtx codec's C interface for Python.",
                        -1,
                        g_methods,
                        nullptr,
                        nullptr,
                        nullptr,
                        nullptr};

}  // namespace

PyMODINIT_FUNC PyInit__zqtx(void) {
  g_pixels_type = reinterpret_cast<PyTypeObject *>(PyType_FromSpec(&g_pixels_type_def));
  if (!g_pixels_type) return nullptr;

  PyObject *numpy = PyImport_ImportModule("numpy");
  if (!numpy) return nullptr;
  g_numpy_frombuffer = PyObject_GetAttrString(numpy, "frombuffer");
  g_numpy_uint8 = PyObject_GetAttrString(numpy, "uint8");
  Py_DECREF(numpy);
  if (!g_numpy_frombuffer || !g_numpy_uint8) return nullptr;

  PyObject *m = PyModule_Create(&g_module);
  if (!m) return nullptr;

  g_error = PyErr_NewExceptionWithDoc(
      "zqtx.ZqtxError",
      "A failure reported by the zqtx library or a refused argument.\n\n"
      "status is the library's status code (see zqtx.Status) and message the line the\n"
      "library gives for it.",
      PyExc_ValueError, nullptr);
  if (!g_error || PyModule_AddObjectRef(m, "ZqtxError", g_error) < 0) goto fail;

  g_info_type = PyStructSequence_NewType(&g_info_desc);
  if (!g_info_type ||
      PyModule_AddObjectRef(m, "Info", reinterpret_cast<PyObject *>(g_info_type)) < 0)
    goto fail;

  {
    uint32_t v = zqtx_version();
    PyObject *version = Py_BuildValue("(III)", v >> 16, (v >> 8) & 0xFF, v & 0xFF);
    if (!version || PyModule_AddObject(m, "library_version", version) < 0) {
      Py_XDECREF(version);
      goto fail;
    }
  }
  {
    static const struct {
      const char *name;
      zqtx_status value;
    } kStatuses[] = {{"OK", ZQTX_OK},
                     {"INVALID_ARGUMENT", ZQTX_ERROR_INVALID_ARGUMENT},
                     {"TOO_LARGE", ZQTX_ERROR_TOO_LARGE},
                     {"OUT_OF_MEMORY", ZQTX_ERROR_OUT_OF_MEMORY},
                     {"NOT_ZQTX", ZQTX_ERROR_NOT_ZQTX},
                     {"UNSUPPORTED", ZQTX_ERROR_UNSUPPORTED},
                     {"TRUNCATED", ZQTX_ERROR_TRUNCATED},
                     {"NO_DATA", ZQTX_ERROR_NO_DATA},
                     {"CORRUPT", ZQTX_ERROR_CORRUPT},
                     {"CHECKSUM", ZQTX_ERROR_CHECKSUM},
                     {"METADATA", ZQTX_ERROR_METADATA},
                     {"CANCELLED", ZQTX_ERROR_CANCELLED}};
    PyObject *statuses = PyDict_New();
    if (!statuses) goto fail;
    for (const auto &s : kStatuses) {
      PyObject *value = PyLong_FromLong(long(s.value));
      if (!value || PyDict_SetItemString(statuses, s.name, value) < 0) {
        Py_XDECREF(value);
        Py_DECREF(statuses);
        goto fail;
      }
      Py_DECREF(value);
    }
    if (PyModule_AddObject(m, "statuses", statuses) < 0) {
      Py_DECREF(statuses);
      goto fail;
    }
  }
  return m;

fail:
  Py_DECREF(m);
  return nullptr;
}
