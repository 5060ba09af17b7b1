#include "programs/zqtx/drivers.h"

#include <cstdio>
#include <ctime>

#include "entropy/coef_coder.h"
#include "imageio/file_out.h"
#include "imageio/input_check.h"
#include "imageio/tga.h"
#include "formats/zqtx_file.h"
#include "image/color.h"
#include "transform/noise.h"
#include "transform/prepare.h"
#include "transform/reconstruct.h"

namespace {

double SecondsSince(clock_t start) {
  return double(uint32_t(clock()) - uint32_t(start)) / double(CLOCKS_PER_SEC);
}

}  // namespace

bool ZQTX_EncodeImage(ZQTX_Image *img) {
  ZQTX_UpdateImageSizes(img);
  if (!ZQTX_SetupPlaneBuffers(img)) return false;
  ZQTX_SplitImageBuffers(img);
  // Nothing reads the interleaved pixels once split: the coefficients take
  // their place, so the two never coexist.
  img->rgba.reset();
  if (!ZQTX_SetupCoefBuffers(img)) return false;
  ZQTX_FilterImageDCT(img);
  return ZQTX_EncodeImageArith(img);
}

int ZQTX_EncodeFile(const char *input, const char *output, int32_t flags, float quality) {
  clock_t start = clock();
  ZQTX_Image img;
  FILE *fd = Input_OpenApartFrom(input, output);
  if (!fd) return 1;
  img.rgba = Img_LoadTGA(fd, &img.width, &img.height, input);
  fclose(fd);
  if (!img.rgba) return 1;
  // The output is created before the work, so that a path that cannot be
  // written fails at once.
  FileOut out;
  if (!FileOut_Open(&out, output)) return 1;
  img.quality = quality;
  img.flags = flags;
  img.colorspace = ZQTX_ColorspaceFromFlags(flags);
  if (!ZQTX_EncodeImage(&img)) return 1;
  ZQTX_WriteEncodedStream(&img, out.fd);
  if (!FileOut_Commit(&out)) return 1;
  printf("total encode time %fs\n", SecondsSince(start));
  return 0;
}

bool ZQTX_DecodeImage(ZQTX_Image *img) {
  // Every decode draws its noise from the generator's starting state, as a
  // fresh run of the program does, so one file always gives one picture.
  ZQTX_NoiseSeed(1);
  ZQTX_UpdateImageSizes(img);
  if (!ZQTX_SetupImageBuffers(img)) return false;
  if (!ZQTX_DecodeImageArith(img)) return false;
  img->data.reset();
  ZQTX_FilterImageIDCT(img);
  // The planes are rebuilt: the coefficients make room for the pixels.
  ZQTX_ReleaseCoefBuffers(img);
  return ZQTX_MergeImageBuffers(img);
}

int ZQTX_DecodeFile(const char *input, const char *output) {
  clock_t start = clock();
  FILE *fd = Input_OpenApartFrom(input, output);
  if (!fd) return 1;
  std::unique_ptr<ZQTX_Image> img = ZQTX_ReadEncodedStream(fd, input);
  fclose(fd);
  if (!img) return 1;
  if (!img->data) {
    printf("decode: %s: the file holds no coded data\n", input);
    return 1;
  }
  // A few bytes can declare 65535 x 65535 pixels: refuse before allocating.
  if (!ZQTX_ImageSizeFits(img->width, img->height)) {
    printf("decode: %s: picture of %d x %d pixels is too large\n", input, img->width,
           img->height);
    return 1;
  }
  FileOut out;
  if (!FileOut_Open(&out, output)) return 1;
  if (!ZQTX_DecodeImage(img.get())) return 1;
  Img_StoreTGA(out.fd, img->rgba.get(), img->width, img->height);
  if (!FileOut_Commit(&out)) return 1;
  printf("total decode time %fs\n", SecondsSince(start));
  return 0;
}
