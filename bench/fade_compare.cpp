// A fading frame beside a plain one: the whole 1920 x 1080 frame blended at full level
// through the plain blends, and at a fade's level (127) through the placed blends, whose
// rows scale each alpha where they load it. RGB32, YUY2 and NV12 frames, at each CPU
// level, each against the plain frame of the same level.
#include <cstdint>
#include <vector>

#include "blend/blend_image.h"
#include "blend/placed_blend.h"
#include "blend/yuv420_overlay.h"
#include "blend/yuy2_overlay.h"
#include "compare.h"
#include "image/image_utility.h"
#include "tests/support/whole_image_planes.h"

namespace {

const LONG kWidth = 1920;
const LONG kHeight = 1080;
const size_t kPixels = static_cast<size_t>(kWidth) * kHeight;
const int kFadeLevel = 127;

}  // namespace

KV_BENCH_SUITE(FadingFrame) {
  const RECT whole = {0, 0, kWidth, kHeight};

  CImageUtility utility;
  ImageRecord* overlay = utility.CreateImage(kWidth, kHeight, 32);
  if (!overlay) return;
  FillSubtitlePixels(overlay->bits, kPixels, 12345);
  std::vector<BYTE> rgb(4 * kPixels, 128);
  BITMAPINFOHEADER rgbHeader = {};
  rgbHeader.biSize = sizeof(rgbHeader);
  rgbHeader.biWidth = kWidth;
  rgbHeader.biHeight = kHeight;
  rgbHeader.biPlanes = 1;
  rgbHeader.biBitCount = 32;
  std::vector<BenchCase> cases;
  AddLevelCases(cases, "RGB32 plain", [&] {
    BlendImage(&utility, rgb.data(), &rgbHeader, 0, 0, kWidth, kHeight, overlay, 0, 0);
  });
  AddLevelCases(cases, "RGB32 fading", [&] {
    BlendRgbRegionsAt(rgb.data(), rgbHeader, kWidth, kHeight, 0, 0, &whole, 1, overlay,
                      kFadeLevel);
  });
  runner.Compare("RGB32 frame, a fading picture beside a plain one, 1920x1080", cases,
                 {"RGB32 plain SSE2", "RGB32 plain AVX2", "RGB32 plain AVX512"});

  // The planes as BuildYuy2Planes and BuildYuv420Planes leave them: any bytes do for timing.
  std::vector<BYTE> pixels(4 * kPixels), packed(2 * kPixels), alpha(kPixels);
  FillSubtitlePixels(pixels.data(), kPixels, 12345);
  for (size_t i = 0; i < kPixels; ++i) {
    packed[2 * i] = pixels[4 * i];
    packed[2 * i + 1] = pixels[4 * i + 1];
    alpha[i] = pixels[4 * i + 3];
  }
  std::vector<BYTE> yuy2(2 * kPixels, 128);
  BITMAPINFOHEADER packedHeader = {};
  packedHeader.biWidth = kWidth;
  packedHeader.biHeight = -kHeight;
  packedHeader.biSizeImage = static_cast<DWORD>(yuy2.size());
  cases.clear();
  AddLevelCases(cases, "YUY2 plain", [&] {
    BlendYuy2Regions(yuy2.data(), &packedHeader, kWidth, kHeight, &whole, 1, packed.data(),
                     alpha.data());
  });
  AddLevelCases(cases, "YUY2 fading", [&] {
    BlendYuy2RegionsAt(yuy2.data(), packedHeader, kWidth, kHeight, 0, 0, kWidth, kHeight, &whole,
                       1, packed.data(), alpha.data(), PACKED_YUY2, kFadeLevel);
  });
  runner.Compare("YUY2 frame, a fading picture beside a plain one, 1920x1080", cases,
                 {"YUY2 plain SSE2", "YUY2 plain AVX2", "YUY2 plain AVX512"});

  BYTE* planes = nullptr;
  if (BuildYuv420Planes(pixels.data(), 4 * kWidth, kWidth, kHeight, packed.data(), &planes) == S_OK) {
    BITMAPINFOHEADER planarHeader = {};
    planarHeader.biWidth = kWidth;
    planarHeader.biHeight = -kHeight;
    std::vector<BYTE> nv12(kPixels * 3 / 2, 128);
    Yuv420Frame frame = {};
    LocateYuv420Frame(nv12.data(), planarHeader, YUV420_NV12, &frame);
    cases.clear();
    AddLevelCases(cases, "NV12 plain", [&] {
      BlendYuv420Regions(frame, kWidth, kHeight, &whole, 1, alpha.data(), planes);
    });
    AddLevelCases(cases, "NV12 fading", [&] {
      BlendYuv420RegionsAt(frame, kWidth, kHeight, 0, 0, kWidth, kHeight, &whole, 1,
                           alpha.data(), planes, kFadeLevel);
    });
    runner.Compare("NV12 frame, a fading picture beside a plain one, 1920x1080", cases,
                   {"NV12 plain SSE2", "NV12 plain AVX2"});
    delete[] planes;
  }
  utility.FreeImage(overlay);
}
