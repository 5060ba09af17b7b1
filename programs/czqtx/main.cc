// czqtx: compresses PNG, JPEG, PNM and TGA pictures into ZQTX files.
#include <unistd.h>

#include <chrono>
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

// Turns a command line into a batch of picture-to-ZQTX conversions. main fills one Settings, plans
// a job for the inputs and lets Batch_Run call EncodeOne for them, possibly from several threads.
// EncodeOne turns exhausted memory into a failed job around EncodeFile, which reads, decodes,
// turns, encodes and writes a single picture. The Settings are shared by the jobs and read only
// once the batch starts, so whatever a picture needs changed goes into a local copy. A job tells
// its outcome by its return value, and the number of failures becomes the exit status.
void PrintHelp() {
  // The text holds two conversions, %llu and then %d, filled by the two arguments at the end in
  // that order; a percent sign added to the text must be doubled.
  printf(
      "Usage: czqtx [options] INPUT -o OUTPUT.zqtx\n"
      "       czqtx [options] INPUT... -o DIRECTORY\n"
      "\n"
      "Compresses a PNG, JPEG, PNM (P5, P6, P7) or TGA picture into a ZQTX file.\n"
      "The kind of input is told by its content. INPUT or OUTPUT '-' means standard\n"
      "input or output. With -o DIRECTORY every INPUT becomes DIRECTORY/NAME.zqtx,\n"
      "converted in parallel.\n"
      "\n"
      "Options:\n"
      "  -o, --output PATH  the ZQTX file, '-' or a directory\n"
      "  -q, --quality N    quality from 0 to 100, higher is finer (default 85); a\n"
      "                     fraction below 1 is accepted with a warning\n"
      "  --subsample        halve the chroma planes in both directions\n"
      "  --no-subsample     keep the chroma planes at full size (default: halved up\n"
      "                     to quality 85, full above; with --exact halved)\n"
      "  --grey             code luma only: the picture decodes grey (grey\n"
      "                     inputs are coded so anyway, unless --exact)\n"
      "  --no-alpha         code no alpha: the picture decodes opaque\n"
      "  --keep-orientation store the pixels as they are, with the EXIF orientation\n"
      "                     unchanged (default: turned upright, orientation 1)\n"
      "  --strip            store no colour profile, EXIF or XMP (default: those of\n"
      "                     a PNG or JPEG input are kept); the pixels are still\n"
      "                     turned upright\n"
      "  --tune WHAT        what the encoder weighs: 'perceptual' (default) keeps\n"
      "                     smooth areas finer and texture coarser, for smaller\n"
      "                     files at equal SSIM and butteraugli; 'psnr' squared\n"
      "                     error alone (no effect with --exact)\n"
      "  --exact            write the bytes 'zqtx -c' writes for the same pixels\n"
      "                     and settings\n"
      "  --max-pixels N     refuse pictures of more than N pixels before reading\n"
      "                     them (default %llu; 0: the codec's own limit, 2^30)\n"
      "  -n, --no-clobber   refuse an output that exists (status 1) instead of\n"
      "                     replacing it\n"
      "  -f, --force        write to standard output even when it is a terminal\n"
      "  -j, --threads N    threads to use; 0 means all cores (default 0, %d here)\n"
      "  -v, --verbose      print size, bits per pixel, model bits per pixel and time of every\n"
      "                     file\n"
      "  --quiet            print errors only\n"
      "  -h, --help         print this text\n"
      "  --version          print the program's and the library's versions\n"
      "\n"
      "Short options may be bundled and take their values attached: -vq70.\n"
      "Alpha is kept at 16 levels.\n"
      "\n"
      "Exit status: 0 when every file was converted, 1 when any failed, 2 for a\n"
      "command-line error.\n",
      static_cast<unsigned long long>(kCliDefaultMaxPixels), Cli_AllCores());
}

// Passed to the jobs by const reference. The codec options have no initial values here, so main
// must run zqtx_encode_options_init before an option is stored in them.
struct Settings {
  zqtx_encode_options options;
  uint64_t max_pixels = kCliDefaultMaxPixels;
  // Filled after the whole command line is read, since the byte limit follows from max_pixels.
  ReadLimits limits;
  bool no_clobber = false;
  std::vector<FileId> inputs;  // every input of the run, never to be replaced
  bool keep_orientation = false;
  bool strip = false;
};

// Compares red, green and blue of each pixel, skips alpha, and stops at the first coloured pixel,
// so only a grey picture costs a full pass. A picture of no pixels counts as grey.
bool AllGrey(const Picture &pic) {
  const uint8_t *p = pic.rgba.data();
  // The width is widened to size_t before the product, which keeps a 64-bit build from wrapping at
  // 32 bits.
  for (size_t i = 0, n = size_t(pic.width) * pic.height; i < n; i++, p += 4)
    if (p[0] != p[1] || p[1] != p[2]) return false;
  return true;
}

// The steady clock does not jump when the system time is set, so the difference is real elapsed
// time.
double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every early return reports its reason through Cli_Error first, because the caller learns only
// that the job failed. The counts are filled along the way: bytes_in once the input is read,
// bytes_out only after the output is written.
bool EncodeFile(const Cli &cli, const Settings &s, const BatchJob &job, BatchCounts *counts) {
  auto start = std::chrono::steady_clock::now();
  std::string shown = Batch_Shown(job.input);
  // Two inputs can lead to one output: a/x.png and b/x.jpg with -o out both name out/x.zqtx. The
  // job marked with a clash gives up before it reads anything.
  if (!job.clash.empty()) {
    Cli_Error(cli, shown, job.output + " is written from " + job.clash + " already; skipped");
    return false;
  }
  const std::string kExists = job.output + " exists; not replaced (--no-clobber)";
  // An early look that saves reading and coding a picture whose output is already there. It does
  // not settle the matter, as a file can still appear before the write below.
  if (s.no_clobber && Files_Exists(job.output)) {
    Cli_Error(cli, shown, kExists);
    return false;
  }
  std::vector<uint8_t> data;
  std::string error;
  if (!Files_Read(job.input, &data, &error, s.limits)) {
    Cli_Error(cli, shown, error);
    return false;
  }
  counts->bytes_in = data.size();
  Picture pic;
  if (!Picture_Read(data.data(), data.size(), &pic, &error, Cli_MaxPixels(s.max_pixels))) {
    Cli_Error(cli, shown, error);
    return false;
  }
  // Stops an empty picture before the encoder and names both sides, since either one may be the
  // zero.
  if (pic.width == 0 || pic.height == 0) {
    Cli_Error(cli, shown, "the picture has no pixels (" + std::to_string(pic.width) + " x " +
                              std::to_string(pic.height) + ")");
    return false;
  }
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  // The compressed input is thus not held while the picture is coded.
  std::vector<uint8_t>().swap(data);
  if (!pic.warning.empty()) Cli_Note(cli, shown, "warning: " + pic.warning);
  // The orientation is the pixels' business, so --strip turns them upright too.
  int turned = Meta_Prepare(&pic, s.keep_orientation, &pic.meta.dropped);
  // Must follow Meta_Prepare, which needs the orientation in order to turn the pixels. Replacing
  // the whole structure also empties the list of dropped items, so the loop below has no warnings
  // to give about metadata the user chose to discard.
  if (s.strip) pic.meta = PictureMeta();
  for (const std::string &d : pic.meta.dropped) Cli_Note(cli, shown, "warning: " + d);

  uint8_t *file = nullptr;
  size_t file_size = 0;
  // Not initialised here; it is read only after the encoder has returned ZQTX_OK.
  zqtx_stats stats;
  zqtx_error err;
  memset(&err, 0, sizeof err);
  // A grey source (by its format, or a palette or RGB file whose every pixel
  // is grey) needs no chroma planes, and its file then decodes grey again;
  // --exact keeps to what zqtx -c would code for the same pixels.
  zqtx_encode_options options = s.options;
  // Changes this job's copy alone, so one grey picture in a batch leaves the others their chroma.
  // When pic.grey is already set, the pixel scan is skipped.
  if (!options.exact && (pic.grey || AllGrey(pic))) options.keep_chroma = 0;
  // Also works on the copy, as the metadata differs from picture to picture.
  Meta_SetOptions(pic.meta, &options);
  // The stride is in bytes, four for each RGBA pixel without padding: 100 pixels make 400.
  zqtx_status st = zqtx_encode_rgba_ex(pic.rgba.data(), pic.width, pic.height,
                                       ptrdiff_t(pic.width) * 4, &options, &file,
                                       &file_size, &stats, &err);
  if (st != ZQTX_OK) {
    Cli_Error(cli, shown, std::string("cannot compress: ") + zqtx_status_string(st));
    return false;
  }
  std::vector<uint8_t> out(file, file + file_size);
  // The bytes now live in the vector, so the library's buffer can go before the write starts. It
  // came from the library and goes back through zqtx_free.
  zqtx_free(file);
  // With --no-clobber the file takes its name only if nothing holds it, so
  // an output made while this file was coded is kept.
  if (!Files_Write(job.output, out, s.inputs, &error, s.no_clobber)) {
    // With --no-clobber, an output that exists by now explains the failure better than the
    // writer's own message.
    Cli_Error(cli, shown, s.no_clobber && Files_Exists(job.output) ? kExists : error);
    return false;
  }
  counts->bytes_out = out.size();
  if (cli.verbose) {
    char line[256];
    double pixels = double(pic.width) * double(pic.height);
    // Bits per pixel come from the whole file, metadata included: 2500 bytes for 100 x 100 pixels
    // give 8 * 2500 / 10000 = 2.000. A very long output path cuts the line at 255 characters
    // instead of overrunning the buffer.
    snprintf(line, sizeof line,
             "%u x %u -> %s: %zu bytes, %.3f bits per pixel, %.3f model bits per pixel, %.3f s",
             pic.width, pic.height, job.output == "-" ? "standard output" : job.output.c_str(),
             out.size(), pixels > 0 ? 8.0 * double(out.size()) / pixels : 0.0,
             double(stats.model_bits_per_pixel), Since(start));
    Cli_Note(cli, shown, line);
    std::string meta = "metadata: " + Meta_Summary(pic.meta);
    // Orientation 1 is upright already, so only another value is worth a remark.
    if (turned != 1) meta += "; turned upright from EXIF orientation " + std::to_string(turned);
    Cli_Note(cli, shown, meta);
  }
  return true;
}

// One job; memory that runs out anywhere in it fails that file alone.
bool EncodeOne(const Cli &cli, const Settings &s, const BatchJob &job, BatchCounts *counts) {
  try {
    return EncodeFile(cli, s, job, counts);
  } catch (const std::bad_alloc &) {
    // The name is made anew because the one in EncodeFile is gone; the picture and buffers held
    // there were released before this message is built.
    Cli_Error(cli, Batch_Shown(job.input), "out of memory");
    return false;
  }
}

}  // namespace

int main(int argc, char **argv) {
  // Letters in the first string take a value, those in the second do not, and the list holds the
  // long options with a value. A new option has to be entered here as well as in the loop below.
  Cli_Args args(argc, argv, "oqj", "hvnf", {"--output", "--quality", "--threads", "--max-pixels", "--tune"});
  argc = args.argc();
  argv = args.argv();
  Cli cli;
  cli.program = "czqtx";
  Settings s;
  zqtx_encode_options_init(&s.options);
  int threads = 0;
  std::vector<std::string> inputs;
  std::string output;
  bool only_files = false, force = false;
  std::string quality_warning;  // the -q text, when it looks like a fraction of one
  // Options act in the order given, so a later one overrides an earlier one, except -o, which may
  // come once. Help and version return at once, before later arguments are looked at.
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    std::string value;
    bool missing = false;
    // A lone '-' is an input, standard input, and after '--' even a name such as -x.png is one.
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
      // An empty string stands for "no -o yet" in the check above, so it cannot be accepted as a
      // name.
      if (value.empty()) return Cli_UsageError(cli, "the output name is empty");
      output = value;
    } else if (Cli_TakeValue(argc, argv, &i, "-q", "--quality", &value, &missing)) {
      if (missing) return Cli_UsageError(cli, "option '" + std::string(a) + "' needs a value");
      if (!Cli_ParseQuality(value, &s.options.quality))
        return Cli_UsageError(cli, "quality '" + value + "' is not a number from 0 to 100");
      if (Cli_QualityLooksLikeFraction(s.options.quality)) quality_warning = value;
    } else if (Cli_TakeValue(argc, argv, &i, nullptr, "--max-pixels", &value, &missing)) {
      if (missing) return Cli_UsageError(cli, "option '--max-pixels' needs a value");
      if (!Cli_ParseMaxPixels(value, &s.max_pixels))
        return Cli_UsageError(cli, "pixel count '" + value + "' is not a whole number");
    } else if (Cli_TakeValue(argc, argv, &i, "-j", "--threads", &value, &missing)) {
      if (missing) return Cli_UsageError(cli, "option '" + std::string(a) + "' needs a value");
      if (!Cli_ParseThreads(value, &threads))
        return Cli_UsageError(cli, "thread count '" + value + "' is not a number from 0 to 256");
    } else if (Cli_TakeValue(argc, argv, &i, nullptr, "--tune", &value, &missing)) {
      if (missing) return Cli_UsageError(cli, "option '--tune' needs a value");
      if (value == "perceptual") s.options.tune = ZQTX_TUNE_PERCEPTUAL;
      else if (value == "psnr") s.options.tune = ZQTX_TUNE_PSNR;
      else return Cli_UsageError(cli, "tune '" + value + "' is neither 'perceptual' nor 'psnr'");
    } else if (!strcmp(a, "--subsample")) {
      s.options.downsample_chroma = 1;
    } else if (!strcmp(a, "--no-subsample")) {
      s.options.downsample_chroma = 0;
    } else if (!strcmp(a, "--grey") || !strcmp(a, "--gray")) {
      s.options.keep_chroma = 0;
    } else if (!strcmp(a, "--no-alpha")) {
      s.options.keep_alpha = 0;
    } else if (!strcmp(a, "--keep-orientation")) {
      s.keep_orientation = true;
    } else if (!strcmp(a, "--strip")) {
      s.strip = true;
    } else if (!strcmp(a, "--exact")) {
      s.options.exact = 1;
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
  // Applied after the loop so that --quiet wins whichever of the two comes first.
  if (cli.quiet) cli.verbose = false;
  if (!quality_warning.empty())
    Cli_Note(cli, "", "quality " + quality_warning + " is on the 0\u2013100 scale: very low");
  // The largest input is a raw picture at 8 bytes a pixel, with room for
  // its header and metadata; the first bytes must be a picture's.
  s.limits.max_bytes = Cli_MaxPixels(s.max_pixels) * 8 + (uint64_t(64) << 20);
  // An empty input passes this test, so its error is left to the steps after the read.
  s.limits.worth_reading = [](const uint8_t *d, size_t n) {
    return n == 0 || Picture_Sniff(d, n) != PictureKind::kUnknown;
  };
  std::vector<BatchJob> jobs;
  std::string error;
  // Needs every input and the output name, hence after the loop. A bad combination ends as a
  // command-line error before any picture is converted.
  if (!Batch_Plan(inputs, output, "zqtx", &jobs, &error)) return Cli_UsageError(cli, error);
  if (!Cli_OutputAllowed(cli, output, force, "ZQTX data")) return kStatusFailed;
  // Collected for the whole run before the first job starts, because one job's output could be a
  // file that another job has yet to read.
  for (const std::string &in : inputs)
    s.inputs.push_back(in == "-" ? Files_IdOfStream(stdin) : Files_Id(in));

  // From here on a signal removes what is half written and ends the run.
  FileOut_CatchSignals(Cli_Silence);
  // This is how many jobs may run side by side, apart from the threads inside the encoder set
  // next. With -j 4, ten files run up to four at a time with one thread each, while a single file
  // gets all four.
  int workers = threads == 0 ? Cli_AllCores() : threads;
  // One file takes every thread; many files take one each, in parallel.
  s.options.threads = jobs.size() == 1 ? threads : 1;
  // Progress is shown only on a terminal, which keeps it out of logs and pipes.
  bool progress = jobs.size() > 1 && !cli.quiet && isatty(STDERR_FILENO);
  std::vector<size_t> order = Batch_OrderBySize(jobs, workers);
  // The index i is a place in the order by size, not in the job list, so it has to go through
  // order.
  size_t failed = Batch_Run(jobs.size(), workers, progress, [&](size_t i, BatchCounts *c) {
    return EncodeOne(cli, s, jobs[order[i]], c);
  });
  // A single file has already reported its own error, so the total is given only for a batch.
  if (failed && jobs.size() > 1)
    Cli_Error(cli, "", std::to_string(failed) + " of " + std::to_string(jobs.size()) +
                           " files failed");
  return failed ? kStatusFailed : kStatusOk;
}
