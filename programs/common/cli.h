// What czqtx, dzqtx and zqtxinfo share on the command line: messages on
// standard error that name the program and the file, the usage-error and
// version lines, and the option values they all read.
#ifndef ZQTX_PROGRAMS_COMMON_CLI_H
#define ZQTX_PROGRAMS_COMMON_CLI_H

#include <cstdint>
#include <string>
#include <vector>

// Exit statuses.
constexpr int kStatusOk = 0;
constexpr int kStatusFailed = 1;  // a conversion (or, in zqtxinfo, a file) failed
constexpr int kStatusUsage = 2;   // the command line was wrong

struct Cli {
  std::string program;  // "czqtx", for the messages
  bool quiet = false;   // errors only
  bool verbose = false;
};

// "PROGRAM: FILE: MESSAGE" (or "PROGRAM: MESSAGE" when file is empty) on
// standard error. Safe from any thread; it clears a progress line first.
void Cli_Error(const Cli &cli, const std::string &file, const std::string &message);
// The same, unless quiet.
void Cli_Note(const Cli &cli, const std::string &file, const std::string &message);
// The text with every control character (a newline, an escape sequence
// from a file's contents or name) shown as \xNN, so that no message can
// forge a line or drive the terminal. The messages above pass through it.
std::string Cli_Printable(const std::string &text);
// Stops every message for good (the process is about to end): the line being
// printed is finished, no other begins.
void Cli_Silence();
// Prints "PROGRAM: MESSAGE" and a pointer to --help; returns kStatusUsage.
int Cli_UsageError(const Cli &cli, const std::string &message);
// "PROGRAM VERSION (zqtx library VERSION)" on standard output.
void Cli_PrintVersion(const Cli &cli);

// Progress line on standard error, drawn with a carriage return; the message
// functions above erase it before they print and the next draw restores it.
void Cli_DrawProgress(const std::string &line);
void Cli_EndProgress();

// The command line with short options as getopt takes them: "-q70" is
// "-q 70", "-ox.zqtx" is "-o x.zqtx", "-vq 70" is "-v -q 70". with_value
// lists the short letters that take a value, flags those that take none;
// long_with_value the long options whose value may be the next argument, so
// that a value such as "-x.png" is never taken apart. A bundle that meets a
// letter of neither list keeps the rest as one argument ("-vz" is "-v -z"),
// for the caller to refuse by that name. "-", "--" and everything after "--"
// stay as they are.
class Cli_Args {
 public:
  Cli_Args(int argc, char **argv, const char *with_value, const char *flags,
           const std::vector<std::string> &long_with_value);
  int argc() const { return int(ptrs_.size()) - 1; }
  char **argv() { return ptrs_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<char *> ptrs_;  // into args_, ending in a null pointer
};

// Matches argv[*i] against "-s VALUE", "--long VALUE" and "--long=VALUE".
// Returns false when it is neither option. On a match, *value holds the value
// and *i points at the last argument used; *missing is set when no value follows.
bool Cli_TakeValue(int argc, char **argv, int *i, const char *short_name,
                   const char *long_name, std::string *value, bool *missing);

// Quality 0..100, decimals allowed; false for anything else (text, NaN, out of range).
bool Cli_ParseQuality(const std::string &text, double *quality);
// A quality strictly between 0 and 1: valid, but most likely meant on a 0..1
// scale; the programs warn about it.
bool Cli_QualityLooksLikeFraction(double quality);
// --max-pixels: the largest picture czqtx and dzqtx take unless told
// otherwise (16384 x 16384), so that a small file declaring a huge picture
// is refused before anything of its size is allocated; 0 leaves the codec's
// own rule alone.
constexpr uint64_t kCliDefaultMaxPixels = uint64_t(1) << 28;
constexpr uint64_t kCliCodecMaxPixels = uint64_t(1) << 30;
// A whole number of pixels (0 allowed); false for anything else.
bool Cli_ParseMaxPixels(const std::string &text, uint64_t *pixels);
// The limit in force: the given one, the codec's for 0 or beyond it.
inline uint64_t Cli_MaxPixels(uint64_t given) {
  return given == 0 || given > kCliCodecMaxPixels ? kCliCodecMaxPixels : given;
}

// The longest input a ZQTX file can be: a stream of at most 2^31 - 1 bytes,
// its header and tags, and room for what follows the end tags.
constexpr uint64_t kCliMaxZqtxBytes = (uint64_t(1) << 31) + (uint64_t(64) << 20);
// True when the first bytes may start a ZQTX file (its magic, or fewer bytes
// than that), for ReadLimits::worth_reading.
bool Cli_LooksLikeZqtx(const uint8_t *data, size_t size);

// Thread count 0..256, 0 meaning all cores; false for anything else.
bool Cli_ParseThreads(const std::string &text, int *threads);

// Refuses binary output to a terminal, as gzip does: when output is "-",
// standard output is a terminal and force is not set, prints why and
// returns false. what names the data ("ZQTX data", "a picture").
bool Cli_OutputAllowed(const Cli &cli, const std::string &output, bool force, const char *what);

// Number of processors to use for "all cores".
int Cli_AllCores();

#endif
