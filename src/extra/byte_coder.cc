/*
 * Codes bytes one bit at a time through the thread's current binary coder, using a sliding window
 * of recent bits to choose the count pair that predicts the next one. Coding and decoding must
 * start from the same zeroed model and zero context, because each side rebuilds the counts as it
 * goes. The self-test lends the thread a temporary model, encodes, resets model and context, then
 * decodes the same buffer and compares.
 */
#include "extra/byte_coder.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "extra/current_coder.h"

thread_local int warith2_ctxbits = 16;
thread_local int warith2_ctxmask = 0xffff;
thread_local int warith2_ctx = 0;
thread_local uint8_t *warith2_model = nullptr;
thread_local const uint32_t *warith2_dectab = nullptr;

namespace {

inline void NextContext(int bit) {
  warith2_ctx = int(((unsigned(warith2_ctx) << 1) | unsigned(bit)) & unsigned(warith2_ctxmask));
}

}  // namespace

void WArith2_EncodeSymbol(int sym) {
  unsigned s = unsigned(sym);
  for (int n = 7; n >= 0; n--) {
    int bit = int((s >> n) & 1);
    WHUFF_OutputModelBit(warith2_model, warith2_ctx, bit);
    NextContext(bit);
  }
}

int WArith2_DecodeSymbol() {
  // Gathered apart from the context so that a mask narrower than a byte
  // still returns all eight bits.
  const uint32_t *tab = warith2_dectab ? warith2_dectab : warith2_divtab2;
  int sym = 0;
  for (int n = 0; n < 8; n++) {
    uint8_t *pair = warith2_model + 2 * warith2_ctx;
    // Decode with the counts as they stand, then update them; the context moves last because pair
    // was found with the old one.
    int bit = WHUFF_DecodeBit(WHUFF_Current(), tab[WArith2_PairIndex(pair)]);
    WArith2_UpdatePair(pair, bit);
    NextContext(bit);
    sym = (sym << 1) | bit;
  }
  return sym;
}

size_t WArith2_CodedSizeBound(size_t n) { return 8 * (n + 1) + (n + 1) / 64 + 4; }

int WArith2_EncodeData(const uint8_t *in, uint8_t *work, unsigned n, size_t work_size) {
  if (n == 0) return 0;

  // Two count bytes per context: 16 context bits need 131072 bytes.
  size_t model_size = size_t(2) << warith2_ctxbits;
  std::unique_ptr<uint8_t[]> model(new (std::nothrow) uint8_t[model_size]);
  if (!model) return -1;
  memset(model.get(), 0, model_size);
  warith2_model = model.get();
  warith2_ctx = 0;
  WHUFF_SetupEncode(work, work_size);

  for (unsigned i = 0; i < n; i++) {
    if (i < 16) printf("%02X ", in[i]);
    WArith2_EncodeSymbol(in[i]);
  }
  printf("\n");
  // Only the low eight bits are coded, so 258 goes out as 2; the decode loop ends before this
  // extra symbol.
  WArith2_EncodeSymbol(258);
  WHUFF_FlushWBits();

  if (WHUFF_Current().over) {
    // The stream was cut short: decoding it would only print noise.
    warith2_model = nullptr;
    return -1;
  }
  size_t len = WHUFF_Position(work);

  memset(model.get(), 0, model_size);
  warith2_ctx = 0;
  WHUFF_SetupDecode(work, len);
  for (unsigned i = 0; i < n; i++) {
    int v = WArith2_DecodeSymbol();
    if (i < 16) printf("%02X ", v);
    if (v != in[i]) {
      printf("break at %d\n", int(i));
      break;
    }
  }
  printf("\n");

  // The array is freed on return, so the thread's pointer must not outlive it.
  warith2_model = nullptr;
  return int(WHUFF_Position(work));
}
