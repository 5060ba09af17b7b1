#include "imageio/tga.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <new>
#include <vector>

#include "zqtx/zqtx.h"

namespace {

// A header byte past the end of the file reads as 255, as getc's EOF does
// when kept to a byte, so a short file always fails the depth test.
inline int HeaderByte(FILE *fd) { return getc(fd) & 0xFF; }

void PrintTruncated(const char *name, size_t got, size_t want) {
  printf("Img_LoadTGA: %s: file ends inside its pixel data (%zu of %zu bytes)\n", name, got, want);
}

// One row of file pixels, B, G, R[, A], to R, G, B, A (A 255 without it).
void ConvertRow(const uint8_t *in, uint8_t *out, size_t width, size_t bpp) {
  if (bpp == 4) {
    for (size_t i = 0; i < width; i++) {
      out[4 * i] = in[4 * i + 2];
      out[4 * i + 1] = in[4 * i + 1];
      out[4 * i + 2] = in[4 * i];
      out[4 * i + 3] = in[4 * i + 3];
    }
  } else {
    for (size_t i = 0; i < width; i++) {
      out[4 * i] = in[3 * i + 2];
      out[4 * i + 1] = in[3 * i + 1];
      out[4 * i + 2] = in[3 * i];
      out[4 * i + 3] = 255;
    }
  }
}

// Pictures from this many pixels on are converted by helper threads, one
// per core beside the reader up to kMaxHelpers: the first touch of the
// pixel buffer, which the kernel serves page by page, is most of the work.
constexpr size_t kThreadedPixels = size_t(1) << 18;
constexpr int kMaxHelpers = 7;

int Helpers(int threads) {
  int n = threads > 0 ? threads : int(std::thread::hardware_concurrency());
  return n <= 1 ? 0 : std::min(n - 1, kMaxHelpers);
}

// Reads the pixel data slice by slice and converts each slice into the
// picture, on the calling thread alone or on helpers while it reads the next.
class SliceReader {
 public:
  SliceReader(FILE *fd, size_t width, size_t height, size_t bpp, bool top_first, uint8_t *out)
      : fd_(fd), width_(width), height_(height), bpp_(bpp), top_first_(top_first), out_(out) {
    in_row_ = width * bpp;
    slice_rows_ = in_row_ ? std::max<size_t>(1, kSliceBytes / in_row_) : 1;
  }

  // The bytes read: all of them, unless the file ends early.
  size_t Run(int helpers) {
    std::vector<std::thread> crew;
    for (int k = 0; k < helpers; k++) {
      try {
        crew.emplace_back([this] { Help(); });
      } catch (const std::exception &) {
        break;  // the system has no thread for us: convert on this one
      }
    }
    size_t slots = crew.empty() ? 1 : 2 * crew.size() + 1;
    buffers_.assign(slots, std::vector<uint8_t>());
    for (size_t i = 0; i < slots; i++) free_.push_back(i);
    size_t got = 0;
    for (size_t first = 0; first < height_ && in_row_; first += slice_rows_) {
      size_t rows = std::min(slice_rows_, height_ - first);
      size_t slot;
      {
        std::unique_lock<std::mutex> lk(m_);
        freed_.wait(lk, [this] { return !free_.empty(); });
        slot = free_.back();
        free_.pop_back();
      }
      std::vector<uint8_t> &b = buffers_[slot];
      b.resize(rows * in_row_);
      size_t part = fread(b.data(), 1, b.size(), fd_);
      got += part;
      if (part != b.size()) break;
      if (crew.empty()) {
        Convert(b, first);
        free_.push_back(slot);
        continue;
      }
      std::lock_guard<std::mutex> lk(m_);
      ready_.push_back({slot, first});
      filled_.notify_one();
    }
    {
      std::lock_guard<std::mutex> lk(m_);
      done_ = true;
      filled_.notify_all();
    }
    for (std::thread &t : crew) t.join();
    return got;
  }

 private:
  static constexpr size_t kSliceBytes = size_t(1) << 18;

  void Convert(const std::vector<uint8_t> &b, size_t first) {
    for (size_t i = 0; i * in_row_ < b.size(); i++) {
      size_t r = first + i;
      ConvertRow(b.data() + i * in_row_, out_ + (top_first_ ? height_ - 1 - r : r) * width_ * 4,
                 width_, bpp_);
    }
  }

  void Help() {
    std::unique_lock<std::mutex> lk(m_);
    for (;;) {
      filled_.wait(lk, [this] { return done_ || !ready_.empty(); });
      if (ready_.empty()) return;  // done, and nothing left
      std::pair<size_t, size_t> job = ready_.front();
      ready_.pop_front();
      lk.unlock();
      Convert(buffers_[job.first], job.second);
      lk.lock();
      free_.push_back(job.first);
      freed_.notify_one();
    }
  }

  FILE *fd_;
  size_t width_, height_, bpp_;
  bool top_first_;
  uint8_t *out_;
  size_t in_row_ = 0, slice_rows_ = 1;
  std::vector<std::vector<uint8_t>> buffers_;
  // Guarded by m_ once helpers run.
  std::mutex m_;
  std::condition_variable filled_, freed_;
  std::vector<size_t> free_;                      // buffers to read into
  std::deque<std::pair<size_t, size_t>> ready_;   // buffers read: slot, first row
  bool done_ = false;
};

}  // namespace

std::unique_ptr<uint8_t[]> Img_LoadTGA(FILE *fd, int *width, int *height, const char *name,
                                       int threads) {
  uint8_t h[18];
  for (int i = 0; i < 18; i++) h[i] = uint8_t(HeaderByte(fd));
  int id_length = h[0];
  int cmap_type = h[1];
  int image_type = h[2];
  int w = h[12] | h[13] << 8;
  int hh = h[14] | h[15] << 8;
  int depth = h[16];
  int descriptor = h[17];

  if (image_type != 2 || (depth != 32 && depth != 24) || cmap_type != 0) {
    printf("Img_LoadTGA: only RGB(24)/RGBA(32) uncompressed images supported.\n");
    printf("   bpp: %d, type: %d\n", depth, cmap_type);
    return nullptr;
  }
  for (int i = 0; i < id_length; i++) {
    if (getc(fd) == EOF) {
      printf("Img_LoadTGA: %s: file ends inside its image ID\n", name);
      return nullptr;
    }
  }
  if (!zqtx_size_fits(uint32_t(w), uint32_t(hh))) {
    printf("Img_LoadTGA: %s: picture of %d x %d pixels is too large\n", name, w, hh);
    return nullptr;
  }

  size_t n = size_t(w) * size_t(hh);
  size_t bpp = size_t(depth / 8);
  size_t bytes = n * bpp;
  // A seekable file that is too short is refused before the buffer exists.
  long here = ftell(fd);
  if (here >= 0 && fseek(fd, 0, SEEK_END) == 0) {
    long end = ftell(fd);
    fseek(fd, here, SEEK_SET);
    if (end >= here && size_t(end - here) < bytes) {
      PrintTruncated(name, size_t(end - here), bytes);
      return nullptr;
    }
  }
  std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[n > 0 ? n * 4 : 1]);
  if (!pixels) {
    printf("Img_LoadTGA: %s: out of memory for %d x %d pixels\n", name, w, hh);
    return nullptr;
  }
  // Read a slice of whole rows at a time into a small buffer and convert
  // each row straight to its place, bottom row first: every pass over the
  // pixels runs forwards, from memory that stays in the cache. For large
  // pictures a few helper threads convert while this one reads on.
  SliceReader reader(fd, size_t(w), size_t(hh), bpp, (descriptor & 0x20) != 0, pixels.get());
  size_t got = reader.Run(n >= kThreadedPixels ? Helpers(threads) : 0);
  if (got != bytes) {
    PrintTruncated(name, got, bytes);
    return nullptr;
  }
  *width = w;
  *height = hh;
  return pixels;
}

int Img_StoreTGA(FILE *fd, const uint8_t *pixels, int width, int height, bool top_first) {
  uint8_t h[18] = {0, 0, 2};
  h[12] = uint8_t(width);
  h[13] = uint8_t(width >> 8);
  h[14] = uint8_t(height);
  h[15] = uint8_t(height >> 8);
  h[16] = 32;
  h[17] = 8;
  if (fwrite(h, 1, 18, fd) != 18) return -1;
  if (width <= 0 || height <= 0) return 0;
  // Swap R and B a slice of whole rows at a time, so the file is written in
  // large blocks; a row is at most 65535 pixels.
  const size_t kSlice = 1 << 16;
  const size_t w = size_t(width), rows = size_t(height);
  std::vector<uint8_t> buf(kSlice * 4);
  size_t fill = 0;  // pixels waiting in buf
  for (size_t r = 0; r < rows; r++) {
    if (fill + w > kSlice) {
      if (fwrite(buf.data(), 4, fill, fd) != fill) return -1;
      fill = 0;
    }
    const uint8_t *s = pixels + (top_first ? rows - 1 - r : r) * w * 4;
    uint8_t *d = buf.data() + fill * 4;
    for (size_t i = 0; i < w; i++) {
      d[4 * i] = s[4 * i + 2];
      d[4 * i + 1] = s[4 * i + 1];
      d[4 * i + 2] = s[4 * i];
      d[4 * i + 3] = s[4 * i + 3];
    }
    fill += w;
  }
  if (fill && fwrite(buf.data(), 4, fill, fd) != fill) return -1;
  return 0;
}
