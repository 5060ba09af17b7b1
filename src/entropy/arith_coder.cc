#include "entropy/arith_coder.h"

uint32_t whuff_rmin;
uint32_t whuff_rmax;
uint32_t whuff_rval;
uint8_t *huff_winbuf;
uint8_t *huff_winend;
size_t huff_winover;

uint16_t warith2_divtab[65536];
uint32_t warith2_divtab2[65536];

void WArith2_SetupDivTab() {
  for (uint32_t c1 = 0; c1 < 256; c1++) {
    for (uint32_t c0 = 0; c0 < 256; c0++) {
      uint32_t p0 = (c0 + 1) * 65536 / (c0 + c1 + 2);
      warith2_divtab[c0 + 256 * c1] = uint16_t(p0);
      warith2_divtab2[c0 + 256 * c1] = p0 << 16;
    }
  }
}

void WHUFF_SetupEncode(uint8_t *buf, size_t size) {
  huff_winbuf = buf;
  huff_winend = buf + size;
  huff_winover = 0;
  whuff_rmin = 0;
  whuff_rmax = 0xFFFFFFFFu;
}

void WHUFF_SetupDecode(uint8_t *buf, size_t len) {
  huff_winbuf = buf;
  huff_winend = buf + len;
  huff_winover = 0;
  whuff_rmin = 0;
  whuff_rmax = 0xFFFFFFFFu;
  whuff_rval = 0;
  for (int i = 0; i < 4; i++) whuff_rval = (whuff_rval << 8) | uint32_t(HUFF_InputByte());
}

void WHUFF_FlushWBits() {
  // The leading bytes of low, until what is left of the interval is whole.
  while (!(whuff_rmin == 0 && whuff_rmax == 0xFFFFFFFFu)) {
    HUFF_OutputByte(int(whuff_rmin >> 24));
    whuff_rmin <<= 8;
    whuff_rmax = (whuff_rmax << 8) | 0xFF;
  }
}

size_t WHUFF_Position(const uint8_t *buf) { return size_t(huff_winbuf - buf) + huff_winover; }
