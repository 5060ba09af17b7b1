// Fuzz target: the picture readers behind czqtx (PNG, JPEG, PNM, TGA).
//
// Whatever the bytes, a reader either refuses them with a line or gives a
// picture whose buffer matches its size, grey pictures with R = G = B and
// pictures without alpha fully opaque; such a picture then goes through
// each writer and back through the readers unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "imageio/picture.h"

namespace {

// Large enough that a reader which allocated for a declared size before its
// data arrived would pass the memory limit fuzz/run.sh sets (256 MB of
// allocations): 64 MB of RGBA at most, with libjpeg's or libpng's buffers.
constexpr uint64_t kMaxPixels = uint64_t(1) << 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Picture pic;
  std::string error;
  if (!Picture_Read(data, size, &pic, &error, kMaxPixels)) {
    FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos);
    return 0;
  }
  size_t n = size_t(pic.width) * pic.height;
  FUZZ_CHECK(n <= kMaxPixels);
  FUZZ_CHECK(pic.rgba.size() == n * 4);
  for (size_t i = 0; i < n; i++) {
    const uint8_t *p = &pic.rgba[4 * i];
    if (pic.grey) FUZZ_CHECK(p[0] == p[1] && p[1] == p[2]);
    if (!pic.has_alpha) FUZZ_CHECK(p[3] == 255);
  }
  if (pic.width == 0 || pic.height == 0) return 0;
  for (PictureFormat f : {PictureFormat::kPNG, PictureFormat::kPAM, PictureFormat::kTGA}) {
    std::vector<uint8_t> out;
    FUZZ_CHECK(Picture_Write(pic, f, &out, &error));
    Picture back;
    FUZZ_CHECK(Picture_Read(out.data(), out.size(), &back, &error, kMaxPixels));
    FUZZ_CHECK(back.width == pic.width && back.height == pic.height);
    FUZZ_CHECK(back.rgba == pic.rgba);
    FUZZ_CHECK(back.has_alpha == pic.has_alpha);
  }
  return 0;
}
