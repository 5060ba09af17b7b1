#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imageio/metadata.h"

namespace {

void Be32(std::vector<uint8_t> *b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; k++) (*b)[at + size_t(k)] = uint8_t(v >> (24 - 8 * k));
}

// A profile of one tag, "desc", whose element is a multiLocalizedUnicodeType
// with one record: its text of rlen bytes at roff from the element's start.
std::vector<uint8_t> MlucProfile(const std::u16string &text, uint32_t rlen, uint32_t roff) {
  const size_t elem_at = 144, elem_len = 28 + 2 * text.size();
  std::vector<uint8_t> p(elem_at + elem_len, 0);
  Be32(&p, 128, 1);  // one tag
  p[132] = 'd', p[133] = 'e', p[134] = 's', p[135] = 'c';
  Be32(&p, 136, uint32_t(elem_at));
  Be32(&p, 140, uint32_t(elem_len));
  p[elem_at] = 'm', p[elem_at + 1] = 'l', p[elem_at + 2] = 'u', p[elem_at + 3] = 'c';
  Be32(&p, elem_at + 8, 1);    // records
  Be32(&p, elem_at + 12, 12);  // record size
  Be32(&p, elem_at + 20, rlen);
  Be32(&p, elem_at + 24, roff);
  for (size_t i = 0; i < text.size(); i++) {
    p[elem_at + 28 + 2 * i] = uint8_t(text[i] >> 8);
    p[elem_at + 29 + 2 * i] = uint8_t(text[i]);
  }
  return p;
}

// The text is read within the element only, whatever its record claims:
// an offset or a length past the element's end (up to the largest a 32-bit
// field holds, where a sum of the two would wrap a 32-bit size) gives the
// part inside, or nothing.
TEST(IccDescription, UnicodeRecordIsReadWithinItsElement) {
  struct Case {
    uint32_t rlen, roff;
    const char *want;
  } cases[] = {
      {8, 28, "sRGB"},           {6, 28, "sRG"},   // as long as the record says
      {0xFFFFFFF0u, 28, "sRGB"},                   // a length past the element
      {8, 34, "B"},              {8, 36, ""},      // text that starts near or at the end
      {8, 0xFFFFFFFFu, ""},      {8, 0xFFFFFFFEu, ""}, {0xFFFFFFFFu, 0xFFFFFFFFu, ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Meta_IccDescription(MlucProfile(u"sRGB", c.rlen, c.roff)), c.want)
        << c.rlen << " at " << c.roff;
}

}  // namespace
