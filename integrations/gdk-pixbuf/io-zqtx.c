/* The gdk-pixbuf loader of ZQTX pictures: libpixbufloader-zqtx.so.
 *
 * Loading is incremental. The bytes gdk-pixbuf hands over are kept; as soon
 * as the header can be read its size goes to the size callback (a viewer or
 * a thumbnailer learns it early and may ask for another size, which
 * GdkPixbufLoader applies to the finished picture), and once the whole
 * stream is there the picture is decoded at once. Opaque pictures give an
 * RGB pixbuf, the others RGBA. A colour profile in the file's trailer, which
 * follows the stream, becomes the pixbuf's "icc-profile" option (base64, as
 * gdk-pixbuf's other loaders give it) once the last bytes are in. Saving
 * takes a "quality" option from 0 to 100 and an "icc-profile".
 *
 * Only the library's public calls are used. */

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <zqtx/zqtx.h>

/* The picture's name in the library's messages: a loader never learns the
 * file's. */
#define ZQTX_LOADER_NAME "image"

/* The largest picture the loader decodes, as dzqtx by default: a few bytes
 * may describe a flat picture of billions of pixels, which a viewer must not
 * try to hold. */
#ifndef ZQTX_LOADER_MAX_PIXELS
#define ZQTX_LOADER_MAX_PIXELS ((uint64_t) 1 << 28)
#endif

typedef struct {
  GdkPixbufModuleSizeFunc size_func;
  GdkPixbufModulePreparedFunc prepared_func;
  GdkPixbufModuleUpdatedFunc updated_func;
  gpointer user_data;

  GByteArray *data;
  gboolean announced;   /* the size went to the size callback */
  uint32_t width, height; /* the size announced */
  gsize next_look;      /* read the header again once this much is held */
  gboolean done;        /* decoded and handed over */
  GdkPixbuf *pixbuf;    /* the picture handed over */
  gboolean failed;      /* an error was reported: take nothing more */
} ZqtxContext;

static GdkPixbufError
pixbuf_error_of (zqtx_status status)
{
  switch (status) {
  case ZQTX_ERROR_OUT_OF_MEMORY:
  case ZQTX_ERROR_TOO_LARGE:
    return GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
  case ZQTX_ERROR_NOT_ZQTX:
  case ZQTX_ERROR_UNSUPPORTED:
    return GDK_PIXBUF_ERROR_UNKNOWN_TYPE;
  default:
    return GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
  }
}

static void
set_library_error (GError **error, const zqtx_error *err, zqtx_status status)
{
  const char *text = err->message[0] ? err->message : zqtx_status_string (status);
  g_set_error (error, GDK_PIXBUF_ERROR, pixbuf_error_of (status), "ZQTX: %s", text);
}

/* The next size at which a probe that found too few bytes is worth
 * repeating: a quarter more, so that however the bytes come in, the work
 * stays proportional to the file. */
static gsize
grown (gsize held)
{
  gsize step = held / 4;
  return held + (step < 64 ? 64 : step);
}

static gpointer
zqtx_begin_load (GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                 GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data, GError **error)
{
  ZqtxContext *ctx = g_try_new0 (ZqtxContext, 1);
  if (ctx == NULL) {
    g_set_error_literal (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                         "Not enough memory to load the ZQTX image");
    return NULL;
  }
  ctx->size_func = size_func;
  ctx->prepared_func = prepared_func;
  ctx->updated_func = updated_func;
  ctx->user_data = user_data;
  ctx->data = g_byte_array_new ();
  /* The start of the header already tells a ZQTX file from others. */
  ctx->next_look = 16;
  return ctx;
}

/* Announces the size the header gives. FALSE with error set when no pixbuf
 * can be that size or the caller wants none. */
static gboolean
announce_size (ZqtxContext *ctx, const zqtx_info *info, GError **error)
{
  gint width, height;

  if (info->width > G_MAXINT / 4 || info->height > G_MAXINT) {
    g_set_error (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                 "ZQTX: the image is %u x %u pixels, which no pixbuf holds", info->width,
                 info->height);
    return FALSE;
  }
  ctx->announced = TRUE;
  ctx->width = info->width;
  ctx->height = info->height;
  width = (gint) info->width;
  height = (gint) info->height;
  if (ctx->size_func != NULL) {
    ctx->size_func (&width, &height, ctx->user_data);
    /* A caller that asks for nothing (gdk_pixbuf_get_file_info does) has
     * what it wanted: the size. */
    if (width == 0 || height == 0) {
      g_set_error_literal (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                           "ZQTX: the image was asked for at size zero");
      return FALSE;
    }
  }
  return TRUE;
}

static void
free_pixels (guchar *pixels, gpointer data)
{
  (void) data;
  zqtx_free (pixels);
}

/* Decodes what is held into a new pixbuf and hands it over. TRUE when the
 * picture was delivered or more bytes are needed; FALSE with error set.
 * The library allocates the pixels only once it has checked that the stream
 * can be that picture, so a few bytes that claim a huge size cost nothing;
 * with alpha the pixbuf then takes over the library's buffer. */
static gboolean
decode_picture (ZqtxContext *ctx, gboolean alpha, gboolean final, GError **error)
{
  zqtx_decode_options options;
  zqtx_error err;
  zqtx_status status;
  GdkPixbuf *pixbuf = NULL;
  uint8_t *rgba = NULL;
  uint32_t width = 0, height = 0;

  zqtx_decode_options_init (&options);
  options.max_pixels = ZQTX_LOADER_MAX_PIXELS;
  memset (&err, 0, sizeof err);
  status = zqtx_decode_rgba_ex (ctx->data->data, ctx->data->len, &options, &rgba, &width, &height,
                                ZQTX_LOADER_NAME, NULL, &err);
  if (status == ZQTX_ERROR_TRUNCATED && !final) {
    ctx->next_look = grown (ctx->data->len);
    return TRUE;
  }
  if (status == ZQTX_OK && (width != ctx->width || height != ctx->height)) {
    zqtx_free (rgba);
    g_set_error (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                 "ZQTX: the stream is %u x %u pixels, the header %u x %u", width, height,
                 ctx->width, ctx->height);
    return FALSE;
  }
  if (status != ZQTX_OK) {
    set_library_error (error, &err, status);
    return FALSE;
  }

  if (alpha) {
    pixbuf = gdk_pixbuf_new_from_data (rgba, GDK_COLORSPACE_RGB, TRUE, 8, (int) width,
                                       (int) height, (int) width * 4, free_pixels, NULL);
    if (pixbuf == NULL)
      zqtx_free (rgba);
  } else {
    pixbuf = gdk_pixbuf_new (GDK_COLORSPACE_RGB, FALSE, 8, (int) width, (int) height);
    if (pixbuf != NULL) {
      guchar *pixels = gdk_pixbuf_get_pixels (pixbuf);
      const int rowstride = gdk_pixbuf_get_rowstride (pixbuf);
      uint32_t x, y;
      for (y = 0; y < height; y++) {
        const uint8_t *src = rgba + (size_t) y * 4 * width;
        guchar *dst = pixels + (size_t) y * rowstride;
        for (x = 0; x < width; x++) {
          dst[3 * x] = src[4 * x];
          dst[3 * x + 1] = src[4 * x + 1];
          dst[3 * x + 2] = src[4 * x + 2];
        }
      }
    }
    zqtx_free (rgba);
  }
  if (pixbuf == NULL) {
    g_set_error (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                 "Not enough memory for a %u x %u ZQTX image", width, height);
    return FALSE;
  }

  if (ctx->prepared_func != NULL)
    ctx->prepared_func (pixbuf, NULL, ctx->user_data);
  if (ctx->updated_func != NULL)
    ctx->updated_func (pixbuf, 0, 0, (int) width, (int) height, ctx->user_data);
  ctx->pixbuf = pixbuf;
  ctx->done = TRUE;
  return TRUE;
}

/* Moves as far as the bytes held allow: the size as soon as the header
 * gives it, the picture once the file is whole (or the bytes end). */
static gboolean
advance (ZqtxContext *ctx, gboolean final, GError **error)
{
  const gsize held = ctx->data->len;
  zqtx_info info;
  zqtx_error err;
  zqtx_status status;

  if (ctx->done || (!final && held < ctx->next_look))
    return TRUE;
  memset (&err, 0, sizeof err);
  status = zqtx_get_info_ex (ctx->data->data, held, ZQTX_LOADER_NAME, &info, &err);
  if (status == ZQTX_ERROR_TRUNCATED && !final) {
    ctx->next_look = grown (held);
    return TRUE;
  }
  if (status != ZQTX_OK) {
    set_library_error (error, &err, status);
    return FALSE;
  }
  if (!ctx->announced && info.width != 0 && info.height != 0 &&
      !announce_size (ctx, &info, error))
    return FALSE;
  if (!info.complete && !final) {
    /* The header says how much more there must be at least. */
    ctx->next_look = info.file_bytes > held ? (gsize) info.file_bytes : held + 1;
    return TRUE;
  }
  if (!ctx->announced) {
    g_set_error (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                 "ZQTX: the image is %u x %u pixels, which no pixbuf holds", info.width,
                 info.height);
    return FALSE;
  }
  /* Tags may follow the stream: the whole file's header has the last word. */
  if (info.width != ctx->width || info.height != ctx->height) {
    g_set_error (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                 "ZQTX: the header's size changes from %u x %u to %u x %u", ctx->width,
                 ctx->height, info.width, info.height);
    return FALSE;
  }
  return decode_picture (ctx, info.has_alpha != 0, final, error);
}

static gboolean
zqtx_load_increment (gpointer context, const guchar *buf, guint size, GError **error)
{
  ZqtxContext *ctx = context;

  if (ctx->failed) {
    g_set_error_literal (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                         "ZQTX: the image already failed to load");
    return FALSE;
  }
  /* Bytes after the picture's may hold its metadata. */
  g_byte_array_append (ctx->data, buf, size);
  if (!advance (ctx, FALSE, error)) {
    ctx->failed = TRUE;
    return FALSE;
  }
  return TRUE;
}

/* The colour profile of the whole file, if it has one, as the pixbuf's
 * option. A damaged trailer loses the metadata only: the picture stands. */
static void
attach_profile (ZqtxContext *ctx)
{
  const uint8_t *icc = NULL;
  size_t icc_size = 0;

  if (zqtx_get_metadata (ctx->data->data, ctx->data->len, ZQTX_METADATA_ICC, &icc, &icc_size) ==
          ZQTX_OK && icc != NULL && icc_size > 0) {
    gchar *encoded = g_base64_encode (icc, icc_size);
    gdk_pixbuf_set_option (ctx->pixbuf, "icc-profile", encoded);
    g_free (encoded);
  }
}

static gboolean
zqtx_stop_load (gpointer context, GError **error)
{
  ZqtxContext *ctx = context;
  gboolean ok = TRUE;

  if (ctx->failed) {
    g_set_error_literal (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                         "ZQTX: the image failed to load");
    ok = FALSE;
  } else if (!ctx->done) {
    if (ctx->data->len == 0) {
      g_set_error_literal (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                           "ZQTX: the file is empty");
      ok = FALSE;
    } else {
      ok = advance (ctx, TRUE, error);
    }
  }
  if (ok && ctx->pixbuf != NULL)
    attach_profile (ctx);
  if (ctx->pixbuf != NULL)
    g_object_unref (ctx->pixbuf);
  g_byte_array_unref (ctx->data);
  g_free (ctx);
  return ok;
}

/* ---- Saving ---------------------------------------------------------------- */

static gboolean
parse_quality (const char *text, int *quality, GError **error)
{
  char *end = NULL;
  long value;

  errno = 0;
  value = strtol (text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 100) {
    g_set_error (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_BAD_OPTION,
                 "ZQTX quality must be a whole number from 0 to 100; '%s' is not", text);
    return FALSE;
  }
  *quality = (int) value;
  return TRUE;
}

static gboolean
zqtx_loader_encode (GdkPixbuf *pixbuf, gchar **keys, gchar **values, uint8_t **out,
                    size_t *out_size, GError **error)
{
  int quality = 85;
  guchar *icc = NULL;
  gsize icc_size = 0;
  int width, height, channels, rowstride, x, y;
  const guchar *pixels;
  uint8_t *rgba;
  zqtx_encode_options options;
  zqtx_error err;
  zqtx_status status;

  *out = NULL;
  *out_size = 0;
  if (keys != NULL && values != NULL) {
    for (; *keys != NULL; keys++, values++) {
      if (strcmp (*keys, "quality") == 0) {
        if (!parse_quality (*values, &quality, error)) {
          g_free (icc);
          return FALSE;
        }
      } else if (strcmp (*keys, "icc-profile") == 0) {
        g_free (icc);
        icc = g_base64_decode (*values, &icc_size);
        if (icc_size == 0 || icc_size > ZQTX_METADATA_MAX) {
          g_free (icc);
          g_set_error_literal (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_BAD_OPTION,
                               "The icc-profile option holds no colour profile ZQTX can store");
          return FALSE;
        }
      } else {
        g_warning ("Unrecognized parameter (%s) passed to the ZQTX saver.", *keys);
      }
    }
  }

  width = gdk_pixbuf_get_width (pixbuf);
  height = gdk_pixbuf_get_height (pixbuf);
  channels = gdk_pixbuf_get_n_channels (pixbuf);
  rowstride = gdk_pixbuf_get_rowstride (pixbuf);
  if (gdk_pixbuf_get_colorspace (pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample (pixbuf) != 8 || (channels != 3 && channels != 4)) {
    g_set_error_literal (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNSUPPORTED_OPERATION,
                         "ZQTX saves 8-bit RGB and RGBA images only");
    g_free (icc);
    return FALSE;
  }

  rgba = g_try_malloc ((gsize) width * (gsize) height * 4);
  if (rgba == NULL) {
    g_set_error_literal (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                         "Not enough memory to save the ZQTX image");
    g_free (icc);
    return FALSE;
  }
  pixels = gdk_pixbuf_read_pixels (pixbuf);
  for (y = 0; y < height; y++) {
    const guchar *src = pixels + (gsize) y * rowstride;
    uint8_t *dst = rgba + (gsize) y * width * 4;
    for (x = 0; x < width; x++) {
      dst[4 * x] = src[channels * x];
      dst[4 * x + 1] = src[channels * x + 1];
      dst[4 * x + 2] = src[channels * x + 2];
      dst[4 * x + 3] = channels == 4 ? src[4 * x + 3] : 255;
    }
  }

  zqtx_encode_options_init (&options);
  options.quality = quality;
  options.keep_alpha = channels == 4;
  options.icc = icc;
  options.icc_size = icc_size;
  memset (&err, 0, sizeof err);
  status = zqtx_encode_rgba_ex (rgba, (uint32_t) width, (uint32_t) height, (ptrdiff_t) width * 4,
                                &options, out, out_size, NULL, &err);
  g_free (rgba);
  g_free (icc);
  if (status != ZQTX_OK) {
    const char *text = err.message[0] ? err.message : zqtx_status_string (status);
    g_set_error (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "ZQTX: %s", text);
    return FALSE;
  }
  return TRUE;
}

static gboolean
zqtx_save_to_callback (GdkPixbufSaveFunc save_func, gpointer user_data, GdkPixbuf *pixbuf,
                       gchar **keys, gchar **values, GError **error)
{
  uint8_t *file = NULL;
  size_t size = 0, at = 0;
  gboolean ok;

  if (!zqtx_loader_encode (pixbuf, keys, values, &file, &size, error))
    return FALSE;
  ok = TRUE;
  /* save_func takes a gsize; hand it over in pieces it surely takes. */
  while (ok && at < size) {
    gsize piece = size - at > (1u << 30) ? (1u << 30) : size - at;
    ok = save_func ((const gchar *) file + at, piece, error, user_data);
    at += piece;
  }
  zqtx_free (file);
  return ok;
}

static gboolean
write_to_file (const gchar *buf, gsize count, GError **error, gpointer data)
{
  if (fwrite (buf, 1, count, (FILE *) data) != count) {
    int saved = errno;
    g_set_error (error, G_FILE_ERROR, g_file_error_from_errno (saved),
                 "Could not write the ZQTX file: %s", g_strerror (saved));
    return FALSE;
  }
  return TRUE;
}

static gboolean
zqtx_save (FILE *f, GdkPixbuf *pixbuf, gchar **keys, gchar **values, GError **error)
{
  return zqtx_save_to_callback (write_to_file, f, pixbuf, keys, values, error);
}

static gboolean
zqtx_is_save_option_supported (const gchar *option_key)
{
  return strcmp (option_key, "quality") == 0 || strcmp (option_key, "icc-profile") == 0;
}

/* ---- Registration ---------------------------------------------------------- */

G_MODULE_EXPORT void
fill_vtable (GdkPixbufModule *module)
{
  module->begin_load = zqtx_begin_load;
  module->stop_load = zqtx_stop_load;
  module->load_increment = zqtx_load_increment;
  module->save = zqtx_save;
  module->save_to_callback = zqtx_save_to_callback;
  module->is_save_option_supported = zqtx_is_save_option_supported;
}

G_MODULE_EXPORT void
fill_info (GdkPixbufFormat *info)
{
  static GdkPixbufModulePattern signature[] = {
    { (char *) "ZQTXIMG ", NULL, 100 },
    { NULL, NULL, 0 }
  };
  static gchar *mime_types[] = { (gchar *) "image/x-zqtx", NULL };
  static gchar *extensions[] = { (gchar *) "zqtx", NULL };

  info->name = (gchar *) "zqtx";
  info->signature = signature;
  info->description = (gchar *) "ZQTX image";
  info->mime_types = mime_types;
  info->extensions = extensions;
  info->flags = GDK_PIXBUF_FORMAT_WRITABLE | GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = (gchar *) "MIT";
}
