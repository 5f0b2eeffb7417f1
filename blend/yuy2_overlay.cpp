#include "yuy2_overlay.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "pair_regions.h"
#include "yuy2_convert.h"

#if KV_YUY2_SSE2
#include <emmintrin.h>
#endif

// One run of macropixels. The weights of each byte add up to 255 while the shift divides
// by 256, so every blended byte loses about one part in 256; that is the documented
// result, not a rounding slip to be mended here.
void BlendYuy2PairsC(BYTE* __restrict frame, const BYTE* __restrict packed,
                     const BYTE* __restrict alpha, size_t pairs) {
  for (size_t k = 0; k < pairs; ++k) {
    BYTE* f = frame + 4 * k;
    const BYTE* s = packed + 4 * k;
    const unsigned a0 = alpha[2 * k], a1 = alpha[2 * k + 1];
    const unsigned p = (a0 + a1) >> 1;
    f[0] = static_cast<BYTE>((a0 * s[0] + (255 - a0) * f[0]) >> 8);
    f[1] = static_cast<BYTE>((p * s[1] + (255 - p) * f[1]) >> 8);
    f[2] = static_cast<BYTE>((a1 * s[2] + (255 - a1) * f[2]) >> 8);
    f[3] = static_cast<BYTE>((p * s[3] + (255 - p) * f[3]) >> 8);
  }
}

#if KV_YUY2_SSE2
// Four macropixels at a time, the same arithmetic in 16-bit lanes: w * s + (255 - w) * d
// is at most 255 * 255, so neither the products nor the sum leave an unsigned 16-bit lane.
void BlendYuy2PairsSse2(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lowWords = _mm_set1_epi32(0xFFFF);
  const __m128i all255 = _mm_set1_epi16(255);
  const size_t body = pairs & ~size_t{3};
  for (size_t k = 0; k < body; k += 4) {
    const __m128i a = _mm_unpacklo_epi8(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha + 2 * k)), zero);
    // Pair weight in the low word of each 32-bit lane, then twice over: p0 p0 p1 p1 ...
    __m128i p = _mm_srli_epi32(_mm_add_epi32(_mm_and_si128(a, lowWords), _mm_srli_epi32(a, 16)), 1);
    p = _mm_or_si128(p, _mm_slli_epi32(p, 16));
    // Byte weights in macropixel order: a0 p0 a1 p0 | a2 p1 a3 p1 | ...
    const __m128i wLo = _mm_unpacklo_epi16(a, p);
    const __m128i wHi = _mm_unpackhi_epi16(a, p);

    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + 4 * k));
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + 4 * k));
    const __m128i lo = _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(wLo, _mm_unpacklo_epi8(s, zero)),
                      _mm_mullo_epi16(_mm_sub_epi16(all255, wLo), _mm_unpacklo_epi8(f, zero))),
        8);
    const __m128i hi = _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(wHi, _mm_unpackhi_epi8(s, zero)),
                      _mm_mullo_epi16(_mm_sub_epi16(all255, wHi), _mm_unpackhi_epi8(f, zero))),
        8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(frame + 4 * k), _mm_packus_epi16(lo, hi));
  }
  BlendYuy2PairsC(frame + 4 * body, packed + 4 * body, alpha + 2 * body, pairs - body);
}
#endif

namespace {

// Chosen at build time: SSE2 is there in every build that has it enabled.
inline void BlendYuy2PairsBest(BYTE* frame, const BYTE* packed, const BYTE* alpha,
                               size_t pairs) {
#if KV_YUY2_SSE2
  BlendYuy2PairsSse2(frame, packed, alpha, pairs);
#else
  BlendYuy2PairsC(frame, packed, alpha, pairs);
#endif
}

void ReleasePlane(BYTE** plane) {
  delete[] *plane;
  *plane = nullptr;
}

}  // namespace

bool Yuy2PlaneBytes(LONG width, LONG height, size_t* packedBytes, size_t* alphaBytes) {
  if (width <= 0 || height <= 0) return false;
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const uint64_t packed = 2 * pixels;  // below 2^63: cannot wrap
  if (packed > static_cast<uint64_t>(PTRDIFF_MAX)) return false;
  if (packedBytes) *packedBytes = static_cast<size_t>(packed);
  if (alphaBytes) *alphaBytes = static_cast<size_t>(pixels);
  return true;
}

HRESULT BuildYuy2Planes(CImageUtility* utility, const ImageRecord* overlay,
                        BYTE** packedOverlay, BYTE** alphaPlane) {
  if (!utility || !packedOverlay || !alphaPlane) return E_POINTER;
  // Both old planes go first, whatever follows: a plane left over from another overlay
  // size would be read with this overlay's width and height.
  ReleasePlane(packedOverlay);
  ReleasePlane(alphaPlane);

  BITMAP bm = {};
  const HBITMAP bitmap = utility->GetImageBitmap(overlay);
  if (!bitmap || GetObject(bitmap, sizeof(bm), &bm) < static_cast<int>(sizeof(bm)))
    return E_INVALIDARG;
  const LONG width = bm.bmWidth;
  const int64_t rows = AbsRows(bm.bmHeight);
  if (!bm.bmBits || bm.bmBitsPixel != 32 || width <= 0 || rows <= 0 || rows > INT32_MAX ||
      bm.bmWidthBytes < 4 * static_cast<int64_t>(width))
    return E_INVALIDARG;
  const LONG height = static_cast<LONG>(rows);
  const auto* bits = static_cast<const BYTE*>(bm.bmBits);
  const size_t sourceStride = static_cast<size_t>(bm.bmWidthBytes);

  size_t packedBytes = 0, alphaBytes = 0;
  if (!Yuy2PlaneBytes(width, height, &packedBytes, &alphaBytes)) return E_OUTOFMEMORY;
  const size_t packedStride = 2 * static_cast<size_t>(width);

  *packedOverlay = new (std::nothrow) BYTE[packedBytes];
  if (!*packedOverlay) return E_OUTOFMEMORY;
  ConvertToYuy2(*packedOverlay, bits, width, height, static_cast<LONG>(packedStride),
                bm.bmWidthBytes);
  // The unpaired last pixel of an odd row is never blended; keep its bytes defined.
  if (width & 1) {
    for (size_t r = 0; r < static_cast<size_t>(height); ++r)
      std::memset(*packedOverlay + r * packedStride + packedStride - 2, 0, 2);
  }

  *alphaPlane = new (std::nothrow) BYTE[alphaBytes];
  if (!*alphaPlane) return E_OUTOFMEMORY;
  for (size_t r = 0; r < static_cast<size_t>(height); ++r) {
    const BYTE* in = bits + r * sourceStride;
    BYTE* out = *alphaPlane + r * static_cast<size_t>(width);
    for (size_t x = 0; x < static_cast<size_t>(width); ++x) out[x] = in[4 * x + 3];
  }
  return S_OK;
}

void BlendYuy2Regions(BYTE* frame, const BITMAPINFOHEADER* frameHeader, LONG width,
                      LONG height, const RECT* regions, size_t regionCount,
                      const BYTE* packedOverlay, const BYTE* alphaPlane) {
  // No frame stride can be derived from a biHeight of 0; without a plane nothing is drawn.
  if (!frame || !frameHeader || !regions || frameHeader->biHeight == 0) return;
  if (!packedOverlay || !alphaPlane || width <= 0 || height <= 0) return;

  const int64_t frameRows = AbsRows(frameHeader->biHeight);
  const size_t frameStride = frameHeader->biSizeImage / static_cast<DWORD>(frameRows);
  // What may be drawn: rows present in the planes and in the frame, and pairs that lie
  // inside the planes' width and wholly inside one frame row (a peer's header may give
  // rows shorter than 2 * width bytes). Rows below frameRows end within biSizeImage.
  const int64_t rowLimit = std::min<int64_t>(height, frameRows);
  const int64_t columns = std::min<int64_t>(width, static_cast<int64_t>(frameStride / 2));
  const size_t packedStride = 2 * static_cast<size_t>(width);
  const size_t alphaStride = static_cast<size_t>(width);
  ForEachPairRow(regions, regionCount, width, rowLimit, columns,
                 [&](size_t r, size_t x, size_t pairs) {
                   BlendYuy2PairsBest(frame + r * frameStride + 2 * x,
                                      packedOverlay + r * packedStride + 2 * x,
                                      alphaPlane + r * alphaStride + x, pairs);
                 });
}
