// The per-frame blends at 1920 x 1080 over the whole frame, as the compositor runs them
// for one region covering the frame: our rows at each level, the peers, the memory floor.
// RGB, YUY2 and 4:2:0 frames.
#include <cstdint>
#include <vector>

#include "blend/blend_image.h"
#include "blend/blend_rgb_kernels.h"
#include "blend/yuv420_overlay.h"
#include "blend/yuy2_overlay.h"
#include "compare.h"
#include "image/image_utility.h"
#include "tests/support/whole_image_planes.h"

#if defined(KV_BENCH_PEERS)
#include <libyuv/planar_functions.h>
#include <pixman.h>
#endif

namespace {

const LONG kWidth = 1920;
const LONG kHeight = 1080;
const size_t kPixels = static_cast<size_t>(kWidth) * kHeight;

BITMAPINFOHEADER RgbFrameHeader(WORD bitCount) {
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof(header);
  header.biWidth = kWidth;
  header.biHeight = kHeight;
  header.biPlanes = 1;
  header.biBitCount = bitCount;
  return header;
}

// Our RGB blend into a frame of kFrameBytes a pixel at each level, `peer` (if this build has
// one) and the floor, all on the same frame and overlay.
template <size_t kFrameBytes>
void CompareRgbBlend(BenchRunner& runner, const char* title, CImageUtility& utility,
                     ImageRecord* overlay, std::vector<BYTE>& frame, const BenchCase* peer) {
  const BITMAPINFOHEADER header = RgbFrameHeader(static_cast<WORD>(8 * kFrameBytes));
  std::vector<BenchCase> cases;
  AddLevelCases(
      cases, kFrameBytes == 4 ? "RGB32 blend" : "RGB24 blend",
      [&] { BlendImage(&utility, frame.data(), &header, 0, 0, kWidth, kHeight, overlay, 0, 0); },
      [] {
        return reinterpret_cast<const void*>(kFrameBytes == 4 ? PickBlendRgb32From32Row()
                                                              : PickBlendRgb24From32Row());
      });
  if (peer) cases.push_back(*peer);
  AddMemoryFloorCase(
      cases, [&] { MemoryFloor<kFrameBytes, 4>(frame.data(), overlay->bits, nullptr, kPixels); });
  runner.Compare(title, cases, {peer ? peer->name : "", "memory floor"});
}

// Subtitle-like overlay pixels and planes as BuildYuy2Planes leaves them: any bytes do
// for timing.
void MakeYuy2Planes(std::vector<BYTE>* pixels, std::vector<BYTE>* packed,
                    std::vector<BYTE>* alpha) {
  pixels->resize(4 * kPixels);
  packed->resize(2 * kPixels);
  alpha->resize(kPixels);
  FillSubtitlePixels(pixels->data(), kPixels, 12345);
  for (size_t i = 0; i < kPixels; ++i) {
    (*packed)[2 * i] = (*pixels)[4 * i];
    (*packed)[2 * i + 1] = (*pixels)[4 * i + 1];
    (*alpha)[i] = (*pixels)[4 * i + 3];
  }
}

}  // namespace

KV_BENCH_SUITE(RgbBlend) {
  CImageUtility utility;
  ImageRecord* overlay = utility.CreateImage(kWidth, kHeight, 32);
  if (!overlay) return;
  FillSubtitlePixels(overlay->bits, kPixels, 12345);

  std::vector<BYTE> frame32(4 * kPixels, 128);
  const BenchCase* peer = nullptr;
#if defined(KV_BENCH_PEERS)
  const BenchCase argbBlend = {"libyuv ARGBBlend", [&] {
                                 libyuv::ARGBBlend(overlay->bits, 4 * kWidth, frame32.data(),
                                                   4 * kWidth, frame32.data(), 4 * kWidth, kWidth,
                                                   kHeight);
                               }};
  peer = &argbBlend;
#endif
  CompareRgbBlend<4>(runner, "RGB32 frame, 32-bit overlay, 1920x1080", utility, overlay, frame32,
                     peer);

  std::vector<BYTE> frame24(3 * kPixels, 128);
#if defined(KV_BENCH_PEERS)
  pixman_image_t* source = pixman_image_create_bits(
      PIXMAN_a8r8g8b8, kWidth, kHeight, reinterpret_cast<uint32_t*>(overlay->bits), 4 * kWidth);
  pixman_image_t* target = pixman_image_create_bits(
      PIXMAN_r8g8b8, kWidth, kHeight, reinterpret_cast<uint32_t*>(frame24.data()), 3 * kWidth);
  const BenchCase over = {"pixman OVER r8g8b8", [&] {
                            pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, target, 0, 0,
                                                     0, 0, 0, 0, kWidth, kHeight);
                          }};
  peer = &over;
#endif
  CompareRgbBlend<3>(runner, "RGB24 frame, 32-bit overlay, 1920x1080", utility, overlay, frame24,
                     peer);
#if defined(KV_BENCH_PEERS)
  pixman_image_unref(source);
  pixman_image_unref(target);
#endif
  utility.FreeImage(overlay);
}

KV_BENCH_SUITE(Yuy2Blend) {
  std::vector<BYTE> pixels, packed, alpha;
  MakeYuy2Planes(&pixels, &packed, &alpha);
  std::vector<BYTE> frame(2 * kPixels, 128);
  BITMAPINFOHEADER header = {};
  header.biHeight = -kHeight;
  header.biSizeImage = static_cast<DWORD>(frame.size());
  const RECT whole = {0, 0, kWidth, kHeight};

  std::vector<BenchCase> cases;
  AddLevelCases(
      cases, "YUY2 blend",
      [&] {
        BlendYuy2Regions(frame.data(), &header, kWidth, kHeight, &whole, 1, packed.data(),
                         alpha.data());
      },
      [] { return reinterpret_cast<const void*>(PickBlendYuy2Row()); });
#if defined(KV_BENCH_PEERS)
  // BlendPlane weighs each byte by its own alpha byte: the frame's 2W bytes a row take a
  // 2W-byte alpha row, one more byte a pixel than our alpha plane.
  std::vector<BYTE> byteAlpha(2 * kPixels);
  for (size_t i = 0; i < byteAlpha.size(); ++i) byteAlpha[i] = alpha[i / 2];
  cases.push_back({"libyuv BlendPlane", [&] {
                     libyuv::BlendPlane(packed.data(), 2 * kWidth, frame.data(), 2 * kWidth,
                                        byteAlpha.data(), 2 * kWidth, frame.data(), 2 * kWidth,
                                        2 * kWidth, kHeight);
                   }});
#endif
  AddMemoryFloorCase(
      cases, [&] { MemoryFloor<4, 4, 2>(frame.data(), packed.data(), alpha.data(), kPixels / 2); });
  runner.Compare("YUY2 frame, packed overlay and alpha plane, 1920x1080", cases,
                 {"libyuv BlendPlane", "memory floor"});
}

// The 4:2:0 frames (NV12, I420) over the whole frame: our rows at each level, libyuv's
// I420Blend (luma by alpha, chroma by the 2 x 2 mean of alpha, the same bytes moved) and
// the memory floor.
KV_BENCH_SUITE(Yuv420Blend) {
  // The 4:2:0 planes made from them once, as the compositor makes them.
  std::vector<BYTE> pixels, packed, alpha;
  MakeYuy2Planes(&pixels, &packed, &alpha);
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
