// The per-frame blend into 4:2:0 frames at 1920 x 1080, over the whole frame as the
// compositor runs it for one region covering the frame: NV12 and I420 at each level,
// libyuv's I420Blend (luma by alpha, chroma by the 2 x 2 mean of alpha, the same bytes
// moved) and the memory floor.
#include <cstdint>
#include <vector>

#include "blend/yuv420_overlay.h"
#include "compare.h"

#if defined(KV_BENCH_PEERS)
#include <libyuv/planar_functions.h>
#endif

namespace {

const LONG kWidth = 1920;
const LONG kHeight = 1080;
const size_t kPixels = static_cast<size_t>(kWidth) * kHeight;

}  // namespace

KV_BENCH_SUITE(Yuv420Blend) {
  // The overlay's planes from subtitle-like pixels, as the compositor makes them once.
  std::vector<BYTE> pixels(4 * kPixels), packed(2 * kPixels), alpha(kPixels);
  FillSubtitlePixels(pixels.data(), kPixels, 12345);
  for (size_t i = 0; i < kPixels; ++i) {
    packed[2 * i] = pixels[4 * i];
    packed[2 * i + 1] = pixels[4 * i + 1];
    alpha[i] = pixels[4 * i + 3];
  }
  BYTE* planes = nullptr;
  if (BuildYuv420Planes(pixels.data(), 4 * kWidth, kWidth, kHeight, packed.data(), &planes) !=
      S_OK)
    return;
  BITMAPINFOHEADER header = {};
  header.biWidth = kWidth;
  header.biHeight = -kHeight;
  std::vector<BYTE> nv12(kPixels * 3 / 2, 128), i420(kPixels * 3 / 2, 128);
  Yuv420Frame nv12Planes = {}, i420Planes = {};
  LocateYuv420Frame(nv12.data(), header, YUV420_NV12, &nv12Planes);
  LocateYuv420Frame(i420.data(), header, YUV420_I420, &i420Planes);
  const RECT whole = {0, 0, kWidth, kHeight};

  std::vector<BenchCase> cases;
  AddLevelCases(cases, "NV12 blend", [&] {
    BlendYuv420Regions(nv12Planes, kWidth, kHeight, &whole, 1, alpha.data(), planes);
  });
  AddLevelCases(cases, "I420 blend", [&] {
    BlendYuv420Regions(i420Planes, kWidth, kHeight, &whole, 1, alpha.data(), planes);
  });
#if defined(KV_BENCH_PEERS)
  const BYTE* luma = planes;
  const BYTE* u = planes + kPixels;
  const BYTE* v = u + kPixels / 4;
  BYTE* const y = i420.data();
  BYTE* const dstU = y + kPixels;
  BYTE* const dstV = dstU + kPixels / 4;
  cases.push_back({"libyuv I420Blend", [&] {
                     libyuv::I420Blend(luma, kWidth, u, kWidth / 2, v, kWidth / 2, y, kWidth,
                                       dstU, kWidth / 2, dstV, kWidth / 2, alpha.data(), kWidth,
                                       y, kWidth, dstU, kWidth / 2, dstV, kWidth / 2, kWidth,
                                       kHeight);
                   }});
#endif
  // The luma plane and alpha, then the chroma planes with a weight byte per block.
  AddMemoryFloorCase(cases, [&] {
    MemoryFloor<1, 1, 1>(i420.data(), planes, alpha.data(), kPixels);
    MemoryFloor<2, 2, 1>(i420.data() + kPixels, planes + kPixels, planes + kPixels * 3 / 2,
                         kPixels / 4);
  });
  runner.Compare("4:2:0 frames (NV12, I420), overlay planes and alpha plane, 1920x1080", cases,
                 {"libyuv I420Blend", "memory floor"});
  delete[] planes;
}
