// dzqtx: decompresses ZQTX files into PNG, PAM, PPM, PGM or TGA pictures.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "imageio/file_out.h"
#include "imageio/picture.h"
#include "programs/common/batch.h"
#include "programs/common/cli.h"
#include "programs/common/files.h"
#include "programs/common/meta.h"
#include "zqtx/zqtx.h"

namespace {

void PrintHelp() {
  printf(
      "Usage: dzqtx [options] INPUT.zqtx -o OUTPUT\n"
      "       dzqtx [options] INPUT.zqtx... -o DIRECTORY\n"
      "\n"
      "Decompresses a ZQTX file into a PNG, PAM, PPM, PGM or TGA picture, the kind\n"
      "named by the output's extension or by --format. INPUT or OUTPUT '-' means\n"
      "standard input or output; writing to standard output needs --format. With\n"
      "-o DIRECTORY every INPUT becomes DIRECTORY/NAME.png (or the --format's\n"
      "extension), converted in parallel.\n"
      "\n"
      "PNG and PAM are RGB when the picture is opaque, with alpha otherwise, and\n"
      "grey for luma-only files; TGA is 24-bit when opaque, 32-bit otherwise, rows\n"
      "top first; PPM drops alpha; PGM keeps the luma.\n"
      "\n"
      "Options:\n"
      "  -o, --output PATH  the picture, '-' or a directory\n"
      "  --format F         png, pam, ppm, pgm or tga (default: from the output's\n"
      "                     extension; png into a directory)\n"
      "  --max-pixels N     refuse pictures of more than N pixels before decoding\n"
      "                     them (default %llu; 0: the codec's own limit, 2^30)\n"
      "  -n, --no-clobber   refuse an output that exists (status 1) instead of\n"
      "                     replacing it\n"
      "  -f, --force        write to standard output even when it is a terminal\n"
      "  -j, --threads N    threads to use; 0 means all cores (default 0, %d here)\n"
      "  -v, --verbose      print size and time of every file\n"
      "  --quiet            print errors only\n"
      "  -h, --help         print this text\n"
      "  --version          print the program's and the library's versions\n"
      "\n"
      "An output whose extension names another format than --format is refused.\n"
      "Short options may be bundled and take their values attached: -vj4.\n"
      "ZQTX files keep alpha at 16 levels.\n"
      "\n"
      "Exit status: 0 when every file was converted, 1 when any failed, 2 for a\n"
      "command-line error.\n",
      static_cast<unsigned long long>(kCliDefaultMaxPixels), Cli_AllCores());
}

struct Settings {
  zqtx_decode_options options;
  uint64_t max_pixels = kCliDefaultMaxPixels;
  ReadLimits limits;
  bool format_given = false;
  PictureFormat format = PictureFormat::kPNG;
  bool no_clobber = false;
  std::vector<FileId> inputs;
};

// The decoded rows, converted as they come into the samples the output
// file holds: neither the library nor the program holds the RGBA picture.
// Into a regular file of a format without compression (PAM, PPM, PGM,
// TGA), each band is written at its place in the file as it comes (from
// the bottom up), and the picture is never whole in memory. Otherwise the
// samples go into a buffer of the file's size, made when the first rows
// come (so a file refused before any costs nothing), then written. When the
// file has an alpha plane and the output's layout depends on whether any
// pixel is transparent (PNG, PAM, TGA), the rows are kept with alpha and
// the alpha dropped in place at the end if every pixel is opaque.
struct RowTarget {
  PictureLayout layout;
  bool alpha_pending = false;  // layout.has_alpha until the last row says otherwise
  uint32_t width = 0, height = 0;
  size_t room = 0;          // bytes before the samples: the header's
  std::unique_ptr<uint8_t[]> buf;
  FileOut *file = nullptr;  // when set, bands go straight to it through scratch
  std::vector<uint8_t> scratch;
  bool out_of_memory = false;

  int PixelBytes() const { return Picture_PixelBytes(layout); }
  uint8_t *Samples() const { return buf.get() + room; }

  static int Take(void *user, uint32_t y, uint32_t count, const uint8_t *rgba, size_t stride) {
    RowTarget *t = static_cast<RowTarget *>(user);
    size_t row = size_t(t->width) * size_t(t->PixelBytes());
    if (t->file) {
      // The library does not promise a band's height: a taller one grows
      // the room, and memory that runs out stops the decode.
      if (t->scratch.size() < row * count) {
        try {
          t->scratch.resize(row * count);
        } catch (const std::bad_alloc &) {
          t->out_of_memory = true;
          return 1;
        }
      }
      for (uint32_t r = 0; r < count; r++)
        Picture_ConvertPixels(t->layout, rgba + r * stride, t->width, &t->scratch[r * row]);
      FileOut_WriteAt(t->file, t->room + uint64_t(y) * row, t->scratch.data(), row * count);
      return 0;
    }
    if (!t->buf) {
      t->buf.reset(new (std::nothrow) uint8_t[t->room + row * t->height]);
      if (!t->buf) {
        t->out_of_memory = true;
        return 1;
      }
    }
    for (uint32_t r = 0; r < count; r++)
      Picture_ConvertPixels(t->layout, rgba + r * stride, t->width,
                            t->Samples() + size_t(y + r) * row);
    return 0;
  }

  // With alpha pending: when every alpha byte (each pixel's last) is 255,
  // the samples without it, in place; those are the layout's without alpha.
  void SettleAlpha(size_t pixels) {
    if (!alpha_pending) return;
    alpha_pending = false;
    size_t c = size_t(PixelBytes());
    uint8_t *p = Samples();
    for (size_t i = 0; i < pixels; i++)
      if (p[i * c + c - 1] != 255) return;
    for (size_t i = 0; i < pixels; i++)
      for (size_t k = 0; k + 1 < c; k++) p[i * (c - 1) + k] = p[i * c + k];
    layout.has_alpha = false;
  }
};

// What follows a written file: the warnings of its writer, and with -v its
// line.
bool Finish(const Cli &cli, const std::string &shown, const BatchJob &job, PictureFormat format,
            const zqtx_info &info, size_t out_size, const PictureMeta &meta,
            const std::vector<std::string> &dropped,
            std::chrono::steady_clock::time_point start) {
  for (const std::string &d : dropped) Cli_Note(cli, shown, "warning: " + d);
  if (cli.verbose) {
    char line[256];
    snprintf(line, sizeof line, "%u x %u -> %s (%s, %zu bytes), %.3f s", info.width, info.height,
             job.output == "-" ? "standard output" : job.output.c_str(),
             Picture_FormatExtension(format), out_size,
             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    Cli_Note(cli, shown, line);
    if (!meta.empty()) Cli_Note(cli, shown, "metadata written: " + Meta_Summary(meta));
  }
  return true;
}

bool DecodeFile(const Cli &cli, const Settings &s, const BatchJob &job, BatchCounts *counts) {
  auto start = std::chrono::steady_clock::now();
  std::string shown = Batch_Shown(job.input);
  if (!job.clash.empty()) {
    Cli_Error(cli, shown, job.output + " is written from " + job.clash + " already; skipped");
    return false;
  }
  PictureFormat format = s.format;
  if (!s.format_given && !Picture_FormatFromName(job.output, &format)) format = PictureFormat::kPNG;
  const std::string kExists = job.output + " exists; not replaced (--no-clobber)";
  if (s.no_clobber && Files_Exists(job.output)) {
    Cli_Error(cli, shown, kExists);
    return false;
  }
  std::vector<uint8_t> data;
  std::string error;
  // The output could not be made or written; with --no-clobber, a file that
  // took its name meanwhile is the reason given.
  auto output_failed = [&] {
    Cli_Error(cli, shown, s.no_clobber && Files_Exists(job.output) ? kExists : error);
    return false;
  };
  if (!Files_Read(job.input, &data, &error, s.limits)) {
    Cli_Error(cli, shown, error);
    return false;
  }
  counts->bytes_in = data.size();
  zqtx_info info;
  zqtx_status st = zqtx_get_info(data.data(), data.size(), &info);
  if (st != ZQTX_OK) {
    Cli_Error(cli, shown, zqtx_status_string(st));
    return false;
  }
  RowTarget target;
  target.width = info.width;
  target.height = info.height;
  target.layout.format = format;
  target.layout.grey = !info.has_chroma;
  // Whether the output has alpha waits for the last row, unless the file
  // has none or the format drops it.
  target.alpha_pending = info.has_alpha && format != PictureFormat::kPPM &&
                         format != PictureFormat::kPGM;
  target.layout.has_alpha = target.alpha_pending;
  for (bool alpha : {false, true}) {
    PictureLayout l = target.layout;
    l.has_alpha = alpha;
    target.room = std::max(target.room, Picture_Header(l, info.width, info.height).size());
  }
  // The output is opened first when it is a file: a failure from here on
  // leaves nothing behind.
  FileOut file;
  bool to_stdout = job.output == "-";
  if (!to_stdout && !Files_Open(job.output, s.inputs, &file, &error, s.no_clobber))
    return output_failed();
  if (!to_stdout && FileOut_Seekable(&file) && format != PictureFormat::kPNG &&
      !target.alpha_pending) {
    std::string header = Picture_Header(target.layout, info.width, info.height);
    FileOut_WriteAt(&file, 0, header.data(), header.size());
    target.room = header.size();
    target.file = &file;
    // Room for a band of 16 rows, as the library hands them over.
    target.scratch.resize(size_t(info.width) * size_t(target.PixelBytes()) * 16);
  }
  zqtx_error err;
  memset(&err, 0, sizeof err);
  st = zqtx_decode_rgba_rows(data.data(), data.size(), &s.options, RowTarget::Take, &target,
                             shown.c_str(), nullptr, &err);
  if (target.out_of_memory) {
    Cli_Error(cli, shown, "out of memory");
    return false;
  }
  if (st != ZQTX_OK) {
    Cli_Error(cli, shown, zqtx_status_string(st));
    return false;
  }
  PictureMeta meta;
  std::string damage;
  Meta_FromZqtx(data.data(), data.size(), shown, &meta, &damage);
  if (!damage.empty()) Cli_Note(cli, shown, "warning: " + damage);
  std::vector<uint8_t>().swap(data);
  // Decoded; without a checksum, damage would have gone unseen.
  if (info.complete && info.checksums == 0)
    Cli_Note(cli, shown, "note: no checksum (as in the files zqtx -c writes): damage to it can "
                         "decode unseen");
  size_t pixels = size_t(info.width) * info.height;
  if (format != PictureFormat::kPNG && !meta.empty()) {
    if (cli.verbose)
      Cli_Note(cli, shown, std::string(Picture_FormatExtension(format)) +
                               " cannot hold a colour profile, EXIF or XMP: " +
                               Meta_Summary(meta) + " left out (PNG keeps them)");
    meta = PictureMeta();
  }
  if (target.file) {
    size_t written = target.room + pixels * size_t(target.PixelBytes());
    if (!FileOut_Commit(&file)) return output_failed();
    counts->bytes_out = written;
    return Finish(cli, shown, job, format, info, written, meta, {}, start);
  }
  if (!target.buf) target.buf.reset(new uint8_t[target.room + 1]);  // a picture of no pixels
  target.SettleAlpha(pixels);
  std::vector<uint8_t> png;
  std::vector<std::string> dropped;
  const uint8_t *out = nullptr;
  size_t out_size = 0;
  if (format == PictureFormat::kPNG && !to_stdout) {
    // As libpng makes it: the PNG is never whole in memory.
    size_t written = 0;
    if (!Picture_WritePNGSamplesTo(target.layout, info.width, info.height, meta,
                                   target.Samples(), &file, &written, &error, &dropped)) {
      Cli_Error(cli, shown, error);
      return false;
    }
    target.buf.reset();
    if (!FileOut_Commit(&file)) return output_failed();
    counts->bytes_out = written;
    return Finish(cli, shown, job, format, info, written, meta, dropped, start);
  }
  if (format == PictureFormat::kPNG) {
    if (!Picture_WritePNGSamples(target.layout, info.width, info.height, meta, target.Samples(),
                                 &png, &error, &dropped)) {
      Cli_Error(cli, shown, error);
      return false;
    }
    target.buf.reset();
    out = png.data();
    out_size = png.size();
  } else {
    std::string header = Picture_Header(target.layout, info.width, info.height);
    uint8_t *at = target.Samples() - header.size();
    memcpy(at, header.data(), header.size());
    out = at;
    out_size = header.size() + pixels * size_t(target.PixelBytes());
  }
  // With --no-clobber the file takes its name only if nothing holds it, so
  // an output made while this file was decoded is kept.
  bool written = to_stdout ? Files_Write(job.output, out, out_size, s.inputs, &error)
                           : (FileOut_Write(&file, out, out_size), FileOut_Commit(&file));
  if (!written) return output_failed();
  counts->bytes_out = out_size;
  return Finish(cli, shown, job, format, info, out_size, meta, dropped, start);
}

// One job; memory that runs out anywhere in it fails that file alone.
bool DecodeOne(const Cli &cli, const Settings &s, const BatchJob &job, BatchCounts *counts) {
  try {
    return DecodeFile(cli, s, job, counts);
  } catch (const std::bad_alloc &) {
    Cli_Error(cli, Batch_Shown(job.input), "out of memory");
    return false;
  }
}

}  // namespace

int main(int argc, char **argv) {
  Cli_Args args(argc, argv, "oj", "hvnf", {"--output", "--format", "--threads", "--max-pixels"});
  argc = args.argc();
  argv = args.argv();
  Cli cli;
  cli.program = "dzqtx";
  Settings s;
  zqtx_decode_options_init(&s.options);
  int threads = 0;
  std::vector<std::string> inputs;
  std::string output;
  bool only_files = false, force = false;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    std::string value;
    bool missing = false;
    if (only_files || a[0] != '-' || !strcmp(a, "-")) {
      inputs.push_back(a);
    } else if (!strcmp(a, "--")) {
      only_files = true;
    } else if (!strcmp(a, "-h") || !strcmp(a, "--help")) {
      PrintHelp();
      return kStatusOk;
    } else if (!strcmp(a, "--version")) {
      Cli_PrintVersion(cli);
      return kStatusOk;
    } else if (Cli_TakeValue(argc, argv, &i, "-o", "--output", &value, &missing)) {
      if (missing) return Cli_UsageError(cli, "option '" + std::string(a) + "' needs a file name");
      if (!output.empty()) return Cli_UsageError(cli, "only one -o may be given");
      if (value.empty()) return Cli_UsageError(cli, "the output name is empty");
      output = value;
    } else if (Cli_TakeValue(argc, argv, &i, nullptr, "--format", &value, &missing)) {
      if (missing) return Cli_UsageError(cli, "option '--format' needs a value");
      if (!Picture_ParseFormat(value, &s.format))
        return Cli_UsageError(cli, "format '" + value + "' is not png, pam, ppm, pgm or tga");
      s.format_given = true;
    } else if (Cli_TakeValue(argc, argv, &i, nullptr, "--max-pixels", &value, &missing)) {
      if (missing) return Cli_UsageError(cli, "option '--max-pixels' needs a value");
      if (!Cli_ParseMaxPixels(value, &s.max_pixels))
        return Cli_UsageError(cli, "pixel count '" + value + "' is not a whole number");
    } else if (Cli_TakeValue(argc, argv, &i, "-j", "--threads", &value, &missing)) {
      if (missing) return Cli_UsageError(cli, "option '" + std::string(a) + "' needs a value");
      if (!Cli_ParseThreads(value, &threads))
        return Cli_UsageError(cli, "thread count '" + value + "' is not a number from 0 to 256");
    } else if (!strcmp(a, "-n") || !strcmp(a, "--no-clobber")) {
      s.no_clobber = true;
    } else if (!strcmp(a, "-f") || !strcmp(a, "--force")) {
      force = true;
    } else if (!strcmp(a, "-v") || !strcmp(a, "--verbose")) {
      cli.verbose = true;
    } else if (!strcmp(a, "--quiet")) {
      cli.quiet = true;
    } else {
      return Cli_UsageError(cli, "unknown option '" + std::string(a) + "'");
    }
  }
  if (cli.quiet) cli.verbose = false;
  s.options.max_pixels = Cli_MaxPixels(s.max_pixels);
  s.limits.max_bytes = kCliMaxZqtxBytes;
  s.limits.worth_reading = Cli_LooksLikeZqtx;
  std::vector<BatchJob> jobs;
  std::string error;
  if (!Batch_Plan(inputs, output, Picture_FormatExtension(s.format), &jobs, &error))
    return Cli_UsageError(cli, error);
  PictureFormat named;
  if (s.format_given && jobs.size() == 1 && jobs[0].output == output &&
      Picture_FormatFromName(output, &named) && named != s.format)
    return Cli_UsageError(cli, std::string("the output ") + output + " is named as " +
                                   Picture_FormatExtension(named) + " but --format is " +
                                   Picture_FormatExtension(s.format) +
                                   "; drop one or make them agree");
  if (!Cli_OutputAllowed(cli, output, force, "a picture")) return kStatusFailed;
  if (!s.format_given) {
    PictureFormat f;
    if (output == "-")
      return Cli_UsageError(cli, "writing to standard output needs --format");
    if (jobs.size() == 1 && jobs[0].output == output && !Picture_FormatFromName(output, &f))
      return Cli_UsageError(cli, "cannot tell the format from the name " + output +
                                     "; end it in .png, .pam, .ppm, .pgm or .tga, or give --format");
  }
  for (const std::string &in : inputs)
    s.inputs.push_back(in == "-" ? Files_IdOfStream(stdin) : Files_Id(in));

  // From here on a signal removes what is half written and ends the run.
  FileOut_CatchSignals(Cli_Silence);
  int workers = threads == 0 ? Cli_AllCores() : threads;
  s.options.threads = jobs.size() == 1 ? threads : 1;
  bool progress = jobs.size() > 1 && !cli.quiet && isatty(STDERR_FILENO);
  std::vector<size_t> order = Batch_OrderBySize(jobs, workers);
  size_t failed = Batch_Run(jobs.size(), workers, progress, [&](size_t i, BatchCounts *c) {
    return DecodeOne(cli, s, jobs[order[i]], c);
  });
  if (failed && jobs.size() > 1)
    Cli_Error(cli, "", std::to_string(failed) + " of " + std::to_string(jobs.size()) +
                           " files failed");
  return failed ? kStatusFailed : kStatusOk;
}
