/* zqtx: a lossy image codec. The public interface, in C (C99 and C++).
 *
 * Pixels are 8-bit R, G, B, A, four bytes per pixel. In the simple API rows
 * are top first and decoded pixels are tightly packed; the advanced calls
 * take any row distance, negative for rows stored bottom first.
 *
 * Every call reports failure as a status, never by printing, aborting or
 * exiting. Any number of threads may encode and decode at once, each with its
 * own buffers; results never depend on the thread count.
 *
 * Threads: a call runs on the calling thread and on the threads of one pool
 * the library keeps for the process, started as calls first ask for them,
 * at most one fewer than the processor has cores, and ended when the
 * program ends. Every call at once shares it: however many run, the
 * library's threads stay within the core count. A call's work is all done
 * when it returns. A process forked from one that used the pool runs its
 * calls on the calling thread alone.
 *
 *   uint8_t *file; size_t file_size;
 *   if (zqtx_encode_rgba(pixels, w, h, 4 * w, NULL, &file, &file_size) == ZQTX_OK) {
 *     ... write file_size bytes ...
 *     zqtx_free(file);
 *   }
 */
#ifndef ZQTX_ZQTX_H
#define ZQTX_ZQTX_H

#include <stddef.h>
#include <stdint.h>

/* The calls the library exports: on Windows the DLL's exports (a program
 * calls them through the import library, without dllimport), elsewhere the
 * names visible outside a library built with hidden visibility. */
#if defined(_WIN32) && defined(ZQTX_BUILDING_LIBRARY)
#  define ZQTX_EXPORT __declspec(dllexport)
#elif defined(__GNUC__) && !defined(_WIN32)
#  define ZQTX_EXPORT __attribute__((visibility("default")))
#else
#  define ZQTX_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define ZQTX_VERSION_MAJOR 1
#define ZQTX_VERSION_MINOR 0
#define ZQTX_VERSION_PATCH 0
#define ZQTX_VERSION \
  ((ZQTX_VERSION_MAJOR << 16) | (ZQTX_VERSION_MINOR << 8) | ZQTX_VERSION_PATCH)

/* The library's version, (major << 16) | (minor << 8) | patch: compare with
 * ZQTX_VERSION to see which header a program was built against. */
ZQTX_EXPORT uint32_t zqtx_version(void);

/* The layout of the structs in this header, (major << 8) | minor. A library
 * of the same major takes a program built against any header of that major:
 * every struct keeps its size and its fields' offsets, and a field added in a
 * later minor takes the place of reserved space, which an older library
 * fills with zeros (the structs it writes) or requires to be zero (the
 * options, which the init functions below fill). A different major is
 * refused by the init functions. */
#define ZQTX_ABI_VERSION 0x0100

typedef enum zqtx_status {
  ZQTX_OK = 0,
  ZQTX_ERROR_INVALID_ARGUMENT = 1, /* a null pointer, a zero size, a short stride, a bad option */
  ZQTX_ERROR_TOO_LARGE = 2,        /* beyond the format's size rule or the caller's max_pixels */
  ZQTX_ERROR_OUT_OF_MEMORY = 3,
  ZQTX_ERROR_NOT_ZQTX = 4,         /* the data does not start as a ZQTX file does */
  ZQTX_ERROR_UNSUPPORTED = 5,      /* a layout, encoding or colour space this library does not know */
  ZQTX_ERROR_TRUNCATED = 6,        /* the file ends before its end tag, or inside a chunk */
  ZQTX_ERROR_NO_DATA = 7,          /* the file holds no coded stream */
  ZQTX_ERROR_CORRUPT = 8,          /* the coded stream is damaged (a depth the coder cannot hold,
                                      coded data that ends early), or the file declares a
                                      picture of no pixels, which decoding refuses */
  ZQTX_ERROR_CHECKSUM = 9,         /* the file's or the stream's checksum does not match: the
                                      file is damaged */
  ZQTX_ERROR_METADATA = 10,        /* the metadata trailer is damaged and dropped; the picture
                                      itself is intact and decodes */
  ZQTX_ERROR_CANCELLED = 11        /* the progress callback asked the call to stop */
} zqtx_status;

/* A short English description of a status; never NULL, also for values that
 * are not statuses. */
ZQTX_EXPORT const char *zqtx_status_string(zqtx_status status);

/* ------------------------------------------------------------------------ */
/* Simple API                                                                */

/* A progress callback, in the encode and decode options: called on the
 * calling thread, never at once with itself, with the fraction of the call's
 * work done, from 0 up (never less than the call before) to 1 once the work
 * is done, and with the options' progress_user. A non-zero return asks the
 * call to stop: it returns ZQTX_ERROR_CANCELLED as soon as it can, having
 * freed what it allocated, with no result and nothing written to the
 * caller's buffer. A call that has begun to write the caller's pixels (the
 * last part of zqtx_decode_rgba_into) finishes, and the return of the call
 * with 1 is not looked at. */
typedef int (*zqtx_progress_fn)(double fraction, void *user);

typedef struct zqtx_encode_options {
  double quality;        /* 0..100, default 85; higher is finer (the scale of
                            libjpeg, libwebp and Pillow; `zqtx -q F` is quality
                            100 * F). Values below 1 are valid but very coarse:
                            0.85 here is not 85 */
  int downsample_chroma; /* 1: chroma planes at half size in both directions; 0: at
                            full size; -1 (default): automatic, halved up to quality
                            85 and full above (with exact = 1 always halved) */
  int keep_chroma;       /* default 1; 0 codes luma only, the picture decodes grey */
  int keep_alpha;        /* default 1; 0 codes no alpha, the picture decodes opaque */
  int exact;             /* 1: the format's reference encoding, every choice fixed by
                            the pixels and these settings (quantiser steps from the
                            picture's own coefficient statistics, plain rounding),
                            so that the bytes are the same wherever they are made;
                            0 (default): the library's own choices, smaller files at
                            equal fidelity, the same bytes on every platform too */
  int threads;           /* 0 (default): automatic, one per core (fewer for small
                            pictures); 1: the calling thread only; N: at most N,
                            the calling thread and free threads of the pool. The
                            bytes never depend on it */
  /* Metadata stored in the file's trailer (see zqtx_get_metadata), each
   * NULL and 0 by default (none). Each is at most ZQTX_METADATA_MAX bytes;
   * the library copies them and never reads them for the picture. */
  const uint8_t *icc;    /* an ICC colour profile */
  size_t icc_size;
  const uint8_t *exif;   /* EXIF from its TIFF header on ("II*\0" or "MM\0*"), without the
                            "Exif\0\0" that JPEG puts in front */
  size_t exif_size;
  const uint8_t *xmp;    /* an XMP packet (UTF-8 XML) */
  size_t xmp_size;
  zqtx_progress_fn progress; /* NULL (default), or told the fraction done (zqtx_progress_fn) */
  void *progress_user;   /* passed to progress as it is */
  int tune;              /* what the own choices (exact = 0) weigh, a zqtx_tune:
                            ZQTX_TUNE_PERCEPTUAL (0, default) or ZQTX_TUNE_PSNR;
                            any other value is INVALID_ARGUMENT; with exact = 1
                            it changes nothing */
  int reserved[15];      /* room to grow; zero, as the init function leaves it */
} zqtx_encode_options;

/* The encode options' tune. */
typedef enum zqtx_tune {
  ZQTX_TUNE_PERCEPTUAL = 0, /* each block's rate priced by how busy it is: smooth areas
                               keep their detail, texture (where the eye misses it)
                               spends less; smaller files at equal SSIM and
                               butteraugli distance */
  ZQTX_TUNE_PSNR = 1        /* every block priced alike, squared error alone: smaller
                               files at equal PSNR */
} zqtx_tune;

/* Fills the options with the defaults, reserved fields zero; call it through
 * the macro, which passes the header's ZQTX_ABI_VERSION. ZQTX_OK; or
 * ZQTX_ERROR_UNSUPPORTED, the options untouched, when the header's ABI major
 * is not the library's; ZQTX_ERROR_INVALID_ARGUMENT for NULL options. */
ZQTX_EXPORT zqtx_status zqtx_encode_options_init_version(zqtx_encode_options *options,
                                                         int abi_version);
#define zqtx_encode_options_init(options) \
  zqtx_encode_options_init_version((options), ZQTX_ABI_VERSION)

/* Encodes width x height pixels, rows top first, stride bytes apart (at
 * least 4 * width). NULL options mean the defaults. On success *out holds
 * *out_size bytes of a ZQTX file, to be released with zqtx_free; on failure
 * *out is NULL and *out_size 0. */
ZQTX_EXPORT zqtx_status zqtx_encode_rgba(const uint8_t *rgba, uint32_t width, uint32_t height,
                                         size_t stride, const zqtx_encode_options *options,
                                         uint8_t **out, size_t *out_size);

typedef struct zqtx_decode_options {
  uint64_t max_pixels; /* refuse larger pictures before allocating; 0 (default): the
                          format's own size rule alone */
  int threads;         /* 0 (default): automatic, one per core (fewer for small
                          pictures); 1: the calling thread only; N: at most N,
                          the calling thread and free threads of the pool. The
                          pixels never depend on it */
  zqtx_progress_fn progress; /* NULL (default), or told the fraction done (zqtx_progress_fn) */
  void *progress_user; /* passed to progress as it is */
  int empty_ok;        /* 1: a picture of no pixels (0 wide or high) decodes as one, as
                          `zqtx -d` does; 0 (default): it is refused, ZQTX_ERROR_CORRUPT
                          (a damaged size such as a height read as 0 looks so) */
  int reserved[15];    /* room to grow; zero, as the init function leaves it */
} zqtx_decode_options;

/* As zqtx_encode_options_init, for the decoder's options. */
ZQTX_EXPORT zqtx_status zqtx_decode_options_init_version(zqtx_decode_options *options,
                                                         int abi_version);
#define zqtx_decode_options_init(options) \
  zqtx_decode_options_init_version((options), ZQTX_ABI_VERSION)

/* Decodes a ZQTX file of size bytes. NULL options mean the defaults. On
 * success *rgba holds *width x *height pixels, tightly packed, top first, to
 * be released with zqtx_free; on failure *rgba is NULL and the sizes 0. */
ZQTX_EXPORT zqtx_status zqtx_decode_rgba(const uint8_t *data, size_t size,
                                         const zqtx_decode_options *options, uint8_t **rgba,
                                         uint32_t *width, uint32_t *height);

/* What a file's header says. The library writes the whole struct, reserved
 * space as zeros. */
typedef struct zqtx_info {
  uint32_t width, height;
  int has_chroma;         /* 0: luma only, the picture decodes grey */
  int has_alpha;          /* 0: no alpha plane, the picture decodes opaque */
  int downsampled_chroma; /* chroma planes at half size */
  int complete;           /* 1: the bytes given hold the whole file, up to its end tag */
  uint64_t coded_bytes;   /* length of the coded stream */
  uint64_t file_bytes;    /* complete: the file's length up to and including its first
                             end tag. Otherwise the least the whole file can be from
                             what was read: hold at least this many bytes, then ask
                             again (the number only grows, and is exact once complete) */
  int checksums;          /* complete: the checksums the file carries, ZQTX_CHECKSUM_STREAM
                             and ZQTX_CHECKSUM_FILE or'ed, which decoding checks; 0: none,
                             as in the files exact encoding writes, whose damage can
                             decode unseen */
  uint32_t reserved[21];  /* room to grow; written as zeros */
} zqtx_info;

#define ZQTX_CHECKSUM_STREAM 1 /* the coded stream's */
#define ZQTX_CHECKSUM_FILE 2   /* every byte before the end tag's: header and stream */

/* Reads a file's header: the tags up to the coded stream, whose length the
 * header gives, and the tags after it as far as the bytes given reach. The
 * stream itself is neither read nor checked (decoding does both), so the
 * first bytes of a file, as far as the start of its stream, are enough.
 * ZQTX_ERROR_TRUNCATED when the bytes end before the stream's length. */
ZQTX_EXPORT zqtx_status zqtx_get_info(const uint8_t *data, size_t size, zqtx_info *info);

/* Frees what zqtx_encode_rgba and zqtx_decode_rgba returned; NULL is allowed. */
ZQTX_EXPORT void zqtx_free(void *p);

/* 1 when a picture of width x height pixels obeys the format's size rule
 * (its planes, padded to whole blocks of 8 x 8, hold at most 2^30 - 1
 * samples each), else 0: what encoding and decoding refuse with
 * ZQTX_ERROR_TOO_LARGE before allocating, for a reader that wants to refuse
 * as early. */
ZQTX_EXPORT int zqtx_size_fits(uint32_t width, uint32_t height);

/* For readers of the container's tags (a file inspector): the bytes that
 * follow the four-byte tag at tag in a file (for "data" its length word, the
 * stream then following), or -1 for a tag the format does not define, which
 * a reader passes over by its own four bytes. */
ZQTX_EXPORT int zqtx_tag_payload(const uint8_t *tag);

/* The checksum of a coded stream of size bytes that a file's two checksum
 * tags carry (an Adler-32, RFC 1950); 1 for no bytes. */
ZQTX_EXPORT uint32_t zqtx_stream_checksum(const uint8_t *stream, size_t size);

/* ------------------------------------------------------------------------ */
/* Advanced API                                                              */

/* What failed: the status, and a message line for people (English, one line
 * without a newline, at most 255 bytes and a terminating zero, naming the
 * file as the call was told to and the values at fault). The library writes
 * the whole struct, reserved space as zeros; a call that succeeds leaves
 * status ZQTX_OK and an empty message. */
typedef struct zqtx_error {
  zqtx_status status;
  char message[256];
  uint32_t detail;       /* which fault, for a program that words its own line
                            (zqtx_detail); ZQTX_DETAIL_NONE when the message is all */
  uint32_t value[2];     /* the fault's numbers, as each detail says; zeros otherwise */
  uint32_t reserved[12]; /* room to grow; written as zeros */
} zqtx_error;

/* The faults in a file that zqtx_error names beside its message, with the
 * numbers it gives in value[0] and value[1]. */
typedef enum zqtx_detail {
  ZQTX_DETAIL_NONE = 0,
  ZQTX_DETAIL_MAGIC = 1,       /* not "ZQTX": [0] its first four bytes as a little-endian
                                  number, each missing byte counting -1 at its place */
  ZQTX_DETAIL_LAYOUT = 2,      /* the layout word is not "IMG ": [0] that word */
  ZQTX_DETAIL_ENCODING = 3,    /* an encoding this library does not know: [0] its tag */
  ZQTX_DETAIL_COLORSPACE = 4,  /* a colour space it does not know: [0] its tag */
  ZQTX_DETAIL_NO_END = 5,      /* the bytes end before the end tag */
  ZQTX_DETAIL_DATA_LENGTH = 6, /* the stream's length passes the end: [0] the length,
                                  [1] the bytes left after it (at most 2^32 - 1) */
  ZQTX_DETAIL_CHECKSUM = 7,    /* [0] the stream's checksum, [1] the one the file gives */
  ZQTX_DETAIL_NO_DATA = 8,     /* no coded stream */
  ZQTX_DETAIL_SIZE = 9,        /* beyond the size rule or max_pixels: [0] width, [1] height */
  ZQTX_DETAIL_DEPTH = 10,      /* a bit depth the coder cannot hold: [0] the depth, [1] its
                                  position (0..63 luma, 64..127 chroma) */
  ZQTX_DETAIL_STREAM_ENDS = 11, /* the coded stream ends early: [0] its length */
  ZQTX_DETAIL_FILE_CHECKSUM = 12 /* [0] the checksum of the bytes before the file's
                                    checksum tags, [1] the one the file gives */
} zqtx_detail;

/* What a call measured. The library writes the whole struct, reserved space
 * as zeros. Only the times depend on the thread count and the machine. */
typedef struct zqtx_stats {
  uint64_t coded_bytes;   /* encode: length of the coded stream; decode: the bytes the
                             decoder took from it, its look-ahead included */
  uint64_t file_bytes;    /* length of the whole file, up to its first end tag */
  double coder_seconds;   /* the entropy coder's own time: on one thread its processor
                             time; beside other threads the elapsed time of its work,
                             its waits left out */
  double elapsed_seconds; /* the whole call, by the wall clock */
  double cpu_seconds;     /* processor time of the call's own work: the calling thread's
                             and that of every thread that worked for it, summed (other
                             threads of the program are not counted) */
  int coder_done;         /* 1 once the coder's stage has run, also when a later stage
                             fails: coded_bytes and coder_seconds hold its results */
  float model_bits_per_pixel; /* the coder's decisions, each one modelled bit, over the
                             picture's pixels: every coefficient costs its position's
                             depth whatever its value, alpha four a sample; the coder's
                             time follows this, not the coded bytes (0 before coding) */
  uint32_t reserved[20];  /* room to grow; written as zeros */
} zqtx_stats;

/* zqtx_encode_rgba with any row distance. rgba is the start of the pixels in
 * memory, their lowest address, whatever the sign of stride; a negative
 * stride means the rows are stored bottom first, so the top row is the last
 * in memory. For h rows of 4 * w bytes stored bottom row first in buf:
 *
 *   zqtx_encode_rgba_ex(buf, w, h, -(ptrdiff_t)(4 * w), NULL, &file, &size, NULL, NULL);
 *
 * (buf, the bottom row's address, not buf + (h - 1) * 4 * w, the top row's).
 * Rows that do not fit the address space from rgba are INVALID_ARGUMENT.
 * stats and error may be NULL. */
ZQTX_EXPORT zqtx_status zqtx_encode_rgba_ex(const uint8_t *rgba, uint32_t width,
                                            uint32_t height, ptrdiff_t stride,
                                            const zqtx_encode_options *options, uint8_t **out,
                                            size_t *out_size, zqtx_stats *stats,
                                            zqtx_error *error);

/* The pixels of zqtx_encode_source, asked for a band at a time: writes rows
 * y to y + count - 1 of the picture (y counts from the top), each of width
 * pixels R, G, B, A, top first, into rgba, one row every stride bytes
 * (stride is at least 4 * width). The library asks for the bands it needs
 * when it needs them, in any order and some more than once: every answer
 * must hold the same pixels. It calls from the call's threads, never twice
 * at once, and not after the call returns. It cannot fail: a caller that
 * must stop sets a flag of its own and cancels through the progress
 * callback. */
typedef void (*zqtx_source_fn)(void *user, uint32_t y, uint32_t count, uint8_t *rgba,
                               size_t stride);

/* zqtx_encode_rgba_ex with the pixels asked of source (zqtx_source_fn, with
 * user passed as it is) instead of read from memory: the same bytes for the
 * same pixels and options, while the library holds only a few bands of them
 * at a time. A NULL source is INVALID_ARGUMENT (unless the picture has no
 * pixels); stats and error may be NULL. */
ZQTX_EXPORT zqtx_status zqtx_encode_source(zqtx_source_fn source, void *user, uint32_t width,
                                           uint32_t height, const zqtx_encode_options *options,
                                           uint8_t **out, size_t *out_size, zqtx_stats *stats,
                                           zqtx_error *error);

/* zqtx_get_info with a name for the file in error messages (NULL: "input"). */
ZQTX_EXPORT zqtx_status zqtx_get_info_ex(const uint8_t *data, size_t size, const char *name,
                                         zqtx_info *info, zqtx_error *error);

/* zqtx_decode_rgba with a name for the file in error messages (NULL:
 * "input"); stats and error may be NULL. The decoder holds its coefficients
 * a few block rows at a time, never whole, so the output coexists only with
 * the rebuilt planes. */
ZQTX_EXPORT zqtx_status zqtx_decode_rgba_ex(const uint8_t *data, size_t size,
                                            const zqtx_decode_options *options, uint8_t **rgba,
                                            uint32_t *width, uint32_t *height, const char *name,
                                            zqtx_stats *stats, zqtx_error *error);

/* Decodes into the caller's buffer of rgba_size bytes starting at rgba, rows
 * |stride| bytes apart (at least 4 * width); a negative stride stores the rows
 * bottom first, as above. Learn the size first with zqtx_get_info. name, if
 * not NULL, stands for the file in error messages. stats and error may be
 * NULL. Nothing is written to the buffer unless the whole stream decodes. */
ZQTX_EXPORT zqtx_status zqtx_decode_rgba_into(const uint8_t *data, size_t size,
                                              const zqtx_decode_options *options,
                                              uint8_t *rgba, size_t rgba_size, ptrdiff_t stride,
                                              const char *name, zqtx_stats *stats,
                                              zqtx_error *error);

/* The row callback of zqtx_decode_rgba_rows: a band of count rows of the
 * picture, rows y to y + count - 1 (y counts from the top), each 4 * width
 * bytes of RGBA, top first, stride bytes apart, at rgba. The bytes are
 * valid until the callback returns (copy what you keep). A non-zero return
 * cancels the decode: the call stops and returns ZQTX_ERROR_CANCELLED. */
typedef int (*zqtx_rows_fn)(void *user, uint32_t y, uint32_t count, const uint8_t *rgba,
                            size_t stride);

/* Decodes a ZQTX file as a stream of bands of rows: each band goes to the
 * callback as soon as its rows are final, every row exactly once, in the
 * order the file codes them: the BOTTOM band first, then up to the top
 * (each band's rows themselves top first), as in a bottom-up TGA. The pixels
 * are those of zqtx_decode_rgba, on every thread count. Learn the size
 * first with zqtx_get_info. The callback runs on one thread at a time, band
 * after band: on the calling thread with options->threads = 1, otherwise on
 * it or on one of the library's threads.
 *
 * Memory: the library never holds the RGBA picture, only a few bands of it
 * (one for each of the call's threads, at most four).
 * The file codes the planes one after another in one stream (luma, then the
 * chroma planes, then alpha), so a row is final only once the last plane
 * reaches it: the planes coded before the last are kept whole (one byte a
 * sample, a quarter of that for halved chroma), the last one as a window of
 * a few block rows. A grey picture without alpha is decoded in a window
 * alone, whatever its size.
 *
 * Integrity: whether the whole stream is intact is known only at its end,
 * after rows have been delivered. A return other than ZQTX_OK means the
 * rows delivered so far must be discarded (they may come from a damaged
 * stream), as a progressive PNG reader's are after an error; on ZQTX_OK
 * every row has been delivered. (A file's checksums, when it has them, are
 * checked before the first row.) The progress callback of the options is
 * told too, on the calling thread. name, stats and error may be NULL. */
ZQTX_EXPORT zqtx_status zqtx_decode_rgba_rows(const uint8_t *data, size_t size,
                                              const zqtx_decode_options *options,
                                              zqtx_rows_fn rows, void *user, const char *name,
                                              zqtx_stats *stats, zqtx_error *error);

/* ------------------------------------------------------------------------ */
/* Metadata                                                                  */

/* A file may carry a colour profile, EXIF and XMP in a trailer after its
 * end tags, where readers of the picture never look: a file with metadata
 * decodes to the same pixels as one without, in every reader. The trailer
 * has a CRC of its own; a damaged one is dropped whole, and the picture
 * still decodes. Kinds are four ASCII bytes read as a little-endian word. */
#define ZQTX_FOURCC(a, b, c, d)                                                   \
  ((uint32_t)(uint8_t)(a) | (uint32_t)(uint8_t)(b) << 8 | (uint32_t)(uint8_t)(c) << 16 | \
   (uint32_t)(uint8_t)(d) << 24)
#define ZQTX_METADATA_ICC ZQTX_FOURCC('I', 'C', 'C', ' ')  /* an ICC colour profile */
#define ZQTX_METADATA_EXIF ZQTX_FOURCC('E', 'X', 'I', 'F') /* EXIF, from its TIFF header on */
#define ZQTX_METADATA_XMP ZQTX_FOURCC('X', 'M', 'P', ' ')  /* an XMP packet */
#define ZQTX_METADATA_MAX ((size_t)16 << 20) /* the most bytes of one kind a file takes */

/* The metadata of one kind in a ZQTX file of size bytes. Reads the tags and
 * the trailer, never the coded stream (which is not checked either), so a
 * viewer can have the colour profile before it decodes. The trailer follows
 * the end tags: data must hold the whole file (zqtx_get_info's file_bytes
 * tells how far the tags reach; bytes that end before them give
 * ZQTX_ERROR_TRUNCATED, bytes that end inside the trailer a damaged one). On
 * success *chunk points into data (it
 * lives as long as data does) and *chunk_size is its length; a file without
 * that kind gives ZQTX_OK with *chunk NULL and *chunk_size 0. A damaged
 * trailer gives ZQTX_ERROR_METADATA, and NULL and 0: the picture is fine, its
 * metadata is lost. Data that is not a ZQTX file fails as zqtx_get_info does. */
ZQTX_EXPORT zqtx_status zqtx_get_metadata(const uint8_t *data, size_t size, uint32_t kind,
                                          const uint8_t **chunk, size_t *chunk_size);

/* The trailer's chunks one at a time, in file order, kinds this library does
 * not know included (a trailer holds at most 16 chunks and 64 MiB of them;
 * more is damage): index 0, 1, ... gives ZQTX_OK with each chunk's *kind,
 * *chunk and *chunk_size, until an index past the last gives ZQTX_OK with
 * *kind 0, *chunk NULL and *chunk_size 0. name, if not NULL, stands for the
 * file in error's message (which says what is wrong with a damaged trailer);
 * error may be NULL. Fails as zqtx_get_metadata does. */
ZQTX_EXPORT zqtx_status zqtx_get_metadata_chunk(const uint8_t *data, size_t size,
                                                const char *name, size_t index, uint32_t *kind,
                                                const uint8_t **chunk, size_t *chunk_size,
                                                zqtx_error *error);

#ifdef __cplusplus
}
#endif

#endif /* ZQTX_ZQTX_H */
