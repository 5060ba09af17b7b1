// Encoding block row by block row on several threads, with the bytes the
// format's whole-plane stages give (the tests hold it against them).
//
// The steps depend on whole-plane sums and the bases and depths on
// whole-plane ranges, so the coder can start only once every block row is
// quantised. Before that, everything runs in parallel:
//   1. bands of pixel rows (one block row, or two luma rows and one of
//      halved chroma) are split into Y, U, V and alpha and transformed; each
//      thread sums the magnitudes of its bands, exact integers added up in
//      the end, and each block row leaves the DC of its last block;
//   2. the steps from the sums; then every block row is quantised, its DC
//      predictor starting from the quotient of the previous row's last DC,
//      and folded into per-thread ranges;
//   3. the bases and depths from the ranges; then the coder codes the block
//      rows in stream order on the calling thread while the others rebase
//      them just ahead of it, and the alpha plane last.
// Luma and halved chroma keep their coefficients between the steps. Chroma
// at full size would need twice the luma's memory, so its block rows are
// split and transformed again from the pixels in steps 2 and 3 instead.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "api/api_util.h"
#include "api/pipeline.h"
#include "entropy/alpha_coder.h"
#include "entropy/coef_coder.h"
#include "image/color.h"
#include "image/color_dsp.h"
#include "support/threads.h"
#include "transform/dct.h"
#include "transform/prepare.h"
#include "transform/quant.h"

namespace {

constexpr int kAlphaRows = 16;  // alpha rows coded between checks of the stream's room
constexpr int kRingRows = 32;   // block rows of full-size chroma prepared ahead of the coder
constexpr int kRingWake = 4;    // ring slots the coder frees before it wakes a thread

// The most bytes the coder writes for one model bit: the interval keeps at
// least one byte's worth of width after the bytes it sheds, so one bit
// sheds at most four.
constexpr size_t kBytesPerBit = 4;

// A thread's working memory.
struct ThreadState {
  std::unique_ptr<uint8_t[]> y, u, v;  // one band of pixel rows per plane, luma_width apart
  std::unique_ptr<uint8_t[]> alpha;    // a row for alpha that is not kept
  std::unique_ptr<int16_t[]> coefs;    // one block row of chroma
  ZQTX_BandBuffer pixels;              // the caller's rows, when they are asked for
  int64_t sum[3][64];                  // magnitudes of Y, U, V
  int32_t mins[2][64], maxs[2][64];    // ranges of luma and chroma

  bool Setup(int lw, int band) {
    size_t strip = size_t(lw) * size_t(band);
    y = ZQTX_Alloc<uint8_t>(strip);
    u = ZQTX_Alloc<uint8_t>(strip);
    v = ZQTX_Alloc<uint8_t>(strip);
    alpha = ZQTX_Alloc<uint8_t>(size_t(lw));
    coefs = ZQTX_Alloc<int16_t>(size_t(lw) * 8);
    memset(sum, 0, sizeof sum);
    for (int g = 0; g < 2; g++)
      for (int k = 0; k < 64; k++) {
        mins[g][k] = 32767;
        maxs[g][k] = -32768;
      }
    return y && u && v && alpha && coefs;
  }
};

class RowEncoder {
 public:
  RowEncoder(ZQTX_Image *img, const ZQTX_PixelSource &px, ZQTX_Progress *progress)
      : img_(img), px_(px), progress_(progress) {}
  bool Setup(int threads, zqtx_error *err);
  bool Run(ZQTX_CoderStats *stats, zqtx_error *err);

 private:
  enum Plane { kY = 0, kU = 1, kV = 2 };

  int Bands() const { return (img_->luma_height + band_ - 1) / band_; }
  void SplitBand(int j, ThreadState *t, bool keep_alpha);
  const uint8_t *ChromaRows(int j, Plane p, ThreadState *t);
  void TransformBand(int j, ThreadState *t);
  void QuantizeRow(int item, ThreadState *t);
  int16_t *PreparedRow(int g);
  void PrepareRow(int g, ThreadState *t);
  void RunParallel(int items, void (RowEncoder::*step)(int, ThreadState *));
  bool Takeable() const;
  bool CodeRows(ZQTX_CoderStats *stats, zqtx_error *err);
  void Worker(int k);
  template <typename Until>
  void HelpUntil(std::unique_lock<std::mutex> &lk, Until ready);  // the coder, waiting for a row
  bool Room(size_t need);

  ZQTX_Image *img_;
  const ZQTX_PixelSource &px_;
  ZQTX_Progress *progress_;  // told on the calling thread; may be null
  int threads_ = 1;
  bool chroma_ = false, alpha_ = false, halved_ = false, keep_chroma_ = false;
  int band_ = 8;                // pixel rows per band
  int bw_ = 0, cbw_ = 0;        // blocks per luma and chroma row
  int rows_y_ = 0, rows_c_ = 0; // block rows of luma and of each chroma plane
  int total_ = 0;               // block rows in the stream
  std::vector<ThreadState> state_;
  std::vector<int16_t> last_dc_[3];  // per block row: the DC of its last block
  std::unique_ptr<int16_t[]> ring_;  // full-size chroma rows ready for the coder
  std::unique_ptr<ZQTX_CoderContext> ctx_;
  size_t capacity_ = 0;              // bytes of img_->data

  // Step 3, guarded by m_.
  std::mutex m_;
  std::condition_variable work_, coder_;
  int prepare_next_ = 0;     // next block row to hand out for preparing
  std::vector<char> ready_;  // per block row: prepared for the coder
  int consumed_ = 0;         // block rows coded
  bool stop_ = false;        // the coder is done (or gave up): workers leave
};

bool RowEncoder::Setup(int threads, zqtx_error *err) {
  ZQTX_Image &im = *img_;
  chroma_ = ZQTX_HasChroma(im.colorspace);
  alpha_ = ZQTX_HasAlpha(im.colorspace);
  halved_ = (im.flags & FLAG_DOWNSAMPLE_UV) != 0;
  keep_chroma_ = chroma_ && halved_;
  band_ = halved_ ? 16 : 8;
  int lw = im.luma_width, lh = im.luma_height, cw = im.chroma_width, ch = im.chroma_height;
  bw_ = lw / 8;
  cbw_ = cw / 8;
  rows_y_ = lh / 8;
  rows_c_ = ch / 8;
  total_ = rows_y_ + (chroma_ ? 2 * rows_c_ : 0);
  threads_ = threads;

  size_t luma = size_t(lw) * size_t(lh), chr = size_t(cw) * size_t(ch);
  im.y_coefs = ZQTX_Alloc<int16_t>(luma);
  if (keep_chroma_) {
    im.u_coefs = ZQTX_Alloc<int16_t>(chr);
    im.v_coefs = ZQTX_Alloc<int16_t>(chr);
  }
  if (alpha_) im.a_plane = ZQTX_Alloc<uint8_t>(luma);
  if (!im.y_coefs || (keep_chroma_ && (!im.u_coefs || !im.v_coefs)) || (alpha_ && !im.a_plane))
    return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY,
                     "out of memory: %d x %d pixels need %zu bytes of coefficients", im.width,
                     im.height, 2 * (luma + (keep_chroma_ ? 2 * chr : 0)));
  state_.resize(size_t(threads));
  for (ThreadState &t : state_)
    if (!t.Setup(lw, band_))
      return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY, "out of memory for the encoder's threads");
  for (std::vector<int16_t> &v : last_dc_) v.assign(size_t(rows_y_ > rows_c_ ? rows_y_ : rows_c_), 0);
  if (chroma_ && !keep_chroma_) {
    ring_ = ZQTX_Alloc<int16_t>(size_t(cbw_) * 64 * kRingRows);
    if (!ring_)
      return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY, "out of memory for the encoder's rows");
  }
  ctx_ = ZQTX_NewCoderContext();
  if (!ctx_)
    return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY,
                     "out of memory for the coder's models (%zu bytes)", sizeof(ZQTX_CoderContext));
  // A small start: the buffer grows before any piece that might not fit,
  // by at least twice, so the stream is moved a few times at most.
  capacity_ = size_t(1) << 16;
  im.data = ZQTX_Alloc<uint8_t>(capacity_);
  if (!im.data)
    return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY, "out of memory for a coded stream of %zu bytes",
                     capacity_);
  ready_.assign(size_t(total_), 0);
  return true;
}

void RowEncoder::SplitBand(int j, ThreadState *t, bool keep_alpha) {
  const ZQTX_Image &im = *img_;
  int lw = im.luma_width, w = im.width;
  int first = j * band_, rows = im.luma_height - first < band_ ? im.luma_height - first : band_;
  ZQTX_Band px;
  if (first < im.height) {
    px = px_.Band(first, first + rows < im.height ? first + rows : im.height, &t->pixels);
    if (!px) return;  // the call fails once the stage is over
  }
  for (int i = 0; i < rows; i++) {
    int r = first + i;
    size_t o = size_t(i) * size_t(lw);
    uint8_t *y = t->y.get() + o, *u = t->u.get() + o, *v = t->v.get() + o;
    uint8_t *a = keep_alpha && alpha_ ? im.a_plane.get() + size_t(r) * size_t(lw) : t->alpha.get();
    // The margin right of the picture and above it holds the planes' fill.
    int inside = r < im.height ? w : 0;
    if (inside)
      Image_SplitYUVA(px.Row(r), w, 1, y, u, v, a, lw);
    memset(y + inside, 128, size_t(lw - inside));
    memset(u + inside, 128, size_t(lw - inside));
    memset(v + inside, 128, size_t(lw - inside));
    memset(a + inside, 255, size_t(lw - inside));
  }
}

// Block row j of chroma plane p from the band just split: the strip's own
// rows at full size; halved, what Image_DownSample leaves in the whole
// plane's rows 8j..8j+7.
const uint8_t *RowEncoder::ChromaRows(int j, Plane p, ThreadState *t) {
  uint8_t *s = p == kU ? t->u.get() : t->v.get();
  if (!halved_) return s;
  const ZQTX_Image &im = *img_;
  int lw = im.luma_width, lh = im.luma_height, cw = im.chroma_width;
  int rows = lh - j * band_ < band_ ? lh - j * band_ : band_;
  Image_DownSample(s, lw, rows, cw);
  // The bytes the halving does not write (right of its columns, below its
  // rows) keep what the full-size plane holds at the same offset, which
  // lies in rows the band does not have: convert those pixels again.
  ZQTX_Band row;
  for (int i = 0; i < 8; i++) {
    int r = 8 * j + i;
    int from = 2 * i < rows ? lw / 2 : 0;
    for (int k = from; k < cw; k++) {
      size_t o = size_t(r) * size_t(cw) + size_t(k);
      int fr = int(o / size_t(lw)), fc = int(o % size_t(lw));
      int value = 128;
      if (fr < im.height && fc < im.width) {
        if (!row || row.first != fr) row = px_.Band(fr, fr + 1, &t->pixels);
        if (!row) return s;
        const uint8_t *q = row.Pixel(fc, fr);
        int Y, U, V;
        Image_RGB2YUV(q[0], q[1], q[2], &Y, &U, &V);
        value = p == kU ? U : V;
      }
      s[size_t(i) * size_t(cw) + size_t(k)] = uint8_t(value);
    }
  }
  return s;
}

// Step 1 for band j.
void RowEncoder::TransformBand(int j, ThreadState *t) {
  ZQTX_Image &im = *img_;
  int lw = im.luma_width;
  SplitBand(j, t, true);
  int per_band = band_ / 8;
  for (int i = 0; i < per_band && j * per_band + i < rows_y_; i++) {
    int by = j * per_band + i;
    int16_t *row = im.y_coefs.get() + size_t(by) * size_t(bw_) * 64;
    DCT_TransformPlane(t->y.get() + size_t(8 * i) * size_t(lw), row, lw, 8);
    DCT_SumMagnitudes(row, bw_, t->sum[kY]);
    if (bw_) last_dc_[kY][size_t(by)] = row[size_t(bw_ - 1) * 64];
  }
  if (!chroma_ || j >= rows_c_) return;
  for (Plane p : {kU, kV}) {
    const uint8_t *rows = ChromaRows(j, p, t);
    int16_t *row = keep_chroma_ ? (p == kU ? im.u_coefs : im.v_coefs).get() +
                                      size_t(j) * size_t(cbw_) * 64
                                : t->coefs.get();
    DCT_TransformPlane(rows, row, im.chroma_width, 8);
    DCT_SumMagnitudes(row, cbw_, t->sum[p]);
    if (cbw_) last_dc_[p][size_t(j)] = row[size_t(cbw_ - 1) * 64];
  }
}

// Step 2 for item: a luma block row, then chroma block rows (U and V).
void RowEncoder::QuantizeRow(int item, ThreadState *t) {
  ZQTX_Image &im = *img_;
  auto quantize = [&](int16_t *row, int n, Plane p, int by, const int32_t *steps, int group) {
    int32_t dc = by > 0 ? int32_t(last_dc_[p][size_t(by - 1)]) / steps[0] : 0;
    DCT_QuantizeBlocks(row, n, steps, &dc);
    DCT_RangeBlocks2(row, n, t->mins[group], t->maxs[group]);
  };
  if (item < rows_y_) {
    quantize(im.y_coefs.get() + size_t(item) * size_t(bw_) * 64, bw_, kY, item, im.qtab, 0);
    return;
  }
  int j = item - rows_y_;
  if (!keep_chroma_) SplitBand(j, t, false);
  for (Plane p : {kU, kV}) {
    int16_t *row;
    if (keep_chroma_) {
      row = (p == kU ? im.u_coefs : im.v_coefs).get() + size_t(j) * size_t(cbw_) * 64;
    } else {
      row = t->coefs.get();
      DCT_TransformPlane(ChromaRows(j, p, t), row, im.chroma_width, 8);
    }
    quantize(row, cbw_, p, j, im.qtab + 64, 1);
  }
}

// Where block row g (stream order) is read by the coder.
int16_t *RowEncoder::PreparedRow(int g) {
  ZQTX_Image &im = *img_;
  if (g < rows_y_) return im.y_coefs.get() + size_t(g) * size_t(bw_) * 64;
  int j = g - rows_y_;
  if (!keep_chroma_) return ring_.get() + size_t(j % kRingRows) * size_t(cbw_) * 64;
  int16_t *plane = j < rows_c_ ? im.u_coefs.get() : im.v_coefs.get();
  return plane + size_t(j % rows_c_) * size_t(cbw_) * 64;
}

// Step 3 for block row g: rebased, and full-size chroma made once more.
void RowEncoder::PrepareRow(int g, ThreadState *t) {
  ZQTX_Image &im = *img_;
  int16_t *row = PreparedRow(g);
  if (g < rows_y_) {
    DCT_SubBaseBlocks(row, bw_, im.cbt);
    return;
  }
  if (!keep_chroma_) {
    int j = (g - rows_y_) % rows_c_;
    Plane p = g - rows_y_ < rows_c_ ? kU : kV;
    SplitBand(j, t, false);
    DCT_TransformPlane(ChromaRows(j, p, t), row, im.chroma_width, 8);
    int32_t dc = j > 0 ? int32_t(last_dc_[p][size_t(j - 1)]) / im.qtab[64] : 0;
    DCT_QuantizeBlocks(row, cbw_, im.qtab + 64, &dc);
  }
  DCT_SubBaseBlocks(row, cbw_, im.cbt + 64);
}

void RowEncoder::RunParallel(int items, void (RowEncoder::*step)(int, ThreadState *)) {
  std::atomic<int> next{0};
  ZQTX_RunOnThreads(threads_, [&](int k) {
    ThreadState *t = &state_[size_t(k)];
    for (int i = next++; i < items; i = next++) (this->*step)(i, t);
  });
}

bool RowEncoder::Takeable() const {
  if (stop_ || prepare_next_ >= total_) return false;
  // A row of full-size chroma needs its ring slot back from the coder.
  int j = prepare_next_ - rows_y_;
  return keep_chroma_ || j < kRingRows || consumed_ - rows_y_ > j - kRingRows;
}

template <typename Until>
void RowEncoder::HelpUntil(std::unique_lock<std::mutex> &lk, Until ready) {
  while (!ready()) {
    if (Takeable()) {
      int g = prepare_next_++;
      lk.unlock();
      PrepareRow(g, &state_[0]);
      lk.lock();
      ready_[size_t(g)] = 1;
    } else {
      coder_.wait(lk);
    }
  }
}

void RowEncoder::Worker(int k) {
  ThreadState *t = &state_[size_t(k)];
  std::unique_lock<std::mutex> lk(m_);
  while (!stop_ && prepare_next_ < total_) {
    if (!Takeable()) {
      work_.wait(lk);
      continue;
    }
    int g = prepare_next_++;
    if (Takeable()) work_.notify_one();  // more to take: another thread can help
    lk.unlock();
    PrepareRow(g, t);
    lk.lock();
    ready_[size_t(g)] = 1;
    coder_.notify_one();
  }
}

// Makes sure the stream has room for need more bytes, moving it to a larger
// buffer when not. False when no buffer of that size can be had.
bool RowEncoder::Room(size_t need) {
  WHUFF_Coder &c = ctx_->coder;
  uint8_t *data = img_->data.get();
  size_t used = size_t(c.cur - data);
  if (capacity_ - used >= need) return true;
  size_t grown = capacity_ * 2 > used + need ? capacity_ * 2 : used + need;
  if (grown > size_t(INT32_MAX)) grown = size_t(INT32_MAX);
  if (grown <= used) return false;
  std::unique_ptr<uint8_t[]> bigger = ZQTX_Alloc<uint8_t>(grown);
  if (!bigger) return false;
  memcpy(bigger.get(), data, used);
  // The coder's cursor moves with its bytes.
  c.cur = bigger.get() + used;
  c.end = bigger.get() + grown;
  img_->data = std::move(bigger);
  capacity_ = grown;
  return true;
}

bool RowEncoder::CodeRows(ZQTX_CoderStats *stats, zqtx_error *err) {
  ZQTX_Image &im = *img_;
  ZQTX_StageTimer timer(threads_ == 1);
  auto timed = [&](auto &&code) { timer.Time(code); };
  auto no_room = [&](size_t need) {
    return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY,
                     "out of memory for a coded stream of %zu bytes", capacity_ + need);
  };

  // The share of the work done once the block rows are coded (the alpha
  // rows follow).
  const double kCodedShare = alpha_ ? 0.85 : 0.97;
  ZQTX_CoderContext *ctx = ctx_.get();
  DCTArith_SetupEncode(ctx, im.data.get(), capacity_);
  size_t bits[2] = {0, 0};
  for (int k = 0; k < 128; k++) bits[k / 64] += im.bbt[k];
  bool ok = true;
  {
    std::unique_lock<std::mutex> lk(m_);
    for (int g = 0; g < total_ && ok; g++) {
      HelpUntil(lk, [&] { return ready_[size_t(g)] != 0; });
      lk.unlock();
      bool luma = g < rows_y_;
      int blocks = luma ? bw_ : cbw_;
      size_t need = size_t(blocks) * bits[luma ? 0 : 1] * kBytesPerBit;
      if (Room(need)) {
        int16_t *row = PreparedRow(g);
        timed([&] { DCTArith_EncodeBlocks2(ctx, row, blocks, im.bbt + (luma ? 0 : 64)); });
        if (progress_) ok = progress_->Report(ZQTX_Progress::Of(0.4, kCodedShare,
                                                                double(g + 1) / total_), err);
      } else {
        ok = no_room(need);
      }
      lk.lock();
      consumed_ = g + 1;
      // Waking a thread costs the coder a moment of its processor: only for
      // ring rows, a few slots at a time.
      if (!keep_chroma_ && g >= rows_y_ && consumed_ % kRingWake == 0) work_.notify_one();
    }
    stop_ = true;
    work_.notify_all();
  }
  if (ok && alpha_) {
    int lw = im.luma_width, lh = im.luma_height;
    for (int r = 0; r < lh && ok; r += kAlphaRows) {
      int n = lh - r < kAlphaRows ? lh - r : kAlphaRows;
      size_t need = size_t(n) * size_t(lw) * 4 * kBytesPerBit;
      if (!Room(need)) {
        ok = no_room(need);
        break;
      }
      timed([&] { DCTArith_EncodeAlphaRows(ctx, im.a_plane.get(), lw, r, n); });
      if (progress_)
        ok = progress_->Report(ZQTX_Progress::Of(kCodedShare, 0.97, double(r + n) / lh), err);
    }
  }
  if (!ok) return false;
  if (!Room(4 * kBytesPerBit)) return no_room(4 * kBytesPerBit);
  int size = 0;
  timed([&] { size = DCTArith_FinishEncode(ctx, im.data.get()); });
  if (ctx->coder.over) return no_room(ctx->coder.over);
  im.data_size = size;
  stats->coded_bytes = size;
  stats->seconds = timer.Seconds();
  return true;
}

bool RowEncoder::Run(ZQTX_CoderStats *stats, zqtx_error *err) {
  ZQTX_Image &im = *img_;
  for (int k = 0; k < 128; k++) {
    im.cbt[k] = 0;
    im.bbt[k] = 12;
  }
  auto done = [&](double f) { return !progress_ || progress_->Report(f, err); };
  if (!done(0.02)) return false;
  RunParallel(Bands(), &RowEncoder::TransformBand);
  if (!done(0.2)) return false;

  int64_t sum[3][64] = {};
  for (const ThreadState &t : state_)
    for (int p = 0; p < 3; p++)
      for (int k = 0; k < 64; k++) sum[p][k] += t.sum[p][k];
  int n_y = bw_ * rows_y_, n_c = cbw_ * rows_c_;
  DCT_QuantTabFromSums(sum[kY], n_y, im.qtab, im.quality);
  if (chroma_) {
    int32_t step_u[64], step_v[64];
    DCT_QuantTabFromSums(sum[kU], n_c, step_u, im.quality);
    DCT_QuantTabFromSums(sum[kV], n_c, step_v, im.quality);
    DCT_AverageQuantTabs(step_u, step_v, im.qtab + 64);
  }

  RunParallel(rows_y_ + (chroma_ ? rows_c_ : 0), &RowEncoder::QuantizeRow);
  if (!done(0.4)) return false;
  int32_t mins[2][64], maxs[2][64];
  for (int g = 0; g < 2; g++)
    for (int k = 0; k < 64; k++) {
      mins[g][k] = 32767;
      maxs[g][k] = -32768;
      for (const ThreadState &t : state_) {
        if (t.mins[g][k] < mins[g][k]) mins[g][k] = t.mins[g][k];
        if (t.maxs[g][k] > maxs[g][k]) maxs[g][k] = t.maxs[g][k];
      }
    }
  DCT_BaseDepthFromRange(mins[0], maxs[0], im.cbt, im.bbt);
  if (chroma_) DCT_BaseDepthFromRange(mins[1], maxs[1], im.cbt + 64, im.bbt + 64);

  bool ok = true;
  ZQTX_RunOnThreads(threads_, [&](int k) {
    if (k == 0)
      ok = CodeRows(stats, err);
    else
      Worker(k);
  });
  return ok && px_.Check(err);
}

}  // namespace

bool ZQTX_EncodeRows(ZQTX_Image *img, const ZQTX_PixelSource &px, int threads,
                     ZQTX_CoderStats *stats, zqtx_error *err, ZQTX_Progress *progress) {
  ZQTX_UpdateImageSizes(img);
  if (!ZQTX_ImageSizeFits(img->luma_width, img->luma_height))
    return ZQTX_Fail(err, ZQTX_ERROR_TOO_LARGE, "image too large: %d x %d pixels", img->width,
                     img->height);
  // The tables and kernels are set up before any other thread reads them.
  ZQTX_LibraryInit();
  bool ok;
  {
    RowEncoder enc(img, px, progress);
    ok = enc.Setup(ZQTX_ThreadCount(threads, uint64_t(img->width) * uint64_t(img->height)), err) &&
         enc.Run(stats, err);
  }
  // Only the tables and the stream are left for the container.
  ZQTX_ReleaseCoefBuffers(img);
  img->a_plane.reset();
  return ok;
}
