// Decoding block row by block row: the coder runs on the calling thread and
// hands each decoded block row to the others, which rebuild it and turn
// finished pixel rows into output as soon as every plane has them.
//
// The stages of one block row, in stream order (Y rows, U rows, V rows):
//   1. coder: the row's coefficients into a slot of a small ring;
//   2. dequantisation: bases, steps, running DC and noise, in place in the
//      slot; one row at a time in stream order, because the noise is one
//      sequence drawn in that order and the running DC runs along a plane;
//   3. inverse transform: the slot into the row's eight plane rows, on any
//      thread, in any order; the slot is then free for the coder again.
// Then the alpha rows, decoded by the coder straight into their plane, and
// the colour merge of pixel rows once every plane has them. Into the
// caller's buffer, the merge waits until the coder has read the whole
// stream and found it intact, so that a damaged stream leaves the buffer
// untouched; into a buffer of the call's own, it follows the coder.
// The bytes depend on none of the timing: each stage's inputs are final
// before it starts, and the serial stage runs in stream order.
//
// Into a sink (a row callback), the merge follows the coder too, a band at
// a time on any thread into one of a few band buffers, which go to the
// callback one at a time in the stream's row order (the bottom of the
// picture first);
// the last plane of the stream is then a window of a few block rows, which
// its transform (or, for alpha, the coder) fills only as fast as the merge
// frees them.
//
// The coder wakes a sleeping thread only when a few rows are waiting: a
// thread woken on the coder's processor takes it over for a moment, so
// waking one for every row would slow the coder down.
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
#include "transform/noise.h"
#include "transform/reconstruct.h"

namespace {

constexpr int kAlphaCheck = 8;   // alpha rows decoded between checks for the stream's end
constexpr int kAlphaReport = 32; // alpha rows decoded between reports to the merge
constexpr int kMergeRows = 16;   // pixel rows one merge task converts at most
constexpr int kDequantRows = 4;  // block rows one dequantisation task takes; what wakes a thread
constexpr int kCoderRows = 4;    // block rows the coder decodes at most between takings of the lock
// Coefficient rows between the coder and the transforms: enough that a
// rebuilding thread that falls behind for a moment does not stop the coder,
// few enough to stay in the coder's cache.
constexpr int kSlots = 16;
// Block rows of the last coded plane held at once into a sink, and alpha
// rows (a multiple of kAlphaCheck and of kAlphaReport).
constexpr int kWindowRows = 4;
constexpr int kAlphaWindow = 64;
constexpr int kBandsMax = 4;  // band buffers into a sink: merges at once, and the one delivered

// One coded plane: where its block rows go and the tables they need.
struct PlaneRows {
  uint8_t *plane = nullptr;  // rebuilt samples, width bytes per row
  int width = 0;
  int blocks = 0;            // blocks per block row
  int rows = 0;              // block rows
  int first = 0;             // stream index of its first block row
  int held = 0;              // block rows the buffer holds: rows, or a window of them
  const uint8_t *depths = nullptr;
  const int16_t *bases = nullptr;
  const int32_t *steps = nullptr;
};

class RowDecoder {
 public:
  // early: the output is the call's own, and may be written before the
  // stream is known to be intact.
  RowDecoder(const ZQTX_Image *img, ZQTX_OutRows out, bool early, ZQTX_Progress *progress,
             const ZQTX_RowSink *sink)
      : img_(img), out_(out), early_(early || sink), progress_(progress), sink_(sink) {}

  // Allocates everything; false with err set when memory runs out.
  bool Setup(int threads, zqtx_error *err);

  // Runs the decode on the thread count given to Setup; fills stats. False
  // with err set when the stream turns out damaged.
  bool Run(uint8_t *stream, size_t size, ZQTX_CoderStats *stats, zqtx_error *err);

 private:
  enum Kind { kNone, kDequant, kTransform, kMerge, kDeliver };
  struct Task {
    Kind kind = kNone;
    int first = 0, end = 0;  // block rows (stream order) or pixel rows
    int band = 0;            // into a sink: the band buffer merged into or delivered
  };
  // A band buffer into a sink and the rows it holds.
  struct Band {
    enum State { kFree, kMerging, kMerged } state = kFree;
    int first = 0, end = 0;
  };

  int PlaneOf(int g) const {
    int p = 0;
    while (p + 1 < planes_ && g >= plane_[p + 1].first) p++;
    return p;
  }
  int16_t *Slot(int g) { return ring_.get() + size_t(g % slots_) * slot_len_; }
  bool Finished() const {
    return failed_ || ((sink_ ? delivered_ : merged_) == img_->height && rebuilt_count_ == total_);
  }
  uint8_t *BandBuffer(int band) const {
    return band_.get() + size_t(band) * size_t(kMergeRows) * 4 * size_t(img_->width);
  }
  bool SlotFree(int g) const { return g < slots_ || rebuilt_[size_t(g - slots_)]; }
  // Row y of plane p's samples, wherever its window keeps it.
  uint8_t *PlaneRow(int p, int y) const {
    const PlaneRows &q = plane_[p];
    return q.plane + size_t((y >> 3) % q.held * 8 + (y & 7)) * size_t(q.width);
  }
  // Alpha row y: the plane's, or its window's (after the row kept above it).
  uint8_t *AlphaRow(int y) const {
    int lw = img_->luma_width;
    return a_.get() + size_t(alpha_window_ ? 1 + y % kAlphaWindow : y) * size_t(lw);
  }
  // Whether block row g's samples have a place: a window's row is free
  // once the merge is past every pixel row it held.
  bool PlaceFree(int g) const {
    int p = PlaneOf(g);
    const PlaneRows &q = plane_[p];
    int by = g - q.first;
    if (q.held == q.rows || by < q.held) return true;
    int scale = p > 0 && halved_ ? 16 : 8;
    return merged_ >= (by - q.held + 1) * scale;
  }
  int MergeLimit() const;
  // More work waiting than the thread that takes the next task will do
  // right after it: worth waking another.
  bool MoreThanOne() const {
    return dequantised_ - transform_next_ >= 2 || MergeLimit() - merge_next_ > kMergeRows;
  }
  // rebuild_only: dequantisation and transforms alone, what frees the
  // coder's slots.
  bool Take(Task *t, bool rebuild_only = false);
  void Execute(const Task &t, int thread);
  void Complete(const Task &t);
  void Worker(int thread);
  bool Coder(uint8_t *stream, size_t size, ZQTX_CoderStats *stats, zqtx_error *err);
  // Runs tasks on the calling thread until ready() holds (checked under
  // the lock held by lk), waiting when there is nothing to do.
  template <typename Until>
  void HelpUntil(std::unique_lock<std::mutex> &lk, int thread, Until ready);
  // The coder's wait for room: into a sink, once another thread works, the
  // merges and the caller's callback are left to it, so that the coder
  // goes on as soon as its room is free.
  template <typename Until>
  void WaitForRoom(std::unique_lock<std::mutex> &lk, Until ready);

  const ZQTX_Image *img_;
  ZQTX_OutRows out_;
  bool early_;
  ZQTX_Progress *progress_;  // told on the coder's thread, the calling one; may be null
  const ZQTX_RowSink *sink_; // may be null
  bool alpha_window_ = false;           // alpha kept as a window of kAlphaWindow rows
  std::unique_ptr<uint8_t[]> band_;     // into a sink: bands_ buffers of kMergeRows rows
  int bands_ = 0;
  int threads_ = 1;
  bool chroma_ = false, alpha_ = false, halved_ = false;
  PlaneRows plane_[3];
  int planes_ = 1;
  int total_ = 0;  // block rows in the stream
  std::unique_ptr<uint8_t[]> y_, u_, v_, a_;
  std::unique_ptr<uint8_t[]> fill_;      // constant rows: 128 (no chroma), 255 (no alpha)
  std::unique_ptr<uint8_t[]> scratch_;   // per thread: doubled U and V rows
  std::unique_ptr<ZQTX_CoderContext> ctx_;
  std::unique_ptr<int16_t[]> ring_;
  int slots_ = 1;
  size_t slot_len_ = 0;

  // Guarded by m_.
  std::mutex m_;
  std::condition_variable work_;   // workers: a task may be ready, or all is done
  std::condition_variable coder_;  // the coder: a slot may be free, or all is done
  int coded_ = 0;                  // block rows the coder has decoded
  int dequantised_ = 0;            // block rows dequantised, a prefix of the coded
  bool dequant_busy_ = false;      // a thread holds the serial stage
  int transform_next_ = 0;         // next dequantised row to hand out for the transform
  std::vector<char> rebuilt_;      // per block row: transformed, its slot free
  int rebuilt_count_ = 0;
  int prefix_[3] = {0, 0, 0};      // per plane: leading block rows rebuilt
  int merge_next_ = 0;             // next pixel row to hand out for the merge
  int merged_ = 0;                 // pixel rows merged (into a sink: the leading rows)
  Band band_state_[kBandsMax];     // into a sink
  int delivered_ = 0;              // into a sink: leading pixel rows delivered
  bool delivering_ = false;        // into a sink: a thread is in the callback
  int alpha_rows_ = 0;             // alpha rows decoded
  int running_ = 0;                // threads other than the coder running a task
  int workers_ = 0;                // threads other than the coder started (they stay to the end)
  bool intact_ = false;            // the coder has read the whole stream and found it intact
  bool failed_ = false;            // the stream is damaged, or the sink cancels: everyone stops
  bool damaged_ = false;           // the coder found the stream damaged (err holds why)
  bool cancelled_ = false;         // the sink's callback asked to stop

  // The serial stage's state, touched only by the thread holding it.
  ZQTX_Noise noise_ = ZQTX_NOISE_START;
  int32_t dc_ = 0;
};

bool RowDecoder::Setup(int threads, zqtx_error *err) {
  const ZQTX_Image &im = *img_;
  chroma_ = ZQTX_HasChroma(im.colorspace);
  alpha_ = ZQTX_HasAlpha(im.colorspace);
  halved_ = chroma_ && (im.flags & FLAG_DOWNSAMPLE_UV);
  int lw = im.luma_width, lh = im.luma_height, cw = im.chroma_width, ch = im.chroma_height;
  threads_ = threads;

  // Into a sink, the last plane of the stream is held as a window.
  int luma_held = lh / 8, chroma_held = ch / 8;
  if (sink_ && !alpha_) {
    int &held = chroma_ ? chroma_held : luma_held;
    if (held > kWindowRows) held = kWindowRows;
  }
  alpha_window_ = sink_ && alpha_ && lh > kAlphaWindow;
  size_t luma_bytes = size_t(8 * luma_held) * size_t(lw);
  size_t u_bytes = chroma_ ? size_t(ch) * size_t(cw) : 0;
  size_t v_bytes = chroma_ ? size_t(8 * chroma_held) * size_t(cw) : 0;
  size_t a_bytes = alpha_ ? size_t(alpha_window_ ? 1 + kAlphaWindow : lh) * size_t(lw) : 0;
  y_ = ZQTX_Alloc<uint8_t>(luma_bytes);
  if (chroma_) {
    u_ = ZQTX_Alloc<uint8_t>(u_bytes);
    v_ = ZQTX_Alloc<uint8_t>(v_bytes);
  }
  if (alpha_) a_ = ZQTX_Alloc<uint8_t>(a_bytes);
  fill_ = ZQTX_Alloc<uint8_t>(2 * size_t(lw));
  scratch_ = ZQTX_Alloc<uint8_t>(2 * size_t(lw) * size_t(threads));
  bands_ = threads < kBandsMax ? threads : kBandsMax;
  if (sink_) band_ = ZQTX_Alloc<uint8_t>(size_t(bands_) * kMergeRows * 4 * size_t(im.width));
  if (!y_ || (chroma_ && (!u_ || !v_)) || (alpha_ && !a_) || !fill_ || !scratch_ ||
      (sink_ && !band_))
    return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY,
                     "out of memory: %d x %d pixels need %zu bytes of planes", im.width,
                     im.height, luma_bytes + u_bytes + v_bytes + a_bytes);
  memset(fill_.get(), 128, size_t(lw));
  memset(fill_.get() + lw, 255, size_t(lw));

  plane_[0] = PlaneRows{y_.get(), lw, lw / 8, lh / 8, 0, luma_held, im.bbt, im.cbt, im.qtab};
  planes_ = 1;
  if (chroma_) {
    int rows = ch / 8;
    plane_[1] = PlaneRows{u_.get(), cw, cw / 8, rows, lh / 8, rows, im.bbt + 64, im.cbt + 64,
                          im.qtab + 64};
    plane_[2] = PlaneRows{v_.get(), cw, cw / 8, rows, lh / 8 + rows, chroma_held, im.bbt + 64,
                          im.cbt + 64, im.qtab + 64};
    planes_ = 3;
  }
  total_ = plane_[planes_ - 1].first + plane_[planes_ - 1].rows;
  rebuilt_.assign(size_t(total_), 0);

  int widest = lw / 8;
  slot_len_ = size_t(widest) * 64;
  slots_ = kSlots;
  if (slots_ > total_) slots_ = total_ > 0 ? total_ : 1;
  ring_ = ZQTX_Alloc<int16_t>(slot_len_ * size_t(slots_));
  if (!ring_)
    return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY,
                     "out of memory for %d block rows of coefficients", slots_);
  ctx_ = ZQTX_NewCoderContext();
  if (!ctx_)
    return ZQTX_Fail(err, ZQTX_ERROR_OUT_OF_MEMORY,
                     "out of memory for the coder's models (%zu bytes)",
                     sizeof(ZQTX_CoderContext));
  return true;
}

int RowDecoder::MergeLimit() const {
  if (!intact_ && !early_) return 0;
  int limit = img_->height;
  auto cap = [&limit](int rows) {
    if (rows < limit) limit = rows;
  };
  cap(prefix_[0] * 8);
  if (chroma_) {
    int done = prefix_[1] < prefix_[2] ? prefix_[1] : prefix_[2];
    cap(done * (halved_ ? 16 : 8));
  }
  if (alpha_ && !intact_) cap(alpha_rows_);
  return limit;
}

bool RowDecoder::Take(Task *t, bool rebuild_only) {
  if (failed_) return false;
  // The serial stage first: everything behind it waits for it.
  if (!dequant_busy_ && dequantised_ < coded_) {
    int end = coded_ < dequantised_ + kDequantRows ? coded_ : dequantised_ + kDequantRows;
    *t = Task{kDequant, dequantised_, end};
    dequant_busy_ = true;
    return true;
  }
  if (transform_next_ < dequantised_ && PlaceFree(transform_next_)) {
    *t = Task{kTransform, transform_next_, transform_next_ + 1};
    transform_next_++;
    return true;
  }
  if (rebuild_only) return false;
  int band = 0;
  if (sink_) {
    // The next band to deliver first: it frees its buffer.
    for (int b = 0; b < bands_; b++) {
      const Band &d = band_state_[b];
      if (!delivering_ && d.state == Band::kMerged && d.first == delivered_) {
        *t = Task{kDeliver, d.first, d.end, b};
        delivering_ = true;
        return true;
      }
    }
    while (band < bands_ && band_state_[band].state != Band::kFree) band++;
    if (band == bands_) return false;
  }
  int limit = MergeLimit();
  if (merge_next_ < limit) {
    int end = limit < merge_next_ + kMergeRows ? limit : merge_next_ + kMergeRows;
    *t = Task{kMerge, merge_next_, end, band};
    merge_next_ = end;
    if (sink_) band_state_[band] = Band{Band::kMerging, t->first, end};
    return true;
  }
  return false;
}

void RowDecoder::Execute(const Task &t, int thread) {
  switch (t.kind) {
    case kDequant:
      for (int g = t.first; g < t.end; g++) {
        const PlaneRows &p = plane_[PlaneOf(g)];
        if (g == p.first) dc_ = 0;  // every plane's running DC starts from 0
        IDCT_DequantizeBlocks(Slot(g), p.blocks, p.bases, p.steps, &dc_, &noise_);
      }
      break;
    case kTransform: {
      int g = t.first;
      const PlaneRows &p = plane_[PlaneOf(g)];
      IDCT_PutBlockRow(Slot(g), p.blocks, PlaneRow(PlaneOf(g), 8 * (g - p.first)), p.width);
      break;
    }
    case kMerge: {
      const ZQTX_Image &im = *img_;
      int lw = im.luma_width, w = im.width;
      uint8_t *tu = scratch_.get() + 2 * size_t(lw) * size_t(thread), *tv = tu + lw;
      for (int r = t.first; r < t.end; r++) {
        const uint8_t *u = fill_.get(), *v = fill_.get();
        if (halved_) {
          Image_UpSampleRow(PlaneRow(1, r >> 1), w, tu);
          Image_UpSampleRow(PlaneRow(2, r >> 1), w, tv);
          u = tu;
          v = tv;
        } else if (chroma_) {
          u = PlaneRow(1, r);
          v = PlaneRow(2, r);
        }
        const uint8_t *a = alpha_ ? AlphaRow(r) : fill_.get() + lw;
        // A band's rows go to the callback top first (plane rows count up
        // from the bottom of the picture).
        uint8_t *dst = sink_ ? BandBuffer(t.band) + size_t(t.end - 1 - r) * 4 * size_t(w)
                             : out_.bottom + ptrdiff_t(r) * out_.step;
        Image_MergeYUVA(dst, w, 1, PlaneRow(0, r), u, v, a, lw);
      }
      break;
    }
    case kDeliver: {
      const ZQTX_Image &im = *img_;
      if (sink_->fn(sink_->user, uint32_t(im.height - t.end), uint32_t(t.end - t.first),
                    BandBuffer(t.band), 4 * size_t(im.width)) != 0) {
        std::lock_guard<std::mutex> lk(m_);
        cancelled_ = failed_ = true;
      }
      break;
    }
    case kNone:
      break;
  }
}

void RowDecoder::Complete(const Task &t) {
  switch (t.kind) {
    case kDequant:
      dequantised_ = t.end;
      dequant_busy_ = false;
      break;
    case kTransform: {
      int g = t.first, p = PlaneOf(g);
      rebuilt_[size_t(g)] = 1;
      rebuilt_count_++;
      while (prefix_[p] < plane_[p].rows && rebuilt_[size_t(plane_[p].first + prefix_[p])])
        prefix_[p]++;
      coder_.notify_one();  // its slot is free
      break;
    }
    case kMerge:
      if (!sink_) {
        merged_ += t.end - t.first;
        break;
      }
      // The leading rows merged: up to the first band still merging.
      band_state_[t.band].state = Band::kMerged;
      merged_ = merge_next_;
      for (int b = 0; b < bands_; b++)
        if (band_state_[b].state == Band::kMerging && band_state_[b].first < merged_)
          merged_ = band_state_[b].first;
      coder_.notify_one();  // window rows may be free
      break;
    case kDeliver:
      band_state_[t.band].state = Band::kFree;
      delivered_ = t.end;
      delivering_ = false;
      if (MoreThanOne()) work_.notify_one();  // a buffer is free for the next merge
      break;
    case kNone:
      break;
  }
  if (Finished()) {
    work_.notify_all();
    coder_.notify_all();
  }
}

template <typename Until>
void RowDecoder::HelpUntil(std::unique_lock<std::mutex> &lk, int thread, Until ready) {
  Task t;
  while (!ready()) {
    if (Take(&t)) {
      lk.unlock();
      Execute(t, thread);
      lk.lock();
      Complete(t);
    } else {
      coder_.wait(lk);
    }
  }
}

template <typename Until>
void RowDecoder::WaitForRoom(std::unique_lock<std::mutex> &lk, Until ready) {
  if (!sink_) return HelpUntil(lk, 0, ready);
  Task t;
  while (!ready()) {
    bool others = workers_ > 0;
    if (Take(&t, others)) {
      lk.unlock();
      Execute(t, 0);
      lk.lock();
      Complete(t);
      continue;
    }
    if (others && running_ == 0) work_.notify_one();  // what is left is theirs
    coder_.wait(lk);
  }
}

void RowDecoder::Worker(int thread) {
  std::unique_lock<std::mutex> lk(m_);
  workers_++;
  Task t;
  while (!Finished()) {
    if (!Take(&t)) {
      work_.wait(lk);
      continue;
    }
    if (MoreThanOne()) work_.notify_one();
    running_++;
    lk.unlock();
    Execute(t, thread);
    lk.lock();
    running_--;
    Complete(t);
  }
}

bool RowDecoder::Coder(uint8_t *stream, size_t size, ZQTX_CoderStats *stats, zqtx_error *err) {
  ZQTX_StageTimer timer(threads_ == 1);
  auto timed = [&](auto &&code) { timer.Time(code); };
  ZQTX_CoderContext *ctx = ctx_.get();
  int32_t data_size = img_->data_size;
  std::unique_lock<std::mutex> lk(m_);
  // A stream found damaged stops everyone; the output stays untouched.
  auto fail = [&] {
    failed_ = damaged_ = true;
    work_.notify_all();
    return false;
  };

  // The share of the work done once the block rows are decoded, and once
  // the alpha rows are too (the output follows).
  const double kCodedShare = alpha_ ? 0.75 : 0.95, kAlphaShare = 0.95;
  DCTArith_SetupDecode(ctx, stream, size);
  for (int g = 0; g < total_;) {
    WaitForRoom(lk, [&] { return failed_ || SlotFree(g); });
    if (failed_) return false;  // the sink cancelled
    // The rows that have room, up to a few, between two takings of the
    // lock: the lock and the wake-ups cost the coder less.
    int end = g + 1;
    while (end < total_ && end - g < kCoderRows && SlotFree(end)) end++;
    lk.unlock();
    bool ok = true, plane_end = false;
    for (; g < end && ok; g++) {
      const PlaneRows &p = plane_[PlaneOf(g)];
      int16_t *slot = Slot(g);
      timed([&] { DCTArith_DecodeBlocks2(ctx, slot, p.blocks, p.depths); });
      ok = DCTArith_CheckLookAhead(ctx, data_size, err) &&
           (!progress_ || progress_->Report(kCodedShare * (g + 1) / total_, err));
      plane_end = plane_end || g + 1 == p.first + p.rows;
    }
    lk.lock();
    if (!ok) return fail();
    coded_ = g;
    // A running thread looks for more before it sleeps; otherwise wake one
    // once a few rows wait, or at a plane's end.
    if (running_ == 0 && (coded_ - dequantised_ >= kDequantRows || plane_end)) work_.notify_one();
  }
  if (alpha_) {
    int lw = img_->luma_width, lh = img_->luma_height;
    for (int r = 0; r < lh;) {
      int end = lh - r < kAlphaReport ? lh : r + kAlphaReport;
      // A window's rows are free once merged.
      if (alpha_window_) WaitForRoom(lk, [&] { return failed_ || end - merged_ <= kAlphaWindow; });
      if (failed_) return false;  // the sink cancelled
      lk.unlock();
      for (; r < end; r += kAlphaCheck) {
        int n = end - r < kAlphaCheck ? end - r : kAlphaCheck;
        if (alpha_window_) {
          // Each row is predicted from the one above: the window's first
          // row follows a copy of its last.
          uint8_t *row = AlphaRow(r);
          if (r > 0 && row == AlphaRow(0)) memcpy(a_.get(), AlphaRow(r - 1), size_t(lw));
          timed([&] { DCTArith_DecodeAlphaRows(ctx, r ? row - lw : row, lw, r ? 1 : 0, n); });
        } else {
          timed([&] { DCTArith_DecodeAlphaRows(ctx, a_.get(), lw, r, n); });
        }
        if (!DCTArith_CheckLookAhead(ctx, data_size, err) ||
            (progress_ && !progress_->Report(ZQTX_Progress::Of(kCodedShare, kAlphaShare,
                                                                double(r + n) / lh),
                                             err))) {
          lk.lock();
          return fail();
        }
      }
      lk.lock();
      alpha_rows_ = r;
      if (early_ && running_ == 0) work_.notify_one();
    }
  }
  stats->coded_bytes = DCTArith_FinishDecode(ctx, stream);
  stats->seconds = timer.Seconds();
  intact_ = true;
  work_.notify_all();  // the merge can run to the end
  HelpUntil(lk, 0, [&] { return Finished(); });
  return true;
}

bool RowDecoder::Run(uint8_t *stream, size_t size, ZQTX_CoderStats *stats, zqtx_error *err) {
  bool ok = false;
  ZQTX_RunOnThreads(threads_, [&](int k) {
    if (k == 0)
      ok = Coder(stream, size, stats, err);
    else
      Worker(k);
  });
  // Damage the coder found stands; else the sink's stop.
  if (cancelled_ && !damaged_)
    return ZQTX_Fail(err, ZQTX_ERROR_CANCELLED,
                     "cancelled by the row callback with %d of %d rows delivered", delivered_,
                     img_->height);
  return ok && !cancelled_;
}

}  // namespace

bool ZQTX_CheckStream(const ZQTX_Image *img, zqtx_error *err) {
  return DCTArith_CheckDepths(img->bbt, ZQTX_HasChroma(img->colorspace) ? 128 : 64, err);
}

bool ZQTX_DecodeRows(ZQTX_Image *img, const uint8_t *stream, size_t size, ZQTX_OutRows out,
                     bool own_output, int threads, ZQTX_CoderStats *stats, zqtx_error *err,
                     ZQTX_Progress *progress, const ZQTX_RowSink *sink) {
  ZQTX_UpdateImageSizes(img);
  if (!ZQTX_ImageSizeFits(img->width, img->height))
    return ZQTX_Fail(err, ZQTX_ERROR_TOO_LARGE, "image too large: %d x %d pixels", img->width,
                     img->height);
  if (!ZQTX_CheckStream(img, err)) return false;
  // The tables and kernels are set up before any other thread reads them.
  ZQTX_LibraryInit();
  RowDecoder dec(img, out, own_output, progress, sink);
  if (!dec.Setup(ZQTX_ThreadCount(threads, uint64_t(img->width) * uint64_t(img->height)), err))
    return false;
  // The decoder only reads the stream.
  return dec.Run(const_cast<uint8_t *>(stream), size, stats, err);
}

bool ZQTX_CheckDecodable(const ZQTX_Image *img, bool has_stream, uint64_t max_pixels,
                         const char *name, zqtx_error *err) {
  if (!has_stream)
    return ZQTX_FailDetail(err, ZQTX_ERROR_NO_DATA, ZQTX_DETAIL_NO_DATA, 0, 0,
                           "%s: the file holds no coded picture", name);
  // A few bytes can declare 65535 x 65535 pixels: refuse before allocating.
  if (!ZQTX_ImageSizeFits(img->width, img->height) ||
      (max_pixels && uint64_t(img->width) * uint64_t(img->height) > max_pixels))
    return ZQTX_FailDetail(err, ZQTX_ERROR_TOO_LARGE, ZQTX_DETAIL_SIZE, uint32_t(img->width),
                           uint32_t(img->height), "%s: a picture of %d x %d pixels is too large%s",
                           name, img->width, img->height,
                           ZQTX_ImageSizeFits(img->width, img->height) ? " for max_pixels" : "");
  return true;
}
