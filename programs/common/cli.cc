/*
 * Writes the programs' messages and one progress line to standard error, and turns argument text
 * into checked values. Messages and progress calls take one mutex, which also guards the flag that
 * says whether a progress line stands there, so a message can erase that line first. Cli_Args
 * splits the command line into single arguments, and Cli_TakeValue then matches them one at a
 * time. The number parsers store a result only when the whole text is valid.
 */
#include "programs/common/cli.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "zqtx/zqtx.h"

namespace {

std::mutex g_stderr_mutex;
bool g_progress_shown = false;  // a progress line stands on standard error, no newline after it

// The caller holds g_stderr_mutex; locking it here again would deadlock, as it is not recursive.
void EraseProgressLocked() {
  if (g_progress_shown) {
    // Back to the first column, then erase to the end of the line, so that a message shorter than
    // the progress line does not end in its remains.
    fputs("\r\033[K", stderr);
    g_progress_shown = false;
  }
}

// The file and the message are shown escaped; the tail (a line of the
// program's own) as it is.
void Print(const Cli &cli, const std::string &file, const std::string &message,
           const std::string &tail = "") {
  std::lock_guard<std::mutex> lock(g_stderr_mutex);
  EraseProgressLocked();
  std::string line = cli.program + ": ";
  if (!file.empty()) line += Cli_Printable(file) + ": ";
  // The tail is added after the escaping, which would turn its newline into \x0A.
  line += Cli_Printable(message) + tail + "\n";
  fputs(line.c_str(), stderr);
  fflush(stderr);
}

}  // namespace

std::string Cli_Printable(const std::string &text) {
  std::string o;
  for (unsigned char c : text) {
    // The bytes are compared as unsigned, so those of UTF-8 text (0x80 and up) pass unchanged.
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02X", c);
      o += buf;
    } else {
      o += char(c);
    }
  }
  return o;
}

// The mutex is never unlocked: other threads block at their next message or progress line. The
// calling thread must not use these functions afterwards either.
void Cli_Silence() { g_stderr_mutex.lock(); }

void Cli_Error(const Cli &cli, const std::string &file, const std::string &message) {
  Print(cli, file, message);
}

void Cli_Note(const Cli &cli, const std::string &file, const std::string &message) {
  if (!cli.quiet) Print(cli, file, message);
}

int Cli_UsageError(const Cli &cli, const std::string &message) {
  Print(cli, "", message, "\nTry '" + cli.program + " --help' for more information.");
  return kStatusUsage;
}

void Cli_PrintVersion(const Cli &cli) {
  // The minor and patch numbers take eight bits each, the major the bits above: 0x010203 prints as
  // 1.2.3.
  uint32_t v = zqtx_version();
  // The program is as new as the header it was built with.
  printf("%s %d.%d.%d (zqtx library %u.%u.%u)\n", cli.program.c_str(), ZQTX_VERSION_MAJOR,
         ZQTX_VERSION_MINOR, ZQTX_VERSION_PATCH, unsigned(v >> 16), unsigned((v >> 8) & 0xFF),
         unsigned(v & 0xFF));
}

void Cli_DrawProgress(const std::string &line) {
  std::lock_guard<std::mutex> lock(g_stderr_mutex);
  fputs(("\r" + line + "\033[K").c_str(), stderr);
  fflush(stderr);
  g_progress_shown = true;
}

// Leaves the last progress line on the screen and moves below it; does nothing when a message has
// already erased it.
void Cli_EndProgress() {
  std::lock_guard<std::mutex> lock(g_stderr_mutex);
  if (g_progress_shown) {
    fputs("\n", stderr);
    g_progress_shown = false;
  }
}

bool Cli_OutputAllowed(const Cli &cli, const std::string &output, bool force, const char *what) {
  if (output != "-" || force || !isatty(STDOUT_FILENO)) return true;
  Cli_Error(cli, "", std::string("not writing ") + what +
                         " to a terminal; redirect standard output, or use -f to force it");
  return false;
}

Cli_Args::Cli_Args(int argc, char **argv, const char *with_value, const char *flags,
                   const std::vector<std::string> &long_with_value) {
  bool only_files = false;
  for (int i = 0; i < argc; i++) {
    std::string a = argv[i];
    // The program's name, the empty argument and "-" pass through here untouched.
    if (i == 0 || only_files || a.size() < 2 || a[0] != '-') {
      args_.push_back(a);
      continue;
    }
    if (a == "--") {
      only_files = true;
      args_.push_back(a);
      continue;
    }
    if (a[1] == '-') {
      args_.push_back(a);
      for (const std::string &l : long_with_value)
        if (a == l && i + 1 < argc) args_.push_back(argv[++i]);
      continue;
    }
    // A bundle of short options.
    for (size_t k = 1; k < a.size(); k++) {
      char c = a[k];
      if (strchr(with_value, c)) {
        args_.push_back(std::string("-") + c);
        // The rest of the bundle is the value, so "-vq70" gives "-v", "-q", "70". With nothing
        // left, the next argument is taken whole, even one that begins with "-".
        if (k + 1 < a.size()) args_.push_back(a.substr(k + 1));
        else if (i + 1 < argc) args_.push_back(argv[++i]);
        break;
      }
      if (!strchr(flags, c)) {
        args_.push_back("-" + a.substr(k));
        break;
      }
      args_.push_back(std::string("-") + c);
    }
  }
  // Pointers are taken only once args_ is complete, since a growing vector moves its strings and
  // would leave them dangling.
  for (std::string &s : args_) ptrs_.push_back(&s[0]);
  ptrs_.push_back(nullptr);
}

bool Cli_TakeValue(int argc, char **argv, int *i, const char *short_name,
                   const char *long_name, std::string *value, bool *missing) {
  const char *a = argv[*i];
  *missing = false;
  size_t long_len = long_name ? strlen(long_name) : 0;
  // The "=" must follow the name directly, so a longer option that begins alike does not match.
  // "--long=" gives an empty value, which does not count as missing.
  if (long_name && !strncmp(a, long_name, long_len) && a[long_len] == '=') {
    *value = a + long_len + 1;
    return true;
  }
  if ((short_name && !strcmp(a, short_name)) || (long_name && !strcmp(a, long_name))) {
    if (*i + 1 >= argc) {
      *missing = true;
      return true;
    }
    *value = argv[++*i];
    return true;
  }
  return false;
}

bool Cli_ParseQuality(const std::string &text, double *quality) {
  // strtod would skip leading white space, so it is refused beforehand.
  if (text.empty() || isspace(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char *end = nullptr;
  double q = strtod(text.c_str(), &end);
  // *end catches text after the number, or no number at all; errno catches overflow; isfinite
  // refuses "inf" and "nan", which strtod accepts.
  if (*end != 0 || errno != 0 || !std::isfinite(q) || q < 0 || q > 100) return false;
  *quality = q;
  return true;
}

bool Cli_QualityLooksLikeFraction(double quality) { return quality > 0 && quality < 1; }

bool Cli_ParseMaxPixels(const std::string &text, uint64_t *pixels) {
  // Fifteen digits stay below 10^15, so v cannot overflow.
  if (text.empty() || text.size() > 15) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  *pixels = v;
  return true;
}

bool Cli_LooksLikeZqtx(const uint8_t *data, size_t size) {
  // The size test comes first, so memcmp never reads past a short input.
  return size < 4 || !memcmp(data, "ZQTX", 4);
}

bool Cli_ParseThreads(const std::string &text, int *threads) {
  if (text.empty() || text.size() > 4) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > 256) return false;
  *threads = v;
  return true;
}

int Cli_AllCores() {
  // The library returns 0 when it cannot tell the number.
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : int(n);
}
