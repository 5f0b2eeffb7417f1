// The four RGB overlay kernels: one frame of checks, clipping and row pairing, and a row
// function per pair of formats.
#include "blend_rgb_kernels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "blend_image.h"

namespace {

typedef void (*RowFunction)(BYTE* frame, const BYTE* overlay, size_t count);

void CopyRow24From24(BYTE* frame, const BYTE* overlay, size_t count) {
  std::memcpy(frame, overlay, count * 3);
}

void CopyRow32From24(BYTE* frame, const BYTE* overlay, size_t count) {
  for (size_t i = 0; i < count; ++i, frame += 4, overlay += 3) {
    frame[0] = overlay[0];
    frame[1] = overlay[1];
    frame[2] = overlay[2];
    frame[3] = 255;
  }
}

#if defined(KV_HAVE_SSE2_BLEND)
const RowFunction kBlendRow32From32 = BlendRow32From32_SSE2;
#else
const RowFunction kBlendRow32From32 = BlendRow32From32_C;
#endif

// 64-bit, so that no header can make the address arithmetic wrap.
int64_t RowBytes64(LONG width, WORD bitCount) {
  const int64_t w = width;
  return bitCount == 32 ? w * 4 : (w * 3 + 3) & ~int64_t{3};
}

HRESULT RunKernel(WORD frameBitCount, WORD overlayBitCount, RowFunction row, BYTE* frame,
                  const BITMAPINFOHEADER* frameHeader, LONG x, LONG y, LONG w, LONG h,
                  const BYTE* overlayBits, const ImageRecord* overlay, LONG sx, LONG sy) {
  if (!frame || !frameHeader || !overlayBits || !overlay) return E_INVALIDARG;
  const BITMAPINFOHEADER& overlayHeader = overlay->info.bmiHeader;
  if (frameHeader->biBitCount != frameBitCount) return E_INVALIDARG;
  if (overlayHeader.biBitCount != overlayBitCount) return E_INVALIDARG;
  const int64_t overlayRows = AbsRows(overlayHeader.biHeight);
  // The overlay rectangle is tested as given, with the signed h.
  if (sx < 0 || int64_t{sx} + w > overlayHeader.biWidth) return E_INVALIDARG;
  if (sy < 0 || int64_t{sy} + h > overlayRows) return E_INVALIDARG;

  // Offsets k into the rectangle that land inside the frame. A rectangle reaching past
  // the frame's left or near edge is cut there too, keeping overlay pixel sx + k on frame
  // pixel x + k: that edge's memory is as far from the frame's as the far edge's.
  const int64_t frameRows = AbsRows(frameHeader->biHeight);
  const int64_t colBegin = std::max<int64_t>(0, -int64_t{x});
  const int64_t colEnd = std::min<int64_t>(w, frameHeader->biWidth - int64_t{x});
  const int64_t rowBegin = std::max<int64_t>(0, -int64_t{y});
  const int64_t rowEnd = std::min<int64_t>(h, frameRows - int64_t{y});
  if (colEnd <= colBegin || rowEnd <= rowBegin) return S_OK;

  const int64_t frameStride = RowBytes64(frameHeader->biWidth, frameBitCount);
  const int64_t overlayStride = RowBytes64(overlayHeader.biWidth, overlayBitCount);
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
    const int64_t frameRow = opposite ? y + k : frameRows - 1 - y - k;
    row(frame + frameRow * frameStride + frameColumn,
        overlayBits + overlayRow * overlayStride + overlayColumn, count);
  }
  return S_OK;
}

}  // namespace

void BlendRow24From32_C(BYTE* frame, const BYTE* overlay, size_t count) {
  for (size_t i = 0; i < count; ++i, frame += 3, overlay += 4) {
    const int e = EvenAlpha(overlay[3]);
    frame[0] = BlendChannel(frame[0], overlay[0], e);
    frame[1] = BlendChannel(frame[1], overlay[1], e);
    frame[2] = BlendChannel(frame[2], overlay[2], e);
  }
}

void BlendRow32From32_C(BYTE* frame, const BYTE* overlay, size_t count) {
  for (size_t i = 0; i < count; ++i, frame += 4, overlay += 4) {
    const int e = EvenAlpha(overlay[3]);
    frame[0] = BlendChannel(frame[0], overlay[0], e);
    frame[1] = BlendChannel(frame[1], overlay[1], e);
    frame[2] = BlendChannel(frame[2], overlay[2], e);
    frame[3] = 255;
  }
}

#if defined(KV_HAVE_SSE2_BLEND)
namespace {

// Four pixels. d + ((s - d) * e >> 8) equals (d * (256 - e) + s * e) >> 8 exactly (adding
// 256 d before a flooring shift by 8 adds d after it), and the second form never leaves
// unsigned 16 bits: at most 255 * 256.
inline __m128i Blend4(__m128i frame, __m128i overlay) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi16(1);
  const __m128i even = _mm_set1_epi16(~1);
  const __m128i full = _mm_set1_epi16(256);
  const __m128i dLo = _mm_unpacklo_epi8(frame, zero);
  const __m128i dHi = _mm_unpackhi_epi8(frame, zero);
  const __m128i sLo = _mm_unpacklo_epi8(overlay, zero);
  const __m128i sHi = _mm_unpackhi_epi8(overlay, zero);
  // Each pixel's alpha word copied to its four words.
  __m128i aLo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sLo, 0xFF), 0xFF);
  __m128i aHi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sHi, 0xFF), 0xFF);
  const __m128i eLo = _mm_and_si128(_mm_add_epi16(aLo, one), even);
  const __m128i eHi = _mm_and_si128(_mm_add_epi16(aHi, one), even);
  const __m128i rLo = _mm_srli_epi16(
      _mm_add_epi16(_mm_mullo_epi16(dLo, _mm_sub_epi16(full, eLo)), _mm_mullo_epi16(sLo, eLo)),
      8);
  const __m128i rHi = _mm_srli_epi16(
      _mm_add_epi16(_mm_mullo_epi16(dHi, _mm_sub_epi16(full, eHi)), _mm_mullo_epi16(sHi, eHi)),
      8);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  return _mm_or_si128(_mm_packus_epi16(rLo, rHi), opaque);
}

}  // namespace

void BlendRow32From32_SSE2(BYTE* frame, const BYTE* overlay, size_t count) {
  const size_t body = count & ~size_t{3};
  for (size_t i = 0; i < body; i += 4) {
    __m128i* d = reinterpret_cast<__m128i*>(frame + i * 4);
    const __m128i* s = reinterpret_cast<const __m128i*>(overlay + i * 4);
    _mm_storeu_si128(d, Blend4(_mm_loadu_si128(d), _mm_loadu_si128(s)));
  }
  const size_t tail = count - body;
  if (tail) {
    // The last pixels through the same arithmetic, on a copy that the vector may overrun.
    alignas(16) BYTE d[16] = {};
    alignas(16) BYTE s[16] = {};
    std::memcpy(d, frame + body * 4, tail * 4);
    std::memcpy(s, overlay + body * 4, tail * 4);
    _mm_store_si128(reinterpret_cast<__m128i*>(d),
                    Blend4(_mm_load_si128(reinterpret_cast<const __m128i*>(d)),
                           _mm_load_si128(reinterpret_cast<const __m128i*>(s))));
    std::memcpy(frame + body * 4, d, tail * 4);
  }
}
#endif

HRESULT CopyRgb24From24(BYTE* frame, const BITMAPINFOHEADER* frameHeader, LONG x, LONG y,
                        LONG w, LONG h, const BYTE* overlayBits, const ImageRecord* overlay,
                        LONG sx, LONG sy) {
  return RunKernel(24, 24, CopyRow24From24, frame, frameHeader, x, y, w, h, overlayBits,
                   overlay, sx, sy);
}

HRESULT BlendRgb24From32(BYTE* frame, const BITMAPINFOHEADER* frameHeader, LONG x, LONG y,
                         LONG w, LONG h, const BYTE* overlayBits, const ImageRecord* overlay,
                         LONG sx, LONG sy) {
  return RunKernel(24, 32, BlendRow24From32_C, frame, frameHeader, x, y, w, h, overlayBits,
                   overlay, sx, sy);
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
  return RunKernel(32, 32, kBlendRow32From32, frame, frameHeader, x, y, w, h, overlayBits,
                   overlay, sx, sy);
}
