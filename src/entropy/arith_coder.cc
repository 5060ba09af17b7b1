#include "entropy/arith_coder.h"

namespace {

// Both forms of p0 for every count pair, computed by the compiler.
constexpr WArith2_ProbTables MakeProbTables() {
  WArith2_ProbTables t = {};
  for (uint32_t c1 = 0; c1 < 256; c1++) {
    for (uint32_t c0 = 0; c0 < 256; c0++) {
      uint32_t p0 = (c0 + 1) * 65536 / (c0 + c1 + 2);
      t.p16[c0 + 256 * c1] = uint16_t(p0);
      t.p32[c0 + 256 * c1] = p0 << 16;
    }
  }
  return t;
}

// The state after each bit for every count pair, from the tables above.
constexpr WArith2_StepTable MakeStepTable(const WArith2_ProbTables &p) {
  WArith2_StepTable t = {};
  for (uint32_t counts = 0; counts < 65536; counts++) {
    for (int bit = 0; bit < 2; bit++) {
      uint32_t next = WArith2_NextCounts(counts, bit);
      t.next[2 * counts + bit] = next | uint32_t(p.p16[next]) << 16;
    }
  }
  return t;
}

}  // namespace

#ifndef ZQTX_TABLES_AT_LOAD
// Constant expressions: initialised before anything runs.
const WArith2_ProbTables warith2_tables = MakeProbTables();
const WArith2_StepTable warith2_steps = MakeStepTable(MakeProbTables());
#else
// The same tables filled when the library is loaded, before anything runs,
// where a constant's 900 KB would weigh on a download (WebAssembly). The
// volatile copy keeps the compiler from folding the initialiser back into
// the binary's data.
namespace {
WArith2_ProbTables MakeProbTablesAtLoad() {
  volatile bool at_load = true;
  return at_load ? MakeProbTables() : WArith2_ProbTables{};
}
}  // namespace
const WArith2_ProbTables warith2_tables = MakeProbTablesAtLoad();
const WArith2_StepTable warith2_steps = MakeStepTable(warith2_tables);
#endif

void WHUFF_SetupEncode(WHUFF_Coder &c, uint8_t *buf, size_t size) {
  c.cur = buf;
  c.end = buf + size;
  c.over = 0;
  c.lo = 0;
  c.range = 0xFFFFFFFFu;
  c.code = 0;
}

void WHUFF_SetupDecode(WHUFF_Coder &c, uint8_t *buf, size_t len) {
  WHUFF_SetupEncode(c, buf, len);
  for (int i = 0; i < 4; i++) c.code = (c.code << 8) | uint32_t(HUFF_InputByte(c));
}

void WHUFF_FlushWBits(WHUFF_Coder &c) {
  // The leading bytes of low, until what is left of the interval is whole.
  while (!(c.lo == 0 && c.range == 0xFFFFFFFFu)) {
    HUFF_OutputByte(c, int(c.lo >> 24));
    c.lo <<= 8;
    c.range = (c.range << 8) | 0xFF;
  }
}
