// zqtxinfo: prints the structure of ZQTX files and says what is wrong with a
// damaged one.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "programs/common/cli.h"
#include "programs/common/files.h"
#include "programs/common/meta.h"
#include "programs/zqtxinfo/walk.h"
#include "zqtx/zqtx.h"

namespace {

void PrintHelp() {
  printf(
      "Usage: zqtxinfo [options] FILE...\n"
      "\n"
      "Prints what a ZQTX file holds: the picture's size, colour space and planes,\n"
      "chroma halving, the quantiser tables in short, the coded stream's size and\n"
      "bits per pixel, and every tag in order with its offset. A damaged file is\n"
      "reported with what is wrong and at which byte. FILE '-' is standard input.\n"
      "\n"
      "Options:\n"
      "  --json         print one JSON array, an object for each file\n"
      "  --quiet        print nothing; the status tells whether every file is sound\n"
      "  -h, --help     print this text\n"
      "  --version      print the program's and the library's versions\n"
      "\n"
      "Exit status: 0 when every file is sound, 1 when any is damaged or cannot be\n"
      "read, 2 for a command-line error.\n");
}

// Length of the well-formed UTF-8 sequence at s[i] (1 to 4), or 0.
size_t Utf8Length(const std::string &s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The top bits of the first byte give the length: 110 means 2 bytes, 1110 means 3, 11110 means
  // 4. A continuation byte (top bits 10) or a byte from 0xF8 up fits none of them and gives 0.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  // Drops the length bits: the mask is 0x1F for n = 2, 0x0F for 3 and 0x07 for 4. For the bytes C3
  // A9, v starts as 3 and becomes 3 << 6 | 0x29 = 0xE9.
  uint32_t v = n == 1 ? c : c & (0x7F >> n);
  for (size_t k = 1; k < n; k++) {
    unsigned char t = static_cast<unsigned char>(s[i + k]);
    if ((t >> 6) != 2) return 0;
    v = v << 6 | (t & 0x3F);
  }
  // No overlong forms, no surrogates, nothing past U+10FFFF.
  static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // kLeast[n] is the smallest value that needs n bytes. C0 80 spells 0 in two bytes, which is
  // below 0x80, so it is refused.
  if (v < kLeast[n] || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return 0;
  return n;
}

// A JSON string. A byte that is not part of well-formed UTF-8 (a file name
// is any bytes) becomes \udcXX, the lone surrogate that Python's
// surrogateescape and others give such a byte, so the text stays JSON.
std::string Json(const std::string &s) {
  std::string o = "\"";
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = Utf8Length(s, i);
    // Either escape below takes six characters and the closing null, 7 of the 8 bytes.
    char buf[8];
    if (n == 0) {
      snprintf(buf, sizeof buf, "\\udc%02x", c);
      o += buf;
      i++;
      continue;
    }
    if (c == '"' || c == '\\') {
      o += '\\';
      o += char(c);
    } else if (c < 0x20 || c == 0x7F) {
      snprintf(buf, sizeof buf, "\\u%04x", c);
      o += buf;
    } else {
      o.append(s, i, n);
    }
    i += n;
  }
  return o + "\"";
}

// Serves the tables of steps, bases and depths, whose element types differ; through int they all
// come out as decimal numbers. The comma goes before every element but the first, so n = 0 gives
// "[]".
template <typename T>
std::string JsonArray(const T *v, int n) {
  std::string o = "[";
  for (int i = 0; i < n; i++) o += (i ? "," : "") + std::to_string(int(v[i]));
  return o + "]";
}

// Luma needs no flag, because each colour space that Info_Walk accepts has it.
std::string PlanesText(const InfoReport &r) {
  std::string s = "luma";
  if (r.has_chroma) s += ", two chroma planes";
  if (r.has_alpha) s += ", alpha";
  return s;
}

// The sides are widened to double before they are multiplied, so a large picture cannot overflow
// 32 bits. A picture without pixels gives 0: a division by zero would print as inf or nan, which
// JSON does not have. For example, 1000 bytes for 100 x 80 pixels make 8000 / 8000 = 1 bit per
// pixel.
double BitsPerPixel(uint64_t bytes, const zqtx_info &info) {
  double px = double(info.width) * double(info.height);
  return px > 0 ? 8.0 * double(bytes) / px : 0.0;
}

// A state other than kNone and kDamaged is taken as an intact trailer. Such a trailer may hold no
// chunks; then the count is printed but no table heading.
void PrintMeta(const MetaReport &m) {
  if (m.state == MetaReport::kNone) {
    printf("  Metadata:      none\n");
  } else if (m.state == MetaReport::kDamaged) {
    printf("  Metadata:      dropped: %s\n", m.problem.c_str());
  } else {
    printf("  Metadata:      %zu chunk%s in the trailer after the end tags, CRC matches\n",
           m.chunks.size(), m.chunks.size() == 1 ? "" : "s");
    if (m.chunks.empty()) return;
    printf("    %10s  %-6s %8s  %s\n", "offset", "kind", "bytes", "content");
    // The quotes make a trailing blank visible, as in 'ICC '. The joined string is a temporary
    // that lives until printf has returned, so its c_str() stays valid for the call.
    for (const MetaChunkInfo &c : m.chunks)
      printf("    %10zu  %-6s %8zu  %s\n", c.offset, ("'" + c.kind + "'").c_str(), c.bytes,
             c.content.c_str());
  }
}

// The result begins with a comma, because JsonObject appends it inside an object that already has
// members.
std::string JsonMeta(const MetaReport &m) {
  // Indexed by m.state, so the order of the words must follow the values of the state's
  // enumerators.
  static const char *const kState[] = {"none", "intact", "damaged"};
  std::string o = ",\"metadata\":{\"trailer\":" + Json(kState[m.state]);
  if (m.state == MetaReport::kDamaged) o += ",\"problem\":" + Json(m.problem);
  o += ",\"chunks\":[";
  for (size_t i = 0; i < m.chunks.size(); i++) {
    const MetaChunkInfo &c = m.chunks[i];
    o += std::string(i ? "," : "") + "{\"offset\":" + std::to_string(c.offset) +
         ",\"kind\":" + Json(c.kind) + ",\"bytes\":" + std::to_string(c.bytes);
    // The blank belongs to the four-character kind; comparing with "ICC" would never match. Only
    // these two kinds carry an extra member, so a reader of the JSON must not expect it in other
    // chunks.
    if (c.kind == "ICC ") o += ",\"description\":" + Json(c.description);
    if (c.kind == "EXIF") o += ",\"orientation\":" + std::to_string(c.orientation);
    o += ",\"content\":" + Json(c.content) + "}";
  }
  return o + "]}";
}

// Prints the report of one file. With info_ok false the lines about the picture are left out, but
// the tag list still shows what the walk gathered before it stopped. For a damaged file, info may
// have been filled by main from the tags and not by the library.
void PrintText(const std::string &file, const InfoReport &r, bool info_ok,
               const zqtx_info &info, const MetaReport &meta) {
  printf("File: %s\n", Cli_Printable(file).c_str());
  printf("  File size:     %zu bytes\n", r.file_size);
  if (info_ok) {
    printf("  Picture:       %u x %u pixels\n", info.width, info.height);
    printf("  Colour space:  %s (%s)\n", r.colorspace.c_str(), PlanesText(r).c_str());
    if (info.has_chroma) {
      // Halving rounds up: 101 x 50 pixels give chroma planes of 51 x 25.
      if (info.downsampled_chroma)
        printf("  Chroma:        halved, %u x %u\n", (info.width + 1) / 2, (info.height + 1) / 2);
      else
        printf("  Chroma:        full size\n");
    }
    printf("  Option word:   0x%08X\n", r.flags);
    if (r.has_luma_tables) printf("  Luma tables:   %s\n", Info_TablesLine(r, 0).c_str());
    // No test of has_chroma_tables is needed: Info_Walk copies the luma steps into the chroma half
    // and presets the depths, so a file without chroma tables shows what applies in their place.
    if (info.has_chroma) printf("  Chroma tables: %s\n", Info_TablesLine(r, 1).c_str());
    if (r.has_data)
      printf("  Coded stream:  %llu bytes at byte %zu, %.3f bits per pixel (whole file %.3f)\n",
             static_cast<unsigned long long>(info.coded_bytes), r.data_offset,
             BitsPerPixel(info.coded_bytes, info), BitsPerPixel(r.file_size, info));
  }
  // Each sum is split over two tags of 16 bits, and Info_Walk compares it only when both halves
  // were seen.
  bool stream_sum = r.has_checksum_hi && r.has_checksum_lo;
  bool file_sum = r.has_file_sum_hi && r.has_file_sum_lo;
  if (stream_sum) {
    // "Matches" may be said only when no problem was found. The walk compares the sums last, so
    // after an earlier fault the comparison was not made, and after a mismatch the problem line
    // tells of it.
    if (r.problem.empty())
      printf("  Checksum:      0x%08X (Adler-32 of the stream), matches\n", r.checksum_file);
  } else if (r.has_checksum_hi || r.has_checksum_lo) {
    printf("  Checksum:      only one half present; the stream is not checked\n");
  }
  if (file_sum) {
    if (r.problem.empty())
      printf("  File checksum: 0x%08X (Adler-32 of the %zu bytes before it), matches\n",
             r.file_sum_file, r.file_sum_at);
  } else if (r.has_file_sum_hi || r.has_file_sum_lo) {
    printf("  File checksum: only one half present; the header is not checked\n");
  }
  // A lone half protects nothing, so this line can follow one of the notes about a single half.
  if (!stream_sum && !file_sum && info_ok)
    printf("  Checksum:      no checksum: damage to this file can decode unseen\n");
  printf("  Tags:\n");
  printf("    %10s  %-6s %8s  %s\n", "offset", "tag", "bytes", "content");
  for (const InfoTag &t : r.tags)
    printf("    %10zu  %-6s %8zu  %s\n", t.offset, ("'" + t.name + "'").c_str(), t.payload,
           t.summary.c_str());
  // The writer's own second 'END ' is part of every file: nothing to say.
  if (r.ended && r.trailing > 0 && !r.trailing_is_end) {
    if (meta.state != MetaReport::kNone)
      printf("  After the end: %zu bytes, holding the metadata trailer below\n", r.trailing);
    else
      printf("  After the end: %zu bytes that the decoder never reads\n", r.trailing);
  }
  // The trailer is looked for behind the END tag; without one, main has made no metadata report.
  if (r.ended) PrintMeta(meta);
  if (!r.problem.empty()) printf("  Damaged at byte %zu: %s\n", r.problem_offset, r.problem.c_str());
  printf("\n");
}

// Members that rest on missing facts are left out, not set to null: the picture's when info_ok is
// false, a checksum's when a half is absent, the metadata when there is no END tag. A program that
// reads the JSON must test for them.
std::string JsonObject(const std::string &file, const InfoReport &r, bool info_ok,
                       const zqtx_info &info, const MetaReport &meta) {
  std::string o = "{\"file\":" + Json(file) + ",\"file_bytes\":" + std::to_string(r.file_size);
  o += std::string(",\"sound\":") + (r.problem.empty() ? "true" : "false");
  if (info_ok) {
    char bpp[64];
    snprintf(bpp, sizeof bpp, "%.6f", BitsPerPixel(info.coded_bytes, info));
    o += ",\"width\":" + std::to_string(info.width) + ",\"height\":" + std::to_string(info.height);
    o += ",\"colour_space\":" + Json(r.colorspace);
    o += std::string(",\"chroma\":") + (info.has_chroma ? "true" : "false");
    o += std::string(",\"alpha\":") + (info.has_alpha ? "true" : "false");
    o += std::string(",\"chroma_halved\":") + (info.downsampled_chroma ? "true" : "false");
    o += ",\"option_word\":" + std::to_string(r.flags);
    o += ",\"coded_bytes\":" + std::to_string(info.coded_bytes);
    o += ",\"coded_offset\":" + std::to_string(r.data_offset);
    o += std::string(",\"bits_per_pixel\":") + bpp;
    // The text in bpp has already been copied into o, so the buffer can be used again for the
    // figure of the whole file.
    snprintf(bpp, sizeof bpp, "%.6f", BitsPerPixel(r.file_size, info));
    o += std::string(",\"file_bits_per_pixel\":") + bpp;
    // Each table holds 128 entries, luma in 0 to 63 and chroma in 64 to 127; without chroma the
    // second round is dropped.
    for (int half = 0; half < (info.has_chroma ? 2 : 1); half++) {
      o += std::string(",\"") + (half ? "chroma" : "luma") + "_tables\":{\"steps\":" +
           JsonArray(r.qtab + 64 * half, 64) + ",\"bases\":" + JsonArray(r.cbt + 64 * half, 64) +
           ",\"depths\":" + JsonArray(r.bbt + 64 * half, 64) + "}";
    }
  }
  // Without a data tag the walk computes no sum of the stream, so there would be nothing to set
  // beside the file's value.
  if (r.has_checksum_hi && r.has_checksum_lo && r.has_data)
    o += ",\"stream_checksum\":{\"file\":" + std::to_string(r.checksum_file) +
         ",\"stream\":" + std::to_string(r.checksum_stream) + ",\"matches\":" +
         (r.checksum_file == r.checksum_stream ? "true" : "false") + "}";
  if (r.has_file_sum_hi && r.has_file_sum_lo)
    o += ",\"file_checksum\":{\"file\":" + std::to_string(r.file_sum_file) +
         ",\"bytes\":" + std::to_string(r.file_sum_bytes) +
         ",\"covers\":" + std::to_string(r.file_sum_at) + ",\"matches\":" +
         (r.file_sum_file == r.file_sum_bytes ? "true" : "false") + "}";
  // Tells only whether both halves of the stream's sum are present, not whether it matches.
  o += std::string(",\"checksum\":") +
       (r.has_checksum_hi && r.has_checksum_lo ? "true" : "false");
  o += ",\"tags\":[";
  for (size_t i = 0; i < r.tags.size(); i++) {
    const InfoTag &t = r.tags[i];
    o += std::string(i ? "," : "") + "{\"offset\":" + std::to_string(t.offset) +
         ",\"tag\":" + Json(t.name) + ",\"bytes\":" + std::to_string(t.payload) +
         ",\"content\":" + Json(t.summary) + "}";
  }
  o += "]";
  o += ",\"bytes_after_end\":" + std::to_string(r.ended ? r.trailing : 0);
  if (r.ended) o += JsonMeta(meta);
  if (!r.problem.empty())
    o += ",\"problem\":{\"offset\":" + std::to_string(r.problem_offset) +
         ",\"message\":" + Json(r.problem) + "}";
  return o + "}";
}

}  // namespace

// Gathers all options and names first, then takes each file through reading, the tag walk, the
// library's header check, a trial decode and the metadata report before printing. A bad file does
// not stop the run: status turns to kStatusFailed and stays there while the remaining files are
// handled.
int main(int argc, char **argv) {
  Cli_Args args(argc, argv, "", "h", {});
  argc = args.argc();
  argv = args.argv();
  Cli cli;
  cli.program = "zqtxinfo";
  bool json = false, only_files = false;
  // Files are only collected in this loop, so an option such as --json holds for names given
  // before it too.
  std::vector<std::string> files;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    // A lone "-" is a file name, and after "--" so is a word that begins with '-'.
    if (only_files || a[0] != '-' || !strcmp(a, "-")) {
      files.push_back(a);
    } else if (!strcmp(a, "--")) {
      only_files = true;
    } else if (!strcmp(a, "-h") || !strcmp(a, "--help")) {
      PrintHelp();
      return kStatusOk;
    } else if (!strcmp(a, "--version")) {
      Cli_PrintVersion(cli);
      return kStatusOk;
    } else if (!strcmp(a, "--json")) {
      json = true;
    } else if (!strcmp(a, "--quiet")) {
      cli.quiet = true;
    } else {
      return Cli_UsageError(cli, "unknown option '" + std::string(a) + "'");
    }
  }
  if (files.empty()) return Cli_UsageError(cli, "no file given");

  int status = kStatusOk;
  std::string out;
  for (size_t f = 0; f < files.size(); f++) {
    // The friendlier name is for messages and reports; Files_Read still gets the "-".
    std::string shown = files[f] == "-" ? "standard input" : files[f];
    std::vector<uint8_t> data;
    std::string error;
    ReadLimits limits;
    limits.max_bytes = kCliMaxZqtxBytes;
    limits.worth_reading = Cli_LooksLikeZqtx;
    if (!Files_Read(files[f], &data, &error, limits)) {
      if (!cli.quiet) Cli_Error(cli, shown, error);
      status = kStatusFailed;
      // Every input has its object, an unreadable one too.
      if (json && !cli.quiet)
        out += (out.empty() ? "[\n" : ",\n") + std::string("{\"file\":") + Json(shown) +
               ",\"sound\":false,\"error\":" + Json(error) + "}";
      continue;
    }
    InfoReport r;
    bool sound = Info_Walk(data.data(), data.size(), &r);
    zqtx_info info;
    // Zeroed because info is passed to the printing functions even when the library refuses the
    // file.
    memset(&info, 0, sizeof info);
    zqtx_status st = zqtx_get_info(data.data(), data.size(), &info);
    bool info_ok = st == ZQTX_OK;
    if (sound && !info_ok) {
      // The tags are in order, but the library refuses the header (a size
      // beyond its rule, say).
      r.problem = zqtx_status_string(st);
      // The status carries no position, so the fault is placed at the start of the file.
      r.problem_offset = 0;
      sound = false;
    }
    if (sound && info_ok) {
      // The tags are sound: the stream must decode too. A file without
      // checksums shows damage to its stream only so.
      zqtx_decode_options o;
      zqtx_decode_options_init(&o);
      o.empty_ok = 1;  // described, not refused: the header says what it is
      uint8_t *px = nullptr;
      uint32_t w = 0, h = 0;
      zqtx_error err;
      memset(&err, 0, sizeof err);
      zqtx_status ds = zqtx_decode_rgba_ex(data.data(), data.size(), &o, &px, &w, &h,
                                           shown.c_str(), nullptr, &err);
      // Only the status of the decode matters here; the pixels are dropped at once.
      zqtx_free(px);
      if (ds == ZQTX_ERROR_OUT_OF_MEMORY) {
        // Not known to be sound: it fails, as a file that cannot be read does.
        if (!cli.quiet) Cli_Error(cli, shown, "out of memory: the stream cannot be checked");
        status = kStatusFailed;
      } else if (ds != ZQTX_OK) {
        r.problem = std::string("the picture does not decode: ") + zqtx_status_string(ds);
        // The fault lies somewhere in the coded stream, so its first byte is named.
        r.problem_offset = r.data_offset;
        sound = false;
      }
    }
    // From here on info_ok means only that info can be shown. This has to stay below the checks
    // above, which read it as the library's verdict.
    if (!info_ok && r.has_size && r.has_colorspace) {
      // A damaged file still shows what its tags say.
      info.width = r.width;
      info.height = r.height;
      info.has_chroma = r.has_chroma;
      info.has_alpha = r.has_alpha;
      // Bit 0 of the option word marks halved chroma, the same bit that Info_Walk tests for the
      // flag tag.
      info.downsampled_chroma = r.flags & 1;
      info.coded_bytes = r.data_size;
      info_ok = true;
    }
    if (!sound) {
      if (!cli.quiet)
        Cli_Error(cli, shown, "damaged at byte " + std::to_string(r.problem_offset) + ": " +
                                r.problem);
      status = kStatusFailed;
    }
    MetaReport meta;
    if (r.ended) meta = Meta_Report(data.data(), data.size(), shown);
    // A damaged trailer is worth a warning only: status and sound stay as they are, since the
    // picture does not depend on it.
    if (meta.state == MetaReport::kDamaged) Cli_Note(cli, shown, "warning: " + meta.problem);
    if (cli.quiet) continue;
    if (json) {
      // The first object opens the array and each later one brings the comma before it; the
      // closing bracket is added after the loop.
      out += (out.empty() ? "[\n" : ",\n") + JsonObject(shown, r, info_ok, info, meta);
    } else {
      PrintText(shown, r, info_ok, info, meta);
    }
  }
  // JSON is kept in memory and printed here in one go, whereas text goes out file by file. printf
  // may only fill a buffer, so a write error can show as late as the flush below.
  if (json && !cli.quiet) printf("%s\n]\n", out.empty() ? "[" : out.c_str());
  // What could not be written (a full disk, a closed pipe) fails the run.
  if (fflush(stdout) != 0 || ferror(stdout)) {
    Cli_Error(cli, "", std::string("cannot write to standard output: ") + strerror(errno));
    return kStatusFailed;
  }
  return status;
}
