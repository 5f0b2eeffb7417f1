// Fuzzes the YUY2, UYVY and 4:2:0 paths with the sizes, frame header and regions a peer or
// host could hand over: planes built from a fuzzed overlay, frames exactly as long as
// their headers say,
// and the SSE2 row kernel checked against the C reference. AddressSanitizer reports any
// byte touched outside the buffers.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "blend/yuv420_overlay.h"
#include "blend/yuy2_overlay.h"
#include "image/image_utility.h"
#include "support/cpu_levels.h"
#include "support/fuzz_input.h"
#include "support/whole_image_planes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const LONG width = 1 + static_cast<LONG>(in.Take(1) % 48);
  const LONG height = 1 + static_cast<LONG>(in.Take(1) % 24);
  const LONG heights[] = {-height, height, 0, INT32_MIN, -(height / 2 + 1), -(2 * height)};
  const LONG biHeight = heights[in.Take(1) % 6];
  // Row lengths around 2 * width, shorter and longer, and sizes that leave a tail.
  const int64_t frameRows = biHeight == 0 ? 1 : biHeight == INT32_MIN ? 1 : std::abs(biHeight);
  const int64_t rowGuess = 2 * width + static_cast<int8_t>(in.Take(1)) % 24;
  const DWORD biSizeImage = static_cast<DWORD>(
      std::max<int64_t>(0, rowGuess * frameRows + static_cast<int8_t>(in.Take(1)) % 5));

  std::vector<RECT> regions(in.Take(1) % 5);
  for (RECT& rc : regions) {
    const LONG span = 2 * width + 8;
    rc.left = static_cast<LONG>(in.Take(1) % span) - 8;
    rc.top = static_cast<LONG>(in.Take(1) % (2 * height + 8)) - 8;
    rc.right = rc.left + static_cast<LONG>(in.Take(1) % span) - 4;
    rc.bottom = rc.top + static_cast<LONG>(in.Take(1) % (2 * height + 8)) - 4;
    if (in.Take(1) == 0xFF) rc = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  }

  // One utility for the run, destroyed at exit: a session left running would show as a
  // leak of libgdiplus's.
  static CImageUtility utility;
  ImageRecord* overlay = utility.CreateImage(width, -height, 32);
  if (!overlay) return 0;
  for (DWORD i = 0; i < overlay->info.bmiHeader.biSizeImage; ++i)
    overlay->bits[i] = static_cast<BYTE>(in.Take(1));
  BYTE* packed = nullptr;
  BYTE* alpha = nullptr;
  if (BuildYuy2Planes(&utility, overlay, &packed, &alpha) != S_OK) std::abort();

  // Exactly biSizeImage bytes, none at all for 0: any stray byte is outside the block.
  std::unique_ptr<BYTE[]> frame(new BYTE[biSizeImage]);
  std::memset(frame.get(), 0x80, biSizeImage);
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof(header);
  header.biHeight = biHeight;
  header.biSizeImage = biSizeImage;
  const PackedYuvOrder order = in.Take(1) & 1 ? PACKED_UYVY : PACKED_YUY2;
  BlendYuy2Regions(frame.get(), &header, width, height, regions.data(), regions.size(), packed,
                   alpha, order);
  // With no row length to be had from a biHeight of 0, the frame stays as it was.
  if (biHeight == 0)
    for (DWORD i = 0; i < biSizeImage; ++i)
      if (frame[i] != 0x80) std::abort();

  // Every level's row against the C row.
  const size_t pairs = static_cast<size_t>(width) / 2;
  const std::vector<BYTE> start(packed, packed + 4 * pairs);
  std::vector<BYTE> source(packed + 2 * static_cast<size_t>(width) * (height - 1),
                           packed + 2 * static_cast<size_t>(width) * (height - 1) + 4 * pairs);
  std::vector<BYTE> reference(start);
  (order == PACKED_UYVY ? BlendUyvyRow_C : BlendYuy2Row_C)(reference.data(), source.data(),
                                                           alpha, pairs);
  auto check = [&](BlendYuy2RowFunction row) {
    std::vector<BYTE> vector(start);
    row(vector.data(), source.data(), alpha, pairs);
    if (reference != vector) std::abort();
  };
  ForEachCpuLevel([&](CpuLevel) { check(PickBlendYuy2Row(order)); });
  // The AVX512 row's SIMDe copy too, where the build has one.
  if (const auto simde = reinterpret_cast<BlendYuy2RowFunction>(SimdeTwinOf(reinterpret_cast<AnyRow>(
          order == PACKED_UYVY ? BlendUyvyRow_AVX512 : BlendYuy2Row_AVX512))))
    check(simde);

  // A 4:2:0 frame of its own size, exactly as long as its planes.
  BYTE* planes = nullptr;
  if (BuildYuv420Planes(overlay->bits, overlay->stride, width, height, packed, &planes) != S_OK)
    std::abort();
  BITMAPINFOHEADER planar = {};
  planar.biWidth = 2 * static_cast<LONG>(1 + in.Take(1) % 30);
  planar.biHeight = (in.Take(1) & 1 ? -2 : 2) * static_cast<LONG>(1 + in.Take(1) % 14);
  const Yuv420Layout layout = static_cast<Yuv420Layout>(in.Take(1) % 3);
  std::unique_ptr<BYTE[]> frame420(new BYTE[Yuv420FrameBytes(planar)]);
  Yuv420Frame planesOfFrame = {};
  if (!LocateYuv420Frame(frame420.get(), planar, layout, &planesOfFrame)) std::abort();
  BlendYuv420Regions(planesOfFrame, width, height, regions.data(), regions.size(), alpha, planes);
  delete[] planes;

  delete[] packed;
  delete[] alpha;
  utility.FreeImage(overlay);
  return 0;
}
