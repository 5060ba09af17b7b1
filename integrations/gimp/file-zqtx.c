/* file-zqtx: GIMP 2.10 opens and exports ZQTX pictures.
 *
 * file-zqtx-load makes an RGB image of one layer (with alpha when the file
 * has it) and takes the file's colour profile. file-zqtx-save exports a
 * drawable: interactively GIMP's export step first flattens what the format
 * cannot hold (layers, as for WebP stills), then a dialog asks for quality
 * 0-100, the chroma planes' size (automatic, halved, full), whether to keep
 * alpha and whether to write the reference program's exact bytes; a script
 * gives the same as the procedure's arguments. The image's colour profile
 * goes into the file, and so do EXIF and XMP as GIMP's metadata preferences
 * say (when built with gexiv2's development files; opening always reads
 * them).
 *
 * The library's progress callback drives GIMP's progress bar.
 *
 * Only the library's public calls are used. */

#include <string.h>

#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#ifdef ZQTX_GIMP_EXIF_EXPORT
#include <gexiv2/gexiv2.h>
#endif

#include <zqtx/zqtx.h>

/* run compares its name argument with these two strings to tell opening from exporting. SAVE_PROC
   is also the key under which the last export's settings are stored and fetched, so a new name
   starts without them. */
#define LOAD_PROC "file-zqtx-load"
#define SAVE_PROC "file-zqtx-save"
#define PLUG_IN_BINARY "file-zqtx"
#define PLUG_IN_ROLE "gimp-file-zqtx"

/* The numbers are part of the procedure's interface: scripts pass them as the chroma argument.
   values_valid tests the range from CHROMA_AUTOMATIC to CHROMA_FULL, so a value added outside it
   would be refused until that test changes too. */
enum { CHROMA_AUTOMATIC = 0, CHROMA_HALVED = 1, CHROMA_FULL = 2 };

/* The settings of one export. GIMP keeps this struct as raw bytes between runs (gimp_set_data,
   gimp_get_data), so it has to hold plain values and no pointers. The fields are gint because the
   dialog's callbacks write through gint pointers. */
typedef struct {
  gint quality;    /* 0..100 */
  gint chroma;     /* CHROMA_* */
  gint keep_alpha; /* 0 or 1 */
  gint exact;      /* 0 or 1 */
} ExportValues;

static const ExportValues default_values = { 85, CHROMA_AUTOMATIC, 1, 0 };

static void query (void);
static void run (const gchar *name, gint nparams, const GimpParam *param, gint *nreturn_vals,
                 GimpParam **return_vals);

const GimpPlugInInfo PLUG_IN_INFO = { NULL, NULL, query, run };

MAIN ()

static void
query (void)
{
  /* run reads param[] by index, so the order here matters: the file name has to stay second, as
     param[1]. */
  static const GimpParamDef load_args[] = {
    { GIMP_PDB_INT32, "run-mode", "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }" },
    { GIMP_PDB_STRING, "filename", "The name of the file to load" },
    { GIMP_PDB_STRING, "raw-filename", "The name entered" }
  };
  /* The status that GIMP expects in front is not listed, which is why run returns two values for
     this one image. */
  static const GimpParamDef load_return_vals[] = {
    { GIMP_PDB_IMAGE, "image", "Output image" }
  };
  /* run finds these by position: image 1, drawable 2, file name 3, and quality to exact at 5 to 8.
     An argument inserted before the end shifts those indexes, and run's tests of nparams against 5
     and 9 depend on the count. */
  static const GimpParamDef save_args[] = {
    { GIMP_PDB_INT32, "run-mode", "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }" },
    { GIMP_PDB_IMAGE, "image", "Input image" },
    { GIMP_PDB_DRAWABLE, "drawable", "Drawable to export" },
    { GIMP_PDB_STRING, "filename", "The name of the file to export the image in" },
    { GIMP_PDB_STRING, "raw-filename", "The name entered" },
    { GIMP_PDB_INT32, "quality", "Quality, 0 to 100 (higher is finer)" },
    { GIMP_PDB_INT32, "chroma", "Chroma planes: { AUTOMATIC (0), HALVED (1), FULL (2) }" },
    { GIMP_PDB_INT32, "keep-alpha", "Keep the alpha channel (0/1)" },
    { GIMP_PDB_INT32, "exact", "The bytes the reference program writes (0/1)" }
  };

  gimp_install_procedure (LOAD_PROC, "Loads ZQTX images", "Loads an image in the ZQTX format.",
                          "The zqtx authors", "The zqtx authors", "2026", "ZQTX image", NULL,
                          GIMP_PLUGIN, G_N_ELEMENTS (load_args), G_N_ELEMENTS (load_return_vals),
                          load_args, load_return_vals);
  gimp_register_file_handler_mime (LOAD_PROC, "image/x-zqtx");
  /* The match is on the first eight bytes, the space after ZQTXIMG included, so a file with
     another extension is recognised too. */
  gimp_register_magic_load_handler (LOAD_PROC, "zqtx", "", "0,string,ZQTXIMG ");

  /* The star in the image types admits drawables with and without alpha. Grey and indexed ones can
     be listed because save_image reads its pixels as 8-bit RGBA whatever the drawable holds. */
  gimp_install_procedure (SAVE_PROC, "Exports ZQTX images",
                          "Exports a drawable in the ZQTX format, lossy at the quality given.",
                          "The zqtx authors", "The zqtx authors", "2026", "ZQTX image",
                          "RGB*, GRAY*, INDEXED*", GIMP_PLUGIN, G_N_ELEMENTS (save_args), 0,
                          save_args, NULL);
  gimp_register_file_handler_mime (SAVE_PROC, "image/x-zqtx");
  gimp_register_save_handler (SAVE_PROC, "zqtx", "");
}

/* The library's progress as part of GIMP's progress bar: from start, span
 * long. */
typedef struct {
  double start, span;
} ProgressSpan;

static int
report_progress (double fraction, void *user)
{
  const ProgressSpan *span = user;
  /* With save_image's start of 0.2 and span of 0.7, a fraction of 0.5 puts the bar at 0.55 and a
     fraction of 1 at 0.9, where the next step takes over. */
  gimp_progress_update (span->start + span->span * fraction);
  return 0;
}

/* ---- Loading ---------------------------------------------------------------- */

/* The file's EXIF and XMP as the image's metadata: comment and resolution
 * taken from it, the pixels left as they are (czqtx turns them upright
 * already). */
static void
load_metadata (gint32 image, const gchar *filename, const uint8_t *exif, size_t exif_size,
               const uint8_t *xmp, size_t xmp_size, gboolean interactive)
{
  /* GIMP takes EXIF as a JPEG segment carries it, after "Exif\0\0". */
  static const guchar exif_header[6] = { 'E', 'x', 'i', 'f', 0, 0 };
  GimpMetadata *metadata = gimp_metadata_new ();
  GError *error = NULL;
  /* Becomes TRUE once GIMP has accepted at least one of the two blocks; otherwise the image's
     metadata is left untouched. */
  gboolean any = FALSE;

  /* A JPEG segment's length field ends at 65535, and the limit leaves room for the six header
     bytes below it. Longer EXIF is reported and dropped, while the XMP is still tried and the
     picture still opens. */
  if (exif != NULL && exif_size > 65000) {
    g_message ("The EXIF data of '%s' (%zu bytes) is too long for GIMP", gimp_filename_to_utf8 (filename),
               exif_size);
  } else if (exif != NULL) {
    /* 100 bytes of EXIF make a block of 106: the header in bytes 0 to 5, the data from byte 6 on. */
    guchar *block = g_malloc (exif_size + sizeof exif_header);
    memcpy (block, exif_header, sizeof exif_header);
    memcpy (block + sizeof exif_header, exif, exif_size);
    if (gimp_metadata_set_from_exif (metadata, block, (gint) (exif_size + sizeof exif_header),
                                     &error)) {
      any = TRUE;
    } else {
      g_message ("The EXIF data of '%s' is not used: %s", gimp_filename_to_utf8 (filename),
                 error->message);
      /* Clearing also sets error back to NULL, which GLib requires before the XMP call below may
         report into the same variable. */
      g_clear_error (&error);
    }
    g_free (block);
  }
  /* The GIMP call takes its length as a gint, so a larger size would be cut by the cast. Such XMP
     is passed over without a message. */
  if (xmp != NULL && xmp_size <= G_MAXINT) {
    if (gimp_metadata_set_from_xmp (metadata, xmp, (gint) xmp_size, &error)) {
      any = TRUE;
    } else {
      g_message ("The XMP data of '%s' is not used: %s", gimp_filename_to_utf8 (filename),
                 error->message);
      g_clear_error (&error);
    }
  }
  if (any)
    gimp_image_metadata_load_finish (image, "image/x-zqtx", metadata,
                                     GIMP_METADATA_LOAD_COMMENT | GIMP_METADATA_LOAD_RESOLUTION,
                                     interactive);
  g_object_unref (metadata);
}

/* Returns the new image's ID, or -1 with error set. The file is read and decoded completely before
   GIMP is asked for an image, so a failed decode leaves no half-made image behind. */
static gint32
load_image (const gchar *filename, gboolean interactive, GError **error)
{
  gchar *data = NULL;
  gsize size = 0;
  zqtx_info info;
  zqtx_error err;
  zqtx_status status;
  uint8_t *rgba = NULL;
  uint32_t width = 0, height = 0;
  zqtx_decode_options options;
  /* Decoding gets the first 0.8 of the bar; the rest is for building the GIMP image. */
  ProgressSpan span = { 0.0, 0.8 };
  const uint8_t *icc = NULL, *exif = NULL, *xmp = NULL;
  size_t icc_size = 0, exif_size = 0, xmp_size = 0;
  gint32 image, layer;
  GeglBuffer *buffer;
  gchar *name;

  gimp_progress_init_printf ("Opening '%s'", gimp_filename_to_utf8 (filename));
  if (!g_file_get_contents (filename, &data, &size, error))
    return -1;

  name = g_filename_display_name (filename);
  /* Zeroed so that err.message is an empty string unless the library writes one; the failure
     branch below tests its first byte. */
  memset (&err, 0, sizeof err);
  status = zqtx_get_info_ex ((const uint8_t *) data, size, name, &info, &err);
  /* Fills in the defaults, so it has to come before the fields set below. The pixel limit, 1 <<
     28, is 268435456 pixels, for instance 16384 x 16384, which takes 1 GiB as RGBA. */
  zqtx_decode_options_init (&options);
  /* As dzqtx by default: a few bytes may describe a flat picture of
   * billions of pixels. */
  options.max_pixels = (uint64_t) 1 << 28;
  options.progress = report_progress;
  options.progress_user = &span;
  if (status == ZQTX_OK)
    status = zqtx_decode_rgba_ex ((const uint8_t *) data, size, &options, &rgba, &width, &height,
                                  name, NULL, &err);
  g_free (name);
  /* Reached by a failure of either call: decoding is skipped when reading the info failed, and
     info is used further down only after both succeeded. */
  if (status != ZQTX_OK) {
    g_set_error (error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "%s",
                 err.message[0] ? err.message : zqtx_status_string (status));
    g_free (data);
    return -1;
  }
  gimp_progress_update (0.8);

  image = gimp_image_new ((gint) width, (gint) height, GIMP_RGB);
  gimp_image_set_filename (image, filename);

  /* The profile first: the layer's pixels are in its space. A damaged
   * trailer loses the metadata, not the picture. */
  if (zqtx_get_metadata ((const uint8_t *) data, size, ZQTX_METADATA_ICC, &icc, &icc_size) ==
          ZQTX_OK && icc != NULL) {
    /* A separate error variable, because a refused profile costs a message and not the picture:
       the caller's error stays unset. */
    GError *profile_error = NULL;
    GimpColorProfile *profile = gimp_color_profile_new_from_icc_profile (icc, icc_size, &profile_error);
    if (profile != NULL) {
      gimp_image_set_color_profile (image, profile);
      g_object_unref (profile);
    } else {
      g_message ("The colour profile in '%s' is not used: %s", gimp_filename_to_utf8 (filename),
                 profile_error->message);
      g_clear_error (&profile_error);
    }
  }

  layer = gimp_layer_new (image, "Background", (gint) width, (gint) height,
                          info.has_alpha ? GIMP_RGBA_IMAGE : GIMP_RGB_IMAGE, 100,
                          gimp_image_get_default_new_layer_mode (image));
  /* The parent -1 means the top level and 0 the topmost position. Until this call the layer exists
     but is not part of the image. */
  gimp_image_insert_layer (image, layer, -1, 0);
  /* Into an RGB layer the alpha bytes, all opaque, are passed over. */
  buffer = gimp_drawable_get_buffer (layer);
  /* The source format takes its colour space from the layer's own format, so both sides agree and
     the colour values go in unconverted. A plain "R'G'B'A u8" would mean sRGB, and pixels under
     another profile would be converted. */
  gegl_buffer_set (buffer, GEGL_RECTANGLE (0, 0, (gint) width, (gint) height), 0,
                   babl_format_with_space ("R'G'B'A u8", gimp_drawable_get_format (layer)), rgba,
                   GEGL_AUTO_ROWSTRIDE);
  /* Sends the written pixels on to GIMP before the buffer is released. */
  gegl_buffer_flush (buffer);
  g_object_unref (buffer);

  /* A failed read is treated like a file without that block: the pointer goes back to NULL and
     load_metadata skips it. */
  if (zqtx_get_metadata ((const uint8_t *) data, size, ZQTX_METADATA_EXIF, &exif, &exif_size) !=
      ZQTX_OK)
    exif = NULL;
  if (zqtx_get_metadata ((const uint8_t *) data, size, ZQTX_METADATA_XMP, &xmp, &xmp_size) !=
      ZQTX_OK)
    xmp = NULL;
  if (exif != NULL || xmp != NULL)
    load_metadata (image, filename, exif, exif_size, xmp, xmp_size, interactive);

  zqtx_free (rgba);
  /* Freed after the last use of icc, exif and xmp, which were read from this data and are not
     freed here. */
  g_free (data);
  gimp_progress_update (1.0);
  return image;
}

/* ---- Exporting ------------------------------------------------------------- */

static gboolean
export_dialog (ExportValues *vals)
{
  GtkWidget *dialog, *vbox, *table, *combo, *toggle;
  GtkObject *adj;
  gboolean run;

  dialog = gimp_export_dialog_new ("ZQTX", PLUG_IN_BINARY, SAVE_PROC);
  vbox = gtk_vbox_new (FALSE, 12);
  gtk_container_set_border_width (GTK_CONTAINER (vbox), 12);
  gtk_box_pack_start (GTK_BOX (gimp_export_dialog_get_content_area (dialog)), vbox, TRUE, TRUE, 0);

  table = gtk_table_new (2, 3, FALSE);
  gtk_table_set_col_spacings (GTK_TABLE (table), 6);
  gtk_table_set_row_spacings (GTK_TABLE (table), 6);
  gtk_box_pack_start (GTK_BOX (vbox), table, FALSE, FALSE, 0);

  adj = gimp_scale_entry_new (GTK_TABLE (table), 0, 0, "_Quality:", 125, 0, vals->quality, 0, 100,
                              1, 10, 0, TRUE, 0, 0, "0: smallest file, 100: finest picture", NULL);
  /* The callbacks in this dialog write into vals as soon as a control changes, not on OK. After a
     cancel vals may therefore hold altered settings, and the caller must not use or store them. */
  g_signal_connect (adj, "value-changed", G_CALLBACK (gimp_int_adjustment_update), &vals->quality);

  combo = gimp_int_combo_box_new ("Automatic", CHROMA_AUTOMATIC, "Halved", CHROMA_HALVED,
                                  "Full size", CHROMA_FULL, NULL);
  gimp_table_attach_aligned (GTK_TABLE (table), 0, 1, "_Chroma:", 0.0, 0.5, combo, 2, FALSE);
  /* Connects and also selects the entry for vals->chroma. The getter serves as the callback
     because its arguments, the combo box and a gint pointer, are what the signal passes. */
  gimp_int_combo_box_connect (GIMP_INT_COMBO_BOX (combo), vals->chroma,
                              G_CALLBACK (gimp_int_combo_box_get_active), &vals->chroma);

  toggle = gtk_check_button_new_with_mnemonic ("Keep _alpha");
  gtk_toggle_button_set_active (GTK_TOGGLE_BUTTON (toggle), vals->keep_alpha);
  gtk_box_pack_start (GTK_BOX (vbox), toggle, FALSE, FALSE, 0);
  g_signal_connect (toggle, "toggled", G_CALLBACK (gimp_toggle_button_update), &vals->keep_alpha);

  toggle = gtk_check_button_new_with_mnemonic ("_Exact: the reference program's bytes");
  gtk_toggle_button_set_active (GTK_TOGGLE_BUTTON (toggle), vals->exact);
  gtk_box_pack_start (GTK_BOX (vbox), toggle, FALSE, FALSE, 0);
  g_signal_connect (toggle, "toggled", G_CALLBACK (gimp_toggle_button_update), &vals->exact);

  gtk_widget_show_all (dialog);
  run = gimp_dialog_run (GIMP_DIALOG (dialog)) == GTK_RESPONSE_OK;
  /* Destroys the child widgets too, so no callback can write to vals after the return. */
  gtk_widget_destroy (dialog);
  return run;
}

/* Guards settings from a script and those fetched from GIMP's store. The flags must be exactly 0
   or 1; another non-zero value is refused, not read as true. */
static gboolean
values_valid (const ExportValues *vals)
{
  return vals->quality >= 0 && vals->quality <= 100 && vals->chroma >= CHROMA_AUTOMATIC &&
         vals->chroma <= CHROMA_FULL && (vals->keep_alpha == 0 || vals->keep_alpha == 1) &&
         (vals->exact == 0 || vals->exact == 1);
}

/* Writes the drawable's pixels with the profile and metadata of image. The two may belong to
   different images: after GIMP's export step the drawable is from a copy, while run still passes
   the original image. */
static gboolean
save_image (const gchar *filename, gint32 image, gint32 drawable, const ExportValues *vals,
            GError **error)
{
  const gint width = gimp_drawable_width (drawable), height = gimp_drawable_height (drawable);
  GeglBuffer *buffer;
  guchar *rgba;
  zqtx_encode_options options;
  /* Reading the pixels takes the bar to 0.2, encoding to 0.9, and writing the file takes the rest. */
  ProgressSpan span = { 0.2, 0.7 };
  zqtx_error err;
  zqtx_status status;
  uint8_t *file = NULL;
  size_t file_size = 0;
  GimpColorProfile *profile;
  const guint8 *icc = NULL;
  gsize icc_size = 0;
  GBytes *exif = NULL;
  gchar *xmp = NULL;
  gboolean ok;

  gimp_progress_init_printf ("Exporting '%s'", gimp_filename_to_utf8 (filename));
  /* The casts make the product a gsize: 30000 x 30000 x 4 is 3600000000, too much for a gint. The
     try variant returns NULL where g_malloc would end the plug-in. */
  rgba = g_try_malloc ((gsize) width * (gsize) height * 4);
  if (rgba == NULL) {
    g_set_error (error, G_FILE_ERROR, G_FILE_ERROR_NOMEM, "Not enough memory for %d x %d pixels",
                 width, height);
    return FALSE;
  }
  /* The drawable's own colour space: the pixels are written as they are,
   * with the image's profile beside them. */
  buffer = gimp_drawable_get_buffer (drawable);
  /* Asks for 8-bit RGBA whatever the drawable holds: grey and indexed pixels are expanded, deeper
     ones reduced, and a drawable without alpha gets 255. Rows are packed without padding, which
     the stride of width * 4 given to the encoder relies on. */
  gegl_buffer_get (buffer, GEGL_RECTANGLE (0, 0, width, height), 1.0,
                   babl_format_with_space ("R'G'B'A u8", gimp_drawable_get_format (drawable)), rgba,
                   GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  g_object_unref (buffer);
  gimp_progress_update (0.2);

  zqtx_encode_options_init (&options);
  options.quality = vals->quality;
  /* Halved becomes 1, full size 0 and automatic -1. */
  options.downsample_chroma =
      vals->chroma == CHROMA_HALVED ? 1 : vals->chroma == CHROMA_FULL ? 0 : -1;
  /* An opaque drawable needs no alpha plane, except for the reference
   * program's bytes, which always have one; a grey one no chroma planes, as
   * czqtx codes grey pictures. */
  options.keep_alpha = vals->keep_alpha && (vals->exact || gimp_drawable_has_alpha (drawable));
  /* For a grey drawable this is 0 without exact and 1 with it; a colour drawable gives 1 either
     way. */
  options.keep_chroma = vals->exact || !gimp_drawable_is_gray (drawable);
  options.exact = vals->exact;
  options.progress = report_progress;
  options.progress_user = &span;

  profile = gimp_image_get_color_profile (image);
  if (profile != NULL) {
    /* The bytes belong to profile, so the profile must be kept until the encoder has run. */
    icc = gimp_color_profile_get_icc_profile (profile, &icc_size);
    options.icc = icc;
    options.icc_size = icc_size;
  }

#ifdef ZQTX_GIMP_EXIF_EXPORT
  {
    GimpMetadataSaveFlags flags = 0;
    GimpMetadata *metadata = gimp_image_metadata_save_prepare (image, "image/x-zqtx", &flags);
    if (metadata != NULL) {
      if (flags & GIMP_METADATA_SAVE_EXIF) {
        /* Has to precede the EXIF generation below, so that the size recorded there is the
           exported drawable's. */
        gimp_metadata_set_pixel_size (metadata, width, height);
        exif = gexiv2_metadata_get_exif_data (GEXIV2_METADATA (metadata), GEXIV2_BYTE_ORDER_LITTLE,
                                              NULL);
        /* An empty or oversized block is left out and the export goes on without it. The same
           limit guards the XMP below. */
        if (exif != NULL && g_bytes_get_size (exif) > 0 &&
            g_bytes_get_size (exif) <= ZQTX_METADATA_MAX) {
          gsize exif_size = 0;
          options.exif = g_bytes_get_data (exif, &exif_size);
          options.exif_size = exif_size;
        }
      }
      if ((flags & GIMP_METADATA_SAVE_XMP) && gexiv2_metadata_has_xmp (GEXIV2_METADATA (metadata))) {
        xmp = gexiv2_metadata_try_generate_xmp_packet (GEXIV2_METADATA (metadata),
                                                       GEXIV2_USE_COMPACT_FORMAT, 0, NULL);
        if (xmp != NULL && strlen (xmp) <= ZQTX_METADATA_MAX) {
          options.xmp = (const uint8_t *) xmp;
          options.xmp_size = strlen (xmp);
        }
      }
      g_object_unref (metadata);
    }
  }
#endif

  memset (&err, 0, sizeof err);
  status = zqtx_encode_rgba_ex (rgba, (uint32_t) width, (uint32_t) height, (ptrdiff_t) width * 4,
                                &options, &file, &file_size, NULL, &err);
  /* From here on the inputs can go: the options pointed into profile, exif and xmp, so none of
     them could be released before the encoder returned. g_free accepts the NULL that xmp still is
     when no packet was made. */
  g_free (rgba);
  if (profile != NULL)
    g_object_unref (profile);
  if (exif != NULL)
    g_bytes_unref (exif);
  g_free (xmp);
  if (status != ZQTX_OK) {
    g_set_error (error, G_FILE_ERROR, G_FILE_ERROR_FAILED, "%s",
                 err.message[0] ? err.message : zqtx_status_string (status));
    return FALSE;
  }
  gimp_progress_update (0.9);
  /* GLib writes a temporary file and renames it over the target, so a failed write leaves an
     existing file as it was. On failure it sets error itself. */
  ok = g_file_set_contents (filename, (const gchar *) file, (gssize) file_size, error);
  zqtx_free (file);
  gimp_progress_update (1.0);
  return ok;
}

/* ---- The entry ----------------------------------------------------------------- */

static void
run (const gchar *name, gint nparams, const GimpParam *param, gint *nreturn_vals,
     GimpParam **return_vals)
{
  /* Static because GIMP reads the values after run has returned. */
  static GimpParam values[2];
  GimpPDBStatusType status = GIMP_PDB_SUCCESS;
  GError *error = NULL;
  const GimpRunMode run_mode = (GimpRunMode) param[0].data.d_int32;

  /* Must come before load_image and save_image, which work on GEGL buffers. */
  gegl_init (NULL, NULL);
  *nreturn_vals = 1;
  *return_vals = values;
  values[0].type = GIMP_PDB_STATUS;

  if (strcmp (name, LOAD_PROC) == 0 && nparams >= 2) {
    gint32 image = load_image (param[1].data.d_string, run_mode == GIMP_RUN_INTERACTIVE, &error);
    if (image != -1) {
      *nreturn_vals = 2;
      values[1].type = GIMP_PDB_IMAGE;
      values[1].data.d_image = image;
    } else {
      status = GIMP_PDB_EXECUTION_ERROR;
    }
  } else if (strcmp (name, SAVE_PROC) == 0 && nparams >= 5) {
    gint32 image = param[1].data.d_int32, drawable = param[2].data.d_int32;
    /* gimp_export_image below may put a converted copy's ID into image. The original is kept for
       the profile and metadata. */
    const gint32 original_image = image;
    GimpExportReturn export = GIMP_EXPORT_IGNORE;
    /* gimp_get_data leaves vals as it is when nothing has been stored yet, so starting from the
       defaults covers the first export. */
    ExportValues vals = default_values;

    if (run_mode == GIMP_RUN_INTERACTIVE || run_mode == GIMP_RUN_WITH_LAST_VALS) {
      gimp_ui_init (PLUG_IN_BINARY, FALSE);
      export = gimp_export_image (&image, &drawable, "ZQTX",
                                  GIMP_EXPORT_CAN_HANDLE_RGB | GIMP_EXPORT_CAN_HANDLE_GRAY |
                                      GIMP_EXPORT_CAN_HANDLE_INDEXED | GIMP_EXPORT_CAN_HANDLE_ALPHA);
      if (export == GIMP_EXPORT_CANCEL) {
        /* Returns at once: on a cancel here there is no copy to delete. */
        values[0].data.d_status = GIMP_PDB_CANCEL;
        return;
      }
      gimp_get_data (SAVE_PROC, &vals);
      /* Stored settings that fail the check are replaced as a whole, not field by field. */
      if (!values_valid (&vals))
        vals = default_values;
      if (run_mode == GIMP_RUN_INTERACTIVE && !export_dialog (&vals))
        status = GIMP_PDB_CANCEL;
    } else if (nparams == 9 && (param[5].data.d_int32 != 0 || param[6].data.d_int32 != 0 ||
                                param[7].data.d_int32 != 0 || param[8].data.d_int32 != 0)) {
      vals.quality = param[5].data.d_int32;
      vals.chroma = param[6].data.d_int32;
      vals.keep_alpha = param[7].data.d_int32;
      vals.exact = param[8].data.d_int32;
      /* A script's bad value is refused instead of replaced: quality 101 ends in a calling error
         and no file is written. */
      if (!values_valid (&vals)) {
        g_set_error (&error, G_FILE_ERROR, G_FILE_ERROR_INVAL,
                     "ZQTX export: quality %d, chroma %d, keep-alpha %d, exact %d: quality is "
                     "0 to 100, chroma 0 to 2, the others 0 or 1",
                     vals.quality, vals.chroma, vals.keep_alpha, vals.exact);
        status = GIMP_PDB_CALLING_ERROR;
      }
    } else {
      /* gimp-file-save passes the first five arguments and zeros for the
       * others: those runs take the last export's settings, or the
       * defaults. */
      gimp_get_data (SAVE_PROC, &vals);
      if (!values_valid (&vals))
        vals = default_values;
    }

    if (status == GIMP_PDB_SUCCESS) {
      /* Settings are stored only after a successful export, so a cancelled or failed one leaves
         the previous ones in place. Scripted exports store theirs as well. */
      if (save_image (param[3].data.d_string, original_image, drawable, &vals, &error))
        gimp_set_data (SAVE_PROC, &vals, sizeof vals);
      else
        status = GIMP_PDB_EXECUTION_ERROR;
    }
    /* GIMP_EXPORT_EXPORT means GIMP made a copy, which this plug-in has to delete; that includes
       the paths where the dialog was cancelled or saving failed. With GIMP_EXPORT_IGNORE, image is
       the user's own and must stay. */
    if (export == GIMP_EXPORT_EXPORT)
      gimp_image_delete (image);
  } else {
    status = GIMP_PDB_CALLING_ERROR;
  }

  /* A cancelled dialog has no error, so it returns the status alone. error is not freed here
     because the returned string points at its message. */
  if (status != GIMP_PDB_SUCCESS && error != NULL) {
    *nreturn_vals = 2;
    values[1].type = GIMP_PDB_STRING;
    values[1].data.d_string = error->message;
  }
  values[0].data.d_status = status;
}
