/*
 * Reads the bytes of a ZQTX file from front to back into an InfoReport: the magic, the layout
 * word, then tag after tag up to the first END. The walk stops at the first fault, which Fail
 * records with its offset, and what was gathered until then stays in the report for printing.
 * Checksums are compared only once the tags are through, because their halves and the stream are
 * separate tags. Info_TablesLine later condenses one half of the gathered tables into a line of
 * text.
 */
#include "programs/zqtxinfo/walk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "zqtx/zqtx.h"

namespace {

// Put together byte by byte, so neither the alignment of p nor the host's byte order matters. The
// casts come before the shifts because p[3] << 24 could overflow an int. Bytes 01 02 00 00 give
// 513.
uint32_t Le32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// A byte that cannot be printed becomes an escape such as \x0A. The backslash is escaped as well,
// so an escape in the result cannot be mistaken for literal text.
std::string Name(const uint8_t *p) {
  std::string s;
  for (int i = 0; i < 4; i++) {
    if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '\\') {
      s += char(p[i]);
    } else {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02X", p[i]);
      s += buf;
    }
  }
  return s;
}

// 'END ' becomes 'END'. A string of blanks only is returned whole, so that a message never quotes
// an empty name.
std::string Trimmed(const std::string &s) {
  size_t e = s.find_last_not_of(' ');
  return e == std::string::npos ? s : s.substr(0, e + 1);
}

// Always returns false, so that a caller can record the fault and leave in one statement.
bool Fail(InfoReport *r, size_t offset, const std::string &problem) {
  r->problem = problem;
  r->problem_offset = offset;
  return false;
}

// The order counts: Info_Walk takes chroma from indexes 0 and 2 and alpha from 0 and 1. The blanks
// are part of the names, which are compared as four bytes.
const char *const kColourSpaces[] = {"YUVA", "YA  ", "YUV ", "Y   "};

}  // namespace

// Returns true when an END tag was reached, a data tag came before it, and each checksum with both
// halves present matches. The report is reset first, so nothing of an earlier file remains in it.
bool Info_Walk(const uint8_t *d, size_t n, InfoReport *r) {
  *r = InfoReport();
  r->file_size = n;
  for (int k = 0; k < 128; k++) r->bbt[k] = 12;  // what the decoder assumes without the tags
  // The length is tested first, so memcmp never reads past a file shorter than the magic.
  if (n < 4 || memcmp(d, "ZQTX", 4)) {
    if (n < 4) return Fail(r, 0, "not a ZQTX file: it is only " + std::to_string(n) + " bytes long");
    return Fail(r, 0, "not a ZQTX file: it starts with '" + Name(d) + "', not 'ZQTX'");
  }
  r->tags.push_back({0, "ZQTX", 0, "file magic"});
  if (n < 8) return Fail(r, 4, "the file ends before its layout word");
  if (memcmp(d + 4, "IMG ", 4))
    return Fail(r, 4, "unknown layout '" + Name(d + 4) + "' (the decoder knows 'IMG ')");
  r->tags.push_back({4, "IMG ", 0, "layout"});
  size_t pos = 8;
  while (true) {
    // pos never passes n, because each advance below has been checked against the bytes left; the
    // unsigned difference therefore cannot wrap.
    if (n - pos < 4) {
      if (pos == n) return Fail(r, pos, "the file ends without an END tag");
      return Fail(r, pos, "the file ends inside a tag, without an END tag");
    }
    const uint8_t *t = d + pos;
    InfoTag tag;
    tag.offset = pos;
    tag.name = Name(t);
    // The payload of each tag the decoder knows, from the library's table.
    int known = zqtx_tag_payload(t);
    const char kind = t[1];
    // Only the first two bytes are matched, as the other two are the value. No payload follows, so
    // the walk moves on by four bytes.
    if (t[0] == 'z' && (kind == 'h' || kind == 'l' || kind == 'H' || kind == 'L')) {
      // A half of a checksum, the stream's (zh, zl) or the whole file's (zH,
      // zL); the tag's last two bytes carry it.
      const bool of_file = kind == 'H' || kind == 'L', hi = kind == 'h' || kind == 'H';
      uint32_t half = Le16(t + 2);
      tag.name = std::string("z") + kind;  // the other two bytes are the value
      char buf[80];
      snprintf(buf, sizeof buf, "%s checksum, %s half 0x%04X", of_file ? "file" : "stream",
               hi ? "high" : "low", half);
      tag.summary = buf;
      // The file's sum covers the bytes before its first half, so this must run before the flag is
      // set. With halves at 900 and 904, file_sum_at stays 900.
      if (of_file && !r->has_file_sum_hi && !r->has_file_sum_lo) r->file_sum_at = pos;
      bool &seen = of_file ? (hi ? r->has_file_sum_hi : r->has_file_sum_lo)
                           : (hi ? r->has_checksum_hi : r->has_checksum_lo);
      uint32_t &value = of_file ? r->file_sum_file : r->checksum_file;
      seen = true;
      // Replaces one half and keeps the other, so the halves may come in either order: high 0x1234
      // and low 0x5678 give 0x12345678.
      value = hi ? (value & 0xFFFFu) | half << 16 : (value & 0xFFFF0000u) | half;
      r->tags.push_back(tag);
      pos += 4;
      continue;
    }
    if (known < 0) {
      tag.summary = "unknown tag, passed over (its payload, if any, is read as tags)";
      r->tags.push_back(tag);
      pos += 4;
      continue;
    }
    size_t left = n - pos - 4;
    if (left < size_t(known)) {
      // The tag is listed before the failure, so the report shows where the file broke off.
      r->tags.push_back(tag);
      return Fail(r, pos, "the file ends inside the '" + Trimmed(tag.name) + "' chunk: it needs " +
                              std::to_string(known) + " bytes after its tag, " +
                              std::to_string(left) + " are left");
    }
    const uint8_t *p = t + 4;
    tag.payload = size_t(known);
    const std::string &name = tag.name;
    if (name == "END ") {
      tag.summary = "end of the file's tags";
      r->tags.push_back(tag);
      r->ended = true;
      r->end_offset = pos;
      r->trailing = n - pos - 4;
      // The length is tested first, so memcmp reads only bytes that exist.
      r->trailing_is_end = r->trailing == 4 && !memcmp(p, "END ", 4);
      break;
    } else if (name == "enc ") {
      tag.summary = "encoding " + Name(p);
      r->tags.push_back(tag);
      if (memcmp(p, "DCTA", 4))
        return Fail(r, pos + 4, "unknown encoding '" + Name(p) + "' (the decoder knows 'DCTA')");
    } else if (name == "clrs") {
      int cs = -1;
      for (int k = 0; k < 4; k++)
        if (!memcmp(p, kColourSpaces[k], 4)) cs = k;
      tag.summary = "colour space " + Trimmed(Name(p));
      r->tags.push_back(tag);
      if (cs < 0)
        return Fail(r, pos + 4, "unknown colour space '" + Name(p) +
                                    "' (the decoder knows YUVA, YA, YUV and Y)");
      r->has_colorspace = true;
      r->colorspace = Trimmed(kColourSpaces[cs]);
      r->has_chroma = cs == 0 || cs == 2;
      r->has_alpha = cs == 0 || cs == 1;
    } else if (name == "size") {
      r->has_size = true;
      r->width = Le16(p);
      r->height = Le16(p + 2);
      tag.summary = std::to_string(r->width) + " x " + std::to_string(r->height) + " pixels";
      r->tags.push_back(tag);
    } else if (name == "flag") {
      r->has_flags = true;
      r->flags = Le32(p);
      char buf[64];
      snprintf(buf, sizeof buf, "option word 0x%08X, chroma %s", r->flags,
               (r->flags & 1) ? "halved" : "full size");
      tag.summary = buf;
      r->tags.push_back(tag);
    } else if (name == "qtab" || name == "qtuv") {
      // A qtab fills both halves and a qtuv only the chroma one, so the order of the two tags
      // decides which chroma steps the report ends with.
      bool luma = name == "qtab";
      for (int k = 0; k < 64; k++) {
        int v = Le16(p + 2 * k);
        if (luma) r->qtab[k] = r->qtab[64 + k] = v;
        else r->qtab[64 + k] = v;
      }
      (luma ? r->has_luma_tables : r->has_chroma_tables) = true;
      tag.summary = luma ? "64 quantiser steps, luma (and chroma until a qtuv)"
                         : "64 quantiser steps, chroma";
      r->tags.push_back(tag);
    } else if (name == "cbty" || name == "cbtc") {
      int base = name == "cbty" ? 0 : 64;
      // The bases are signed: bytes FF FF are read as 65535 and stored as -1.
      for (int k = 0; k < 64; k++) r->cbt[base + k] = int16_t(Le16(p + 2 * k));
      (base ? r->has_chroma_tables : r->has_luma_tables) = true;
      tag.summary = std::string("64 coefficient bases, ") + (base ? "chroma" : "luma");
      r->tags.push_back(tag);
    } else if (name == "bbty" || name == "bbtc") {
      int base = name == "bbty" ? 0 : 64;
      memcpy(r->bbt + base, p, 64);
      (base ? r->has_chroma_tables : r->has_luma_tables) = true;
      tag.summary = std::string("64 bit depths, ") + (base ? "chroma" : "luma");
      r->tags.push_back(tag);
      for (int k = 0; k < 64; k++) {
        // The offset points at the entry itself: a depth of 17 at position 3 is reported at pos +
        // 7.
        if (p[k] > 16)
          return Fail(r, pos + 4 + size_t(k),
                      "bit depth " + std::to_string(p[k]) + " at " + (base ? "chroma" : "luma") +
                          " position " + std::to_string(k) + " is beyond the coder's 16");
      }
    } else if (name == "data") {
      uint32_t len = Le32(p);
      // Counts the four length bytes with the stream, so the step at the loop's end lands just
      // behind it. For a tag at 200 with len 100, the stream starts at 208 and the next tag at
      // 308.
      tag.payload = 4 + size_t(len);
      tag.summary = "coded stream of " + std::to_string(len) + " bytes";
      r->tags.push_back(tag);
      if (left - 4 < len)
        return Fail(r, pos + 4, "the coded stream's length " + std::to_string(len) +
                                    " exceeds the " + std::to_string(left - 4) +
                                    " bytes left in the file");
      r->has_data = true;
      r->data_offset = pos + 8;
      r->data_size = len;
    }
    pos += 4 + tag.payload;
  }
  // Has to come before the stream's checksum, which reads from data_offset.
  if (!r->has_data) return Fail(r, r->end_offset, "the file holds no coded stream (no data tag)");
  if (r->has_checksum_hi && r->has_checksum_lo) {
    r->checksum_stream = zqtx_stream_checksum(d + r->data_offset, size_t(r->data_size));
    if (r->checksum_stream != r->checksum_file) {
      char buf[160];
      snprintf(buf, sizeof buf,
               "the coded stream is damaged: its checksum is 0x%08X, the file says 0x%08X",
               r->checksum_stream, r->checksum_file);
      return Fail(r, r->data_offset, buf);
    }
  }
  // Tested after the stream's sum, so when both fail the report names the stream, the more exact
  // place.
  if (r->has_file_sum_hi && r->has_file_sum_lo) {
    // The same Adler-32 as the stream's, over the bytes before the tags.
    r->file_sum_bytes = zqtx_stream_checksum(d, r->file_sum_at);
    if (r->file_sum_bytes != r->file_sum_file) {
      char buf[160];
      snprintf(buf, sizeof buf,
               "the file is damaged: the checksum of its first %zu bytes is 0x%08X, the file "
               "says 0x%08X",
               r->file_sum_at, r->file_sum_bytes, r->file_sum_file);
      return Fail(r, 0, buf);
    }
  }
  return true;
}

// Entry 0, the DC term, is kept apart from the 63 AC entries for steps and depths, while the bits
// of a block and the range of the bases take in all 64. With every depth at the preset 12 a block
// has 64 * 12 = 768 bits.
std::string Info_TablesLine(const InfoReport &r, int half) {
  const int32_t *q = r.qtab + 64 * half;
  const int16_t *c = r.cbt + 64 * half;
  const uint8_t *b = r.bbt + 64 * half;
  int32_t qmin = q[1], qmax = q[1];
  int bmin = b[1], bmax = b[1], bsum = 0;
  int cmin = c[0], cmax = c[0];
  std::vector<int32_t> ac(q + 1, q + 64);
  for (int k = 1; k < 64; k++) {
    qmin = std::min(qmin, q[k]);
    qmax = std::max(qmax, q[k]);
    bmin = std::min(bmin, int(b[k]));
    bmax = std::max(bmax, int(b[k]));
  }
  for (int k = 0; k < 64; k++) {
    bsum += b[k];
    cmin = std::min(cmin, int(c[k]));
    cmax = std::max(cmax, int(c[k]));
  }
  // Of 63 values index 31 is the middle, with 31 on either side. nth_element reorders its range,
  // so it works on the copy and not on the report.
  std::nth_element(ac.begin(), ac.begin() + 31, ac.end());
  char buf[256];
  snprintf(buf, sizeof buf,
           "steps DC %d, AC %d..%d (median %d); depths DC %d, AC %d..%d, %d bits a block; "
           "bases %d..%d",
           q[0], qmin, qmax, ac[31], b[0], bmin, bmax, bsum, cmin, cmax);
  return buf;
}
