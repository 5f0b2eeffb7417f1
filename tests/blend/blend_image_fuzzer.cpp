// Fuzzes BlendImage with the headers and rectangles a peer or the compositor could hand
// over: frame and overlay buffers exactly as long as their headers say (one byte where a
// header describes no pixels), any depths, signed sizes and positions up to the 32-bit
// extremes. AddressSanitizer reports any byte touched outside the buffers; a refused call
// must leave the frame as it was, and every level's RGB rows must match the C rows.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "blend/blend_image.h"
#include "blend/blend_rgb_kernels.h"
#include "image/image_utility.h"
#include "support/cpu_levels.h"
#include "support/fuzz_input.h"

namespace {

const WORD kDepths[] = {24, 32, 24, 32, 16, 8, 48, 0};

size_t PixelBytes(LONG width, LONG height, WORD bits) {
  if (width <= 0 || (bits != 24 && bits != 32)) return 0;
  const size_t rows = static_cast<size_t>(height < 0 ? -static_cast<int64_t>(height) : height);
  return static_cast<size_t>(ImageRowBytes(width, bits)) * rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const LONG frameWidth = static_cast<LONG>(in.Take(1) % 40) - 4;
  const LONG frameHeight = static_cast<LONG>(in.Take(1) % 49) - 24;
  const WORD frameBits = kDepths[in.Take(1) % 8];
  const LONG overlayWidth = static_cast<LONG>(in.Take(1) % 40) - 4;
  const LONG overlayHeight = static_cast<LONG>(in.Take(1) % 49) - 24;
  const WORD overlayBits = kDepths[in.Take(1) % 8];
  const LONG x = in.Coordinate(), y = in.Coordinate(), w = in.Coordinate(),
             h = in.Coordinate(), sx = in.Coordinate(), sy = in.Coordinate();

  const size_t frameBytes = PixelBytes(frameWidth, frameHeight, frameBits);
  const size_t overlayBytes = PixelBytes(overlayWidth, overlayHeight, overlayBits);
  std::vector<BYTE> frame(frameBytes ? frameBytes : 1);
  std::vector<BYTE> overlayPixels(overlayBytes ? overlayBytes : 1);
  for (BYTE& b : frame) b = static_cast<BYTE>(in.Take(1));
  for (BYTE& b : overlayPixels) b = static_cast<BYTE>(in.Take(1));
  // Exactly as long as described: a byte past either buffer is a heap overflow.
  frame.shrink_to_fit();
  overlayPixels.shrink_to_fit();

  BITMAPINFOHEADER frameHeader = {};
  frameHeader.biSize = sizeof(frameHeader);
  frameHeader.biWidth = frameWidth;
  frameHeader.biHeight = frameHeight;
  frameHeader.biBitCount = frameBits;
  BITMAPINFO overlayInfo = {};
  overlayInfo.bmiHeader = frameHeader;
  overlayInfo.bmiHeader.biWidth = overlayWidth;
  overlayInfo.bmiHeader.biHeight = overlayHeight;
  overlayInfo.bmiHeader.biBitCount = overlayBits;
  // CreateImageFromDib refuses depths below 24; those records are made by hand.
  ImageRecord record = {};
  record.info = overlayInfo;
  record.bitmap = reinterpret_cast<HBITMAP>(static_cast<uintptr_t>(1));
  record.bits = overlayPixels.data();
  record.stride = ImageRowBytes(overlayWidth, overlayBits);

  const std::vector<BYTE> before = frame;
  // The utility only names the operation's owner; making one would start GDI+.
  const HRESULT hr = BlendImage(nullptr, frame.data(), &frameHeader, x, y, w, h, &record, sx, sy);
  if (hr != S_OK && hr != E_INVALIDARG) std::abort();
  if (hr == E_INVALIDARG && frame != before) std::abort();

  // Every level's rows against the C rows, on exactly sized copies, up to the widest
  // step (64 pixels) and a few past it.
  if (overlayBits == 32 && overlayBytes >= 4) {
    const size_t count = overlayBytes / 4 < 67 ? overlayBytes / 4 : 67;
    for (size_t pixelBytes : {size_t{4}, size_t{3}}) {
      const auto c = pixelBytes == 4 ? BlendRgb32From32Row_C : BlendRgb24From32Row_C;
      const auto pick = pixelBytes == 4 ? PickBlendRgb32From32Row : PickBlendRgb24From32Row;
      std::vector<BYTE> reference(before.begin(), before.end());
      reference.resize(count * pixelBytes, 0x80);
      reference.shrink_to_fit();
      c(reference.data(), overlayPixels.data(), count);
      // The AVX512 row's SIMDe copy too, where the build has one.
      const auto simde = reinterpret_cast<BlendRgbRow>(SimdeTwinOf(reinterpret_cast<AnyRow>(
          pixelBytes == 4 ? BlendRgb32From32Row_AVX512 : BlendRgb24From32Row_AVX512)));
      auto check = [&](BlendRgbRow row) {
        std::vector<BYTE> vector(before.begin(), before.end());
        vector.resize(count * pixelBytes, 0x80);
        vector.shrink_to_fit();
        row(vector.data(), overlayPixels.data(), count);
        if (reference != vector) std::abort();
      };
      ForEachCpuLevel([&](CpuLevel) { check(pick()); });
      if (simde) check(simde);
    }
  }
  return 0;
}
