/* Feeds files to the gdk-pixbuf loader's own entry points, as gdk-pixbuf
 * does: begin_load, load_increment in pieces, stop_load. Built with the
 * loader's source under AddressSanitizer and UndefinedBehaviorSanitizer by
 * .ci/desktop.sh.
 *
 *   loader_fuzz FILE...   every file in pieces of 1, 3, 61 and 4096 bytes and
 *                         whole, cut short at several lengths, and with a
 *                         size callback that asks for nothing
 *
 * With -DZQTX_LIBFUZZER it is a libFuzzer target instead (one input, pieces
 * of a size taken from its first byte).
 *
 * Whatever the bytes, a load either fails with an error set or hands over
 * one pixbuf of the size it announced, whose every pixel was updated; and
 * failure and success are never both reported. */

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

void fill_vtable (GdkPixbufModule *module);

typedef struct {
  int size_calls, prepared_calls;
  gint size_w, size_h;
  gboolean ask_nothing;
  GdkPixbuf *pixbuf;
  gint64 updated;
} State;

static void
size_cb (gint *w, gint *h, gpointer data)
{
  State *st = data;
  st->size_calls++;
  st->size_w = *w;
  st->size_h = *h;
  if (st->ask_nothing)
    *w = *h = 0;
}

static void
prepared_cb (GdkPixbuf *pixbuf, GdkPixbufAnimation *anim, gpointer data)
{
  State *st = data;
  (void) anim;
  st->prepared_calls++;
  if (st->pixbuf == NULL)
    st->pixbuf = g_object_ref (pixbuf);
}

static void
updated_cb (GdkPixbuf *pixbuf, int x, int y, int w, int h, gpointer data)
{
  State *st = data;
  if (pixbuf != st->pixbuf || x < 0 || y < 0 || x + w > gdk_pixbuf_get_width (pixbuf) ||
      y + h > gdk_pixbuf_get_height (pixbuf)) {
    fprintf (stderr, "an update outside the prepared pixbuf\n");
    abort ();
  }
  st->updated += (gint64) w * h;
}

static void
fail (const char *what, const char *name, gsize piece)
{
  fprintf (stderr, "%s: %s (pieces of %" G_GSIZE_FORMAT ")\n", name, what, piece);
  abort ();
}

/* One load. Returns 1 if a picture came out, 0 if the load failed. */
static int
load (const GdkPixbufModule *module, const guchar *data, gsize size, gsize piece,
      gboolean ask_nothing, const char *name)
{
  State st;
  GError *error = NULL;
  gpointer ctx;
  gsize at;
  gboolean ok = TRUE, stopped;
  int picture;

  memset (&st, 0, sizeof st);
  st.ask_nothing = ask_nothing;
  ctx = module->begin_load (size_cb, prepared_cb, updated_cb, &st, &error);
  if (ctx == NULL)
    fail ("begin_load failed", name, piece);
  for (at = 0; ok && at < size; at += piece) {
    gsize n = size - at < piece ? size - at : piece;
    /* Each piece in a buffer of its own size, so that a read past it is
     * seen. */
    guchar *copy = g_memdup2 (data + at, n);
    ok = module->load_increment (ctx, copy, (guint) n, &error);
    g_free (copy);
    if (ok != (error == NULL))
      fail ("load_increment's result and error disagree", name, piece);
  }
  g_clear_error (&error);
  stopped = module->stop_load (ctx, &error);
  if (stopped != (error == NULL))
    fail ("stop_load's result and error disagree", name, piece);
  if (error != NULL && (error->message == NULL || error->message[0] == '\0'))
    fail ("an error without a message", name, piece);
  g_clear_error (&error);

  picture = ok && stopped && st.pixbuf != NULL;
  if (ok && stopped && st.pixbuf == NULL)
    fail ("success without a picture", name, piece);
  if (st.prepared_calls > 1 || st.size_calls > 1)
    fail ("a callback came twice", name, piece);
  if (st.pixbuf != NULL) {
    if (st.size_calls != 1 || gdk_pixbuf_get_width (st.pixbuf) != st.size_w ||
        gdk_pixbuf_get_height (st.pixbuf) != st.size_h)
      fail ("a picture of another size than announced", name, piece);
    if (st.updated != (gint64) st.size_w * st.size_h)
      fail ("a picture not wholly updated", name, piece);
    if (ask_nothing)
      fail ("a picture though the size callback asked for none", name, piece);
    g_object_unref (st.pixbuf);
  }
  return picture;
}

static GdkPixbufModule *
loader_module (void)
{
  static GdkPixbufModule module;
  static gboolean filled = FALSE;
  if (!filled) {
    memset (&module, 0, sizeof module);
    fill_vtable (&module);
    filled = TRUE;
  }
  return &module;
}

#ifdef ZQTX_LIBFUZZER

int LLVMFuzzerTestOneInput (const uint8_t *data, size_t size);

int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
  gsize piece;
  if (size < 1)
    return 0;
  piece = 1 + (gsize) data[0] * 37;
  load (loader_module (), data + 1, size - 1, piece, FALSE, "input");
  return 0;
}

#else

int
main (int argc, char **argv)
{
  static const gsize pieces[] = { 1, 3, 61, 4096, 0 };
  const GdkPixbufModule *module = loader_module ();
  int i, pictures = 0, loads = 0;

  for (i = 1; i < argc; i++) {
    guchar *data = NULL;
    gsize size = 0, cuts[5];
    size_t p, c;
    int whole;
    GError *error = NULL;

    if (!g_file_get_contents (argv[i], (gchar **) &data, &size, &error)) {
      fprintf (stderr, "%s: %s\n", argv[i], error->message);
      return 1;
    }
    whole = load (module, data, size, size ? size : 1, FALSE, argv[i]);
    loads++;
    for (p = 0; p < G_N_ELEMENTS (pieces); p++) {
      gsize piece = pieces[p] ? pieces[p] : (size ? size : 1);
      if (piece < 61 && size > 200000)
        continue;
      /* However the bytes come, the outcome is the same. */
      if (load (module, data, size, piece, FALSE, argv[i]) != whole)
        fail ("an outcome that depends on the pieces", argv[i], piece);
      loads++;
    }
    /* A size callback that asks for nothing gets no picture. */
    load (module, data, size, 4096, TRUE, argv[i]);
    loads++;
    /* Cut short anywhere. */
    cuts[0] = 0;
    cuts[1] = size > 8 ? 8 : 0;
    cuts[2] = size / 2;
    cuts[3] = size > 4 ? size - 4 : 0;
    cuts[4] = size > 1 ? size - 1 : 0;
    for (c = 0; c < G_N_ELEMENTS (cuts); c++) {
      load (module, data, cuts[c], 61, FALSE, argv[i]);
      loads++;
    }
    pictures += whole;
    g_free (data);
  }
  printf ("loader_fuzz: %d files, %d loads, %d files gave a picture, no fault\n", argc - 1, loads,
          pictures);
  return 0;
}

#endif
