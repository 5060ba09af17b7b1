/* Checks the installed gdk-pixbuf loader through GdkPixbuf itself, against
 * the library's own decode. Run by .ci/desktop.sh with GDK_PIXBUF_MODULE_FILE
 * and the XDG folders pointing at the installed tree.
 *
 *   pixbuf_check compare [--early] FILE...
 *       every file loads through gdk_pixbuf_new_from_file and through a
 *       GdkPixbufLoader fed in small pieces (of several sizes), each with the
 *       very pixels of zqtx_decode_rgba, RGB for opaque files and RGBA for
 *       the others; size-prepared comes with the header's size before
 *       area-prepared (with --early: before the last piece is fed, where
 *       GdkPixbufLoader does not hold the bytes back itself); a file's
 *       colour profile is the pixbuf's "icc-profile" option
 *   pixbuf_check at-size FILE W H
 *       gdk_pixbuf_new_from_file_at_size gives the largest size that fits
 *       W x H with the picture's proportions
 *   pixbuf_check save IN OUT QUALITY [ICC]
 *       IN (any format GdkPixbuf reads) saved as ZQTX with quality QUALITY
 *       (and the colour profile in the file ICC)
 *   pixbuf_check save-refused IN QUALITY
 *       saving with this quality option fails with GDK_PIXBUF_ERROR_BAD_OPTION
 *   pixbuf_check icc FILE ICC
 *       the library reads the very bytes of the file ICC as FILE's profile
 *   pixbuf_check meta-has FILE exif|xmp TEXT
 *       the library reads EXIF (from a TIFF header on) or XMP in FILE,
 *       holding TEXT
 *   pixbuf_check fail FILE
 *       the file fails to load, both ways, with a GdkPixbuf error
 *
 * Exit status 0 when every check holds; the failures are printed. */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <zqtx/zqtx.h>

static int failures = 0;

#define CHECK(cond, ...)                                  \
  do {                                                    \
    if (!(cond)) {                                        \
      fprintf (stderr, "FAIL %s:%d: ", __FILE__, __LINE__); \
      fprintf (stderr, __VA_ARGS__);                      \
      fputc ('\n', stderr);                               \
      failures++;                                         \
    }                                                     \
  } while (0)

typedef struct {
  uint8_t *rgba;
  uint32_t width, height;
  int has_alpha;
  const uint8_t *icc; /* in the file's bytes */
  size_t icc_size;
} Reference;

static gboolean
reference_decode (const guchar *data, gsize size, Reference *ref)
{
  zqtx_info info;
  zqtx_status status;

  memset (ref, 0, sizeof *ref);
  status = zqtx_get_info (data, size, &info);
  if (status != ZQTX_OK)
    return FALSE;
  ref->has_alpha = info.has_alpha;
  if (zqtx_get_metadata (data, size, ZQTX_METADATA_ICC, &ref->icc, &ref->icc_size) != ZQTX_OK)
    return FALSE;
  status = zqtx_decode_rgba (data, size, NULL, &ref->rgba, &ref->width, &ref->height);
  return status == ZQTX_OK;
}

/* The pixbuf holds exactly the reference's pixels, in the layout its alpha
 * calls for. */
static void
compare_pixels (const char *what, const char *path, GdkPixbuf *pixbuf, const Reference *ref)
{
  int channels, rowstride;
  const guchar *pixels;
  uint32_t x, y, c, differing = 0, first_x = 0, first_y = 0;

  CHECK (pixbuf != NULL, "%s %s: no pixbuf", what, path);
  if (pixbuf == NULL)
    return;
  channels = gdk_pixbuf_get_n_channels (pixbuf);
  CHECK ((uint32_t) gdk_pixbuf_get_width (pixbuf) == ref->width &&
             (uint32_t) gdk_pixbuf_get_height (pixbuf) == ref->height,
         "%s %s: %d x %d, the library decodes %u x %u", what, path,
         gdk_pixbuf_get_width (pixbuf), gdk_pixbuf_get_height (pixbuf), ref->width, ref->height);
  CHECK (channels == (ref->has_alpha ? 4 : 3) &&
             gdk_pixbuf_get_has_alpha (pixbuf) == (ref->has_alpha != 0),
         "%s %s: %d channels for a file %s alpha", what, path, channels,
         ref->has_alpha ? "with" : "without");
  CHECK (gdk_pixbuf_get_bits_per_sample (pixbuf) == 8, "%s %s: not 8 bits", what, path);
  if ((uint32_t) gdk_pixbuf_get_width (pixbuf) != ref->width ||
      (uint32_t) gdk_pixbuf_get_height (pixbuf) != ref->height || (channels != 3 && channels != 4))
    return;

  {
    const gchar *option = gdk_pixbuf_get_option (pixbuf, "icc-profile");
    if (ref->icc == NULL) {
      CHECK (option == NULL, "%s %s: an icc-profile option, but the file has no profile", what, path);
    } else {
      guchar *icc = NULL;
      gsize icc_size = 0;
      if (option != NULL)
        icc = g_base64_decode (option, &icc_size);
      CHECK (icc != NULL && icc_size == ref->icc_size && memcmp (icc, ref->icc, icc_size) == 0,
             "%s %s: the icc-profile option is %s, not the file's %zu-byte profile", what, path,
             option == NULL ? "missing" : "another", ref->icc_size);
      g_free (icc);
    }
  }

  pixels = gdk_pixbuf_read_pixels (pixbuf);
  rowstride = gdk_pixbuf_get_rowstride (pixbuf);
  for (y = 0; y < ref->height; y++) {
    const guchar *row = pixels + (gsize) y * rowstride;
    const uint8_t *want = ref->rgba + (gsize) y * 4 * ref->width;
    for (x = 0; x < ref->width; x++) {
      gboolean same = TRUE;
      for (c = 0; c < 3; c++)
        same = same && row[channels * x + c] == want[4 * x + c];
      /* An RGB pixbuf stands for opaque pixels: the library's alpha must
       * say so. */
      same = same && (channels == 4 ? row[4 * x + 3] : 255) == want[4 * x + 3];
      if (!same && differing++ == 0) {
        first_x = x;
        first_y = y;
      }
    }
  }
  CHECK (differing == 0, "%s %s: %u pixels differ from the library's decode, the first at (%u, %u)",
         what, path, differing, first_x, first_y);
}

typedef struct {
  gsize fed;               /* bytes written to the loader, the current piece's too */
  gsize fed_at_size;       /* bytes written when size-prepared came */
  int size_calls, prepared_calls;
  int size_width, size_height;
  gboolean prepared_after_size;
  gint64 updated_area;     /* sum of the updated rectangles' areas */
} Events;

static void
on_size_prepared (GdkPixbufLoader *loader, int width, int height, gpointer data)
{
  Events *ev = data;
  (void) loader;
  ev->size_calls++;
  ev->size_width = width;
  ev->size_height = height;
  ev->fed_at_size = ev->fed;
}

static void
on_area_prepared (GdkPixbufLoader *loader, gpointer data)
{
  Events *ev = data;
  (void) loader;
  ev->prepared_calls++;
  ev->prepared_after_size = ev->size_calls > 0;
}

static void
on_area_updated (GdkPixbufLoader *loader, int x, int y, int width, int height, gpointer data)
{
  Events *ev = data;
  (void) loader;
  (void) x;
  (void) y;
  ev->updated_area += (gint64) width * height;
}

/* Feeds the bytes in pieces of the given size to a new loader (by type, or
 * left to find the type from the bytes). Returns the loader, closed, or NULL
 * with error set. */
static GdkPixbufLoader *
feed (const guchar *data, gsize size, gsize piece, gboolean by_type, Events *ev, GError **error)
{
  GdkPixbufLoader *loader;
  gsize at;
  gboolean ok = TRUE;

  memset (ev, 0, sizeof *ev);
  loader = by_type ? gdk_pixbuf_loader_new_with_type ("zqtx", error) : gdk_pixbuf_loader_new ();
  if (loader == NULL)
    return NULL;
  g_signal_connect (loader, "size-prepared", G_CALLBACK (on_size_prepared), ev);
  g_signal_connect (loader, "area-prepared", G_CALLBACK (on_area_prepared), ev);
  g_signal_connect (loader, "area-updated", G_CALLBACK (on_area_updated), ev);
  for (at = 0; ok && at < size; at += piece) {
    gsize n = size - at < piece ? size - at : piece;
    ev->fed = at + n;
    ok = gdk_pixbuf_loader_write (loader, data + at, n, error);
  }
  if (!ok) {
    gdk_pixbuf_loader_close (loader, NULL);
    g_object_unref (loader);
    return NULL;
  }
  if (!gdk_pixbuf_loader_close (loader, error)) {
    g_object_unref (loader);
    return NULL;
  }
  return loader;
}

static int
run_compare (int argc, char **argv)
{
  gboolean early = FALSE;
  int i = 0;

  if (argc > 0 && strcmp (argv[0], "--early") == 0) {
    early = TRUE;
    i = 1;
  }
  for (; i < argc; i++) {
    const char *path = argv[i];
    guchar *data = NULL;
    gsize size = 0;
    GError *error = NULL;
    Reference ref;
    GdkPixbuf *pixbuf;
    /* Pieces of one byte on small files; on large ones a few sizes that
     * end anywhere in the header and the stream. */
    gsize pieces[] = { 1, 7, 1000, 65536 };
    size_t p;

    if (!g_file_get_contents (path, (gchar **) &data, &size, &error)) {
      CHECK (FALSE, "%s: %s", path, error->message);
      g_clear_error (&error);
      continue;
    }
    if (!reference_decode (data, size, &ref)) {
      CHECK (FALSE, "%s: the library does not decode it", path);
      g_free (data);
      continue;
    }

    pixbuf = gdk_pixbuf_new_from_file (path, &error);
    CHECK (pixbuf != NULL, "gdk_pixbuf_new_from_file %s: %s", path,
           error ? error->message : "no error");
    g_clear_error (&error);
    compare_pixels ("from file", path, pixbuf, &ref);
    if (pixbuf != NULL) {
      GdkPixbufFormat *format = NULL;
      int fw = 0, fh = 0;
      format = gdk_pixbuf_get_file_info (path, &fw, &fh);
      CHECK (format != NULL && strcmp (gdk_pixbuf_format_get_name (format), "zqtx") == 0 &&
                 (uint32_t) fw == ref.width && (uint32_t) fh == ref.height,
             "gdk_pixbuf_get_file_info %s: %s %d x %d", path,
             format ? gdk_pixbuf_format_get_name (format) : "no format", fw, fh);
      g_object_unref (pixbuf);
    }

    for (p = 0; p < G_N_ELEMENTS (pieces); p++) {
      gsize piece = pieces[p];
      Events ev;
      GdkPixbufLoader *loader;
      char what[64];

      if (piece < 1000 && size > 300000)
        continue; /* a megabyte a byte at a time says nothing more */
      g_snprintf (what, sizeof what, "pieces of %" G_GSIZE_FORMAT " bytes", piece);
      /* One-byte pieces go to a loader that finds the type itself. */
      loader = feed (data, size, piece, piece != 1, &ev, &error);
      CHECK (loader != NULL, "%s %s: %s", what, path, error ? error->message : "no error");
      g_clear_error (&error);
      if (loader == NULL)
        continue;
      compare_pixels (what, path, gdk_pixbuf_loader_get_pixbuf (loader), &ref);
      CHECK (ev.size_calls == 1 && (uint32_t) ev.size_width == ref.width &&
                 (uint32_t) ev.size_height == ref.height,
             "%s %s: size-prepared %d times, last %d x %d", what, path, ev.size_calls,
             ev.size_width, ev.size_height);
      CHECK (ev.prepared_calls == 1 && ev.prepared_after_size,
             "%s %s: area-prepared %d times, %s size-prepared", what, path, ev.prepared_calls,
             ev.prepared_after_size ? "after" : "before");
      CHECK (ev.updated_area == (gint64) ref.width * ref.height,
             "%s %s: updated %" G_GINT64_FORMAT " pixels of %u", what, path, ev.updated_area,
             ref.width * ref.height);
      /* A loader that finds the type itself holds back the first 4096
       * bytes to look at them. */
      if (early && piece < size && (piece != 1 || size > 4096))
        CHECK (ev.fed_at_size < size, "%s %s: size-prepared only after all %" G_GSIZE_FORMAT " bytes",
               what, path, size);
      if (piece == 7)
        printf ("%s: %u x %u %s%s, size-prepared after %" G_GSIZE_FORMAT " of %" G_GSIZE_FORMAT
                " bytes\n", path, ref.width, ref.height, ref.has_alpha ? "RGBA" : "RGB",
                ref.icc ? " with a colour profile" : "", ev.fed_at_size, size);
      g_object_unref (loader);
    }
    zqtx_free (ref.rgba);
    g_free (data);
  }
  return failures != 0;
}

static int
run_at_size (const char *path, int want_w, int want_h)
{
  GError *error = NULL;
  int w = 0, h = 0, got_w, got_h;
  double exact;
  GdkPixbuf *pixbuf;

  CHECK (gdk_pixbuf_get_file_info (path, &w, &h) != NULL, "%s: no file info", path);
  pixbuf = gdk_pixbuf_new_from_file_at_size (path, want_w, want_h, &error);
  CHECK (pixbuf != NULL, "%s at %d x %d: %s", path, want_w, want_h,
         error ? error->message : "no error");
  g_clear_error (&error);
  if (pixbuf == NULL || w == 0 || h == 0)
    return 1;
  got_w = gdk_pixbuf_get_width (pixbuf);
  got_h = gdk_pixbuf_get_height (pixbuf);
  /* The bound that binds is met exactly, the other side keeps the
   * proportions to the nearest pixel. */
  if ((double) want_w / w <= (double) want_h / h) {
    exact = (double) want_w * h / w;
    CHECK (got_w == want_w && got_h >= (int) exact && got_h <= (int) exact + 1,
           "%s (%d x %d) at %d x %d gave %d x %d", path, w, h, want_w, want_h, got_w, got_h);
  } else {
    exact = (double) want_h * w / h;
    CHECK (got_h == want_h && got_w >= (int) exact && got_w <= (int) exact + 1,
           "%s (%d x %d) at %d x %d gave %d x %d", path, w, h, want_w, want_h, got_w, got_h);
  }
  printf ("%s: %d x %d at %d x %d: %d x %d\n", path, w, h, want_w, want_h, got_w, got_h);
  g_object_unref (pixbuf);
  return failures != 0;
}

static int
run_save (const char *in, const char *out, const char *quality, const char *icc_path,
          gboolean expect_refusal)
{
  GError *error = NULL;
  GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file (in, &error);
  gchar *icc = NULL, *icc_base64 = NULL;
  gsize icc_size = 0;
  gboolean ok;

  CHECK (pixbuf != NULL, "%s: %s", in, error ? error->message : "no error");
  g_clear_error (&error);
  if (pixbuf == NULL)
    return 1;
  if (icc_path != NULL) {
    if (!g_file_get_contents (icc_path, &icc, &icc_size, &error)) {
      CHECK (FALSE, "%s: %s", icc_path, error->message);
      g_clear_error (&error);
      g_object_unref (pixbuf);
      return 1;
    }
    icc_base64 = g_base64_encode ((const guchar *) icc, icc_size);
    ok = gdk_pixbuf_save (pixbuf, out, "zqtx", &error, "quality", quality, "icc-profile",
                          icc_base64, NULL);
  } else {
    ok = gdk_pixbuf_save (pixbuf, out, "zqtx", &error, "quality", quality, NULL);
  }
  if (expect_refusal) {
    CHECK (!ok && g_error_matches (error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_BAD_OPTION),
           "saving with quality '%s' was %s", quality,
           ok ? "accepted" : error ? error->message : "refused without an error");
    if (error != NULL)
      printf ("quality '%s': %s\n", quality, error->message);
  } else {
    CHECK (ok, "saving %s as %s with quality %s: %s", in, out, quality,
           error ? error->message : "no error");
  }
  g_clear_error (&error);
  g_object_unref (pixbuf);
  g_free (icc);
  g_free (icc_base64);
  return failures != 0;
}

/* A refused save removes the file it was given, so it gets one of its own
 * in a fresh folder (run as root, a refused save to /dev/null removed the
 * device), and must leave nothing there. */
static int
run_save_refused (const char *in, const char *quality)
{
  GError *error = NULL;
  gchar *dir = g_dir_make_tmp ("pixbuf_check-XXXXXX", &error);
  CHECK (dir != NULL, "no scratch folder: %s", error ? error->message : "no error");
  g_clear_error (&error);
  if (dir == NULL)
    return 1;
  gchar *out = g_build_filename (dir, "refused.zqtx", NULL);
  int status = run_save (in, out, quality, NULL, TRUE);
  CHECK (!g_file_test (out, G_FILE_TEST_EXISTS), "the refused save left %s", out);
  g_remove (out);
  g_rmdir (dir);
  g_free (out);
  g_free (dir);
  return status || failures != 0;
}

static int
run_fail (const char *path)
{
  GError *error = NULL;
  guchar *data = NULL;
  gsize size = 0;
  Events ev;
  GdkPixbuf *pixbuf = gdk_pixbuf_new_from_file (path, &error);
  GdkPixbufLoader *loader;

  CHECK (pixbuf == NULL && error != NULL && error->domain == GDK_PIXBUF_ERROR,
         "%s loaded from the file (%s)", path, error ? error->message : "no error");
  if (error != NULL)
    printf ("%s: %s\n", path, error->message);
  g_clear_error (&error);
  if (pixbuf != NULL)
    g_object_unref (pixbuf);

  if (!g_file_get_contents (path, (gchar **) &data, &size, &error)) {
    CHECK (FALSE, "%s: %s", path, error->message);
    g_clear_error (&error);
    return 1;
  }
  loader = feed (data, size, 100, TRUE, &ev, &error);
  CHECK (loader == NULL && error != NULL && error->domain == GDK_PIXBUF_ERROR,
         "%s loaded in pieces (%s)", path, error ? error->message : "no error");
  g_clear_error (&error);
  if (loader != NULL)
    g_object_unref (loader);
  g_free (data);
  return failures != 0;
}

static int
run_icc (const char *path, const char *icc_path)
{
  GError *error = NULL;
  gchar *data = NULL, *want = NULL;
  gsize size = 0, want_size = 0;
  const uint8_t *icc = NULL;
  size_t icc_size = 0;

  if (!g_file_get_contents (path, &data, &size, &error) ||
      !g_file_get_contents (icc_path, &want, &want_size, &error)) {
    CHECK (FALSE, "%s", error->message);
    g_clear_error (&error);
    return 1;
  }
  CHECK (zqtx_get_metadata ((const uint8_t *) data, size, ZQTX_METADATA_ICC, &icc, &icc_size) ==
                 ZQTX_OK &&
             icc_size == want_size && memcmp (icc, want, want_size) == 0,
         "%s: the file's profile (%zu bytes) is not %s (%" G_GSIZE_FORMAT " bytes)", path, icc_size,
         icc_path, want_size);
  g_free (data);
  g_free (want);
  return failures != 0;
}

/* Whether the bytes hold the text anywhere (NUL bytes and all). */
static gboolean
bytes_hold (const uint8_t *bytes, size_t size, const char *text)
{
  const size_t n = strlen (text);
  size_t i;
  for (i = 0; n <= size && i <= size - n; i++)
    if (memcmp (bytes + i, text, n) == 0)
      return TRUE;
  return FALSE;
}

static int
run_meta_has (const char *path, const char *kind, const char *text)
{
  const gboolean is_exif = strcmp (kind, "exif") == 0;
  GError *error = NULL;
  gchar *data = NULL;
  gsize size = 0;
  const uint8_t *exif = NULL;
  size_t exif_size = 0;

  if (!g_file_get_contents (path, &data, &size, &error)) {
    CHECK (FALSE, "%s", error->message);
    g_clear_error (&error);
    return 1;
  }
  CHECK (zqtx_get_metadata ((const uint8_t *) data, size,
                            is_exif ? ZQTX_METADATA_EXIF : ZQTX_METADATA_XMP, &exif,
                            &exif_size) == ZQTX_OK && exif != NULL,
         "%s: no %s", path, kind);
  if (exif != NULL) {
    if (is_exif)
      CHECK (exif_size >= 8 && (memcmp (exif, "II*\0", 4) == 0 || memcmp (exif, "MM\0*", 4) == 0),
             "%s: the EXIF does not start with a TIFF header", path);
    CHECK (bytes_hold (exif, exif_size, text), "%s: the %s (%zu bytes) does not hold '%s'", path,
           kind, exif_size, text);
    if (failures == 0)
      printf ("%s: %s of %zu bytes holding '%s'\n", path, kind, exif_size, text);
  }
  g_free (data);
  return failures != 0;
}

int
main (int argc, char **argv)
{
  if (argc >= 3 && strcmp (argv[1], "compare") == 0)
    return run_compare (argc - 2, argv + 2);
  if (argc == 5 && strcmp (argv[1], "at-size") == 0)
    return run_at_size (argv[2], atoi (argv[3]), atoi (argv[4]));
  if ((argc == 5 || argc == 6) && strcmp (argv[1], "save") == 0)
    return run_save (argv[2], argv[3], argv[4], argc == 6 ? argv[5] : NULL, FALSE);
  if (argc == 4 && strcmp (argv[1], "save-refused") == 0)
    return run_save_refused (argv[2], argv[3]);
  if (argc == 4 && strcmp (argv[1], "icc") == 0)
    return run_icc (argv[2], argv[3]);
  if (argc == 5 && strcmp (argv[1], "meta-has") == 0 &&
      (strcmp (argv[3], "exif") == 0 || strcmp (argv[3], "xmp") == 0))
    return run_meta_has (argv[2], argv[3], argv[4]);
  if (argc == 3 && strcmp (argv[1], "fail") == 0)
    return run_fail (argv[2]);
  fprintf (stderr, "usage: %s compare [--early] FILE... | at-size FILE W H | save IN OUT Q [ICC] |"
                   " save-refused IN Q | icc FILE ICC | meta-has FILE exif|xmp TEXT | fail FILE\n", argv[0]);
  return 2;
}
