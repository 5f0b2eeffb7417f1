// The four RGB overlay kernels: one frame of checks, clipping and row pairing, and a row
// function per pair of formats.
#include "blend_rgb_kernels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "blend_image.h"
#include "simd/simd_row.h"

namespace {

// Lays a rectangle of a 24- or 32-bit overlay onto a 24- or 32-bit frame, by plain copy or by
// per-pixel alpha. The six entry points differ only in the bit counts they demand and the row
// function they hand to RunKernel, which validates, clips and then calls that function once per
// visible row. Row functions see only two pointers and a pixel count, so bounds, padding and row
// order must be settled before they run. The AtLevel variants check their level first and pass it
// along inside a lambda.
void CopyRow24From24(BYTE* frame, const BYTE* overlay, size_t count) {
  // Pixel bytes only: the row's padding and the pixels beside the rectangle stay as they were.
  std::memcpy(frame, overlay, count * 3);
}

void CopyRow32From24(BYTE* frame, const BYTE* overlay, size_t count) {
  for (size_t i = 0; i < count; ++i, frame += 4, overlay += 3) {
    frame[0] = overlay[0];
    frame[1] = overlay[1];
    frame[2] = overlay[2];
    // The overlay has no alpha to carry over, so the pixel becomes opaque.
    frame[3] = 255;
  }
}

// 64-bit, so that no header can make the address arithmetic wrap.
int64_t RowBytes64(LONG width, WORD bitCount) {
  const int64_t w = width;
  // 24-bit rows are padded to a multiple of 4 bytes: width 5 gives (15 + 3) & ~3 = 16. 32-bit rows
  // need no padding.
  return bitCount == 32 ? w * 4 : (w * 3 + 3) & ~int64_t{3};
}

// Row is a template parameter so that both plain function pointers and capturing lambdas fit; it
// is called as row(frame, overlay, count).
template <typename Row>
HRESULT RunKernel(WORD frameBitCount, WORD overlayBitCount, Row row, BYTE* frame,
                  const BITMAPINFOHEADER* frameHeader, LONG x, LONG y, LONG w, LONG h,
                  const BYTE* overlayBits, const ImageRecord* overlay, LONG sx, LONG sy) {
  if (!frame || !frameHeader || !overlayBits || !overlay) return E_INVALIDARG;
  const BITMAPINFOHEADER& overlayHeader = overlay->info.bmiHeader;
  if (frameHeader->biBitCount != frameBitCount) return E_INVALIDARG;
  if (overlayHeader.biBitCount != overlayBitCount) return E_INVALIDARG;
  const int64_t overlayRows = AbsRows(overlayHeader.biHeight);
  // The overlay rectangle is tested as given, with the signed h.
  if (sx < 0 || int64_t{sx} + w > overlayHeader.biWidth) return E_INVALIDARG;
  // A negative w or h can pass these two tests; it ends at the empty-range return below, with S_OK
  // and nothing written.
  if (sy < 0 || int64_t{sy} + h > overlayRows) return E_INVALIDARG;

  // Offsets k into the rectangle that land inside the frame. A rectangle reaching past
  // the frame's left or near edge is cut there too, keeping overlay pixel sx + k on frame
  // pixel x + k: that edge's memory is as far from the frame's as the far edge's.
  const int64_t frameRows = AbsRows(frameHeader->biHeight);
  // With x = -3, w = 10 and a frame 5 wide, colBegin is 3 and colEnd is min(10, 8) = 8: overlay
  // pixels sx + 3 to sx + 7 land on frame pixels 0 to 4.
  const int64_t colBegin = std::max<int64_t>(0, -int64_t{x});
  const int64_t colEnd = std::min<int64_t>(w, frameHeader->biWidth - int64_t{x});
  const int64_t rowBegin = std::max<int64_t>(0, -int64_t{y});
  const int64_t rowEnd = std::min<int64_t>(h, frameRows - int64_t{y});
  // Being wholly outside the frame is success, not an error. A frame width of zero or less also
  // ends here, so the strides below come from positive widths and the cast to size_t from a
  // positive count.
  if (colEnd <= colBegin || rowEnd <= rowBegin) return S_OK;

  const int64_t frameStride = RowBytes64(frameHeader->biWidth, frameBitCount);
  const int64_t overlayStride = RowBytes64(overlayHeader.biWidth, overlayBitCount);
  // Never negative, as colBegin is at least -x.
  const int64_t frameColumn = (x + colBegin) * (frameBitCount / 8);
  const int64_t overlayColumn = (sx + colBegin) * (overlayBitCount / 8);
  const size_t count = static_cast<size_t>(colEnd - colBegin);
  // Opposite orders: one height positive, the other negative (zero is neither).
  const bool opposite = (frameHeader->biHeight > 0 && overlayHeader.biHeight < 0) ||
                        (frameHeader->biHeight < 0 && overlayHeader.biHeight > 0);
  // Overlay row sy + k is memory row |H| - 1 - sy - k in either order; walked from the
  // lowest address up.
  for (int64_t k = rowEnd - 1; k >= rowBegin; --k) {
    const int64_t overlayRow = overlayRows - 1 - sy - k;
    // With 10 frame rows, 4 overlay rows, y = 2, sy = 0 and h = 4, k runs from 3 to 0 and
    // overlayRow from 0 to 3. In like orders frameRow runs 4 to 7; in opposite orders it runs 5
    // down to 2, which flips the picture.
    const int64_t frameRow = opposite ? y + k : frameRows - 1 - y - k;
    row(frame + frameRow * frameStride + frameColumn,
        overlayBits + overlayRow * overlayStride + overlayColumn, count);
  }
  return S_OK;
}

}  // namespace

// The overlay's fourth byte weighs all three colours and is not stored. Alpha 128 gives e = 128,
// so frame 100 under overlay 200 becomes 100 + (100 * 128 >> 8) = 150.
void BlendRgb24From32Row_C(BYTE* frame, const BYTE* overlay, size_t count) {
  for (size_t i = 0; i < count; ++i, frame += 3, overlay += 4) {
    const int e = EvenAlpha(overlay[3]);
    frame[0] = BlendChannel(frame[0], overlay[0], e);
    frame[1] = BlendChannel(frame[1], overlay[1], e);
    frame[2] = BlendChannel(frame[2], overlay[2], e);
  }
}

void BlendRgb32From32Row_C(BYTE* frame, const BYTE* overlay, size_t count) {
  for (size_t i = 0; i < count; ++i, frame += 4, overlay += 4) {
    const int e = EvenAlpha(overlay[3]);
    frame[0] = BlendChannel(frame[0], overlay[0], e);
    frame[1] = BlendChannel(frame[1], overlay[1], e);
    frame[2] = BlendChannel(frame[2], overlay[2], e);
    // Set whatever the overlay's alpha, so even a fully transparent pixel leaves the frame's
    // fourth byte at 255.
    frame[3] = 255;
  }
}


BlendRgbRow PickBlendRgb24From32Row() {
  // The null stands in the SSE2 place: this pair of formats has no row for that level.
  return PickRow<BlendRgbRow>(BlendRgb24From32Row_C, nullptr, BlendRgb24From32Row_SSSE3,
                              BlendRgb24From32Row_AVX2, BlendRgb24From32Row_AVX512);
}

BlendRgbRow PickBlendRgb32From32Row() {
  // SSSE3 adds nothing the 32-bit blend could use.
  return PickRow<BlendRgbRow>(BlendRgb32From32Row_C, BlendRgb32From32Row_SSE2, nullptr,
                              BlendRgb32From32Row_AVX2, BlendRgb32From32Row_AVX512);
}

HRESULT CopyRgb24From24(BYTE* frame, const BITMAPINFOHEADER* frameHeader, LONG x, LONG y,
                        LONG w, LONG h, const BYTE* overlayBits, const ImageRecord* overlay,
                        LONG sx, LONG sy) {
  return RunKernel(24, 24, CopyRow24From24, frame, frameHeader, x, y, w, h, overlayBits,
                   overlay, sx, sy);
}

HRESULT BlendRgb24From32(BYTE* frame, const BITMAPINFOHEADER* frameHeader, LONG x, LONG y,
                         LONG w, LONG h, const BYTE* overlayBits, const ImageRecord* overlay,
                         LONG sx, LONG sy) {
  return RunKernel(24, 32, PickBlendRgb24From32Row(), frame, frameHeader, x, y, w, h, overlayBits,
                   overlay, sx, sy);
}

HRESULT BlendRgb24From32AtLevel(BYTE* frame, const BITMAPINFOHEADER* frameHeader, LONG x,
                                LONG y, LONG w, LONG h, const BYTE* overlayBits,
                                const ImageRecord* overlay, LONG sx, LONG sy, int level) {
  // Tested ahead of the pointers and headers, which RunKernel checks.
  if (level < 0 || level > kFullAlphaLevel) return E_INVALIDARG;
  // At full level the alphas need no scaling, so the plain blend takes over.
  if (level == kFullAlphaLevel)
    return BlendRgb24From32(frame, frameHeader, x, y, w, h, overlayBits, overlay, sx, sy);
  const BlendRgbLevelRow row = PickBlendRgb24From32LevelRow();
  // RunKernel passes three arguments, so the lambda supplies the fourth. Alpha 200 at level 128
  // scales to (25600 + 127) / 255 = 100, hence e = 100.
  return RunKernel(
      24, 32, [row, level](BYTE* f, const BYTE* o, size_t n) { row(f, o, n, level); }, frame,
      frameHeader, x, y, w, h, overlayBits, overlay, sx, sy);
}

HRESULT CopyRgb32From24(BYTE* frame, const BITMAPINFOHEADER* frameHeader, LONG x, LONG y,
                        LONG w, LONG h, const BYTE* overlayBits, const ImageRecord* overlay,
                        LONG sx, LONG sy) {
  return RunKernel(32, 24, CopyRow32From24, frame, frameHeader, x, y, w, h, overlayBits,
                   overlay, sx, sy);
}

HRESULT BlendRgb32From32(BYTE* frame, const BITMAPINFOHEADER* frameHeader, LONG x, LONG y,
                         LONG w, LONG h, const BYTE* overlayBits, const ImageRecord* overlay,
                         LONG sx, LONG sy) {
  return RunKernel(32, 32, PickBlendRgb32From32Row(), frame, frameHeader, x, y, w, h, overlayBits,
                   overlay, sx, sy);
}

HRESULT BlendRgb32From32AtLevel(BYTE* frame, const BITMAPINFOHEADER* frameHeader, LONG x,
                                LONG y, LONG w, LONG h, const BYTE* overlayBits,
                                const ImageRecord* overlay, LONG sx, LONG sy, int level) {
  if (level < 0 || level > kFullAlphaLevel) return E_INVALIDARG;
  if (level == kFullAlphaLevel)
    return BlendRgb32From32(frame, frameHeader, x, y, w, h, overlayBits, overlay, sx, sy);
  const BlendRgbLevelRow row = PickBlendRgb32From32LevelRow();
  // Level 0 still runs the rows: colours keep their values, but the fourth byte of each covered
  // frame pixel becomes 255.
  return RunKernel(
      32, 32, [row, level](BYTE* f, const BYTE* o, size_t n) { row(f, o, n, level); }, frame,
      frameHeader, x, y, w, h, overlayBits, overlay, sx, sy);
}
