// The 4:2:0 blend rows for SSE2, the baseline of both builds.
#include <emmintrin.h>

#include "platform/simd_row.h"
#include "yuv420_overlay.h"

namespace {

// Sixteen bytes: w * s + (255 - w) * d is at most 255 * 255, so neither the products nor
// the sum leave an unsigned 16-bit lane before the shift by 8.
inline __m128i BlendBytes16(__m128i d, __m128i s, __m128i w) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i all255 = _mm_set1_epi16(255);
  const __m128i wLo = _mm_unpacklo_epi8(w, zero), wHi = _mm_unpackhi_epi8(w, zero);
  const __m128i lo = _mm_srli_epi16(
      _mm_add_epi16(_mm_mullo_epi16(wLo, _mm_unpacklo_epi8(s, zero)),
                    _mm_mullo_epi16(_mm_sub_epi16(all255, wLo), _mm_unpacklo_epi8(d, zero))),
      8);
  const __m128i hi = _mm_srli_epi16(
      _mm_add_epi16(_mm_mullo_epi16(wHi, _mm_unpackhi_epi8(s, zero)),
                    _mm_mullo_epi16(_mm_sub_epi16(all255, wHi), _mm_unpackhi_epi8(d, zero))),
      8);
  return _mm_packus_epi16(lo, hi);
}

void BlendPlaneSteps(BYTE* dst, const BYTE* src, const BYTE* weight, size_t count) {
  for (size_t x = 0; x < count; x += 16) {
    __m128i* d = reinterpret_cast<__m128i*>(dst + x);
    _mm_storeu_si128(d, BlendBytes16(_mm_loadu_si128(d),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(weight + x))));
  }
}

// Eight blocks: their U and V bytes interleaved as the frame holds them, each block's
// weight twice over.
void BlendNv12Steps(BYTE* dst, const BYTE* srcU, const BYTE* srcV, const BYTE* weight,
                    size_t blocks) {
  for (size_t i = 0; i < blocks; i += 8) {
    const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(srcU + i));
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(srcV + i));
    const __m128i q = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(weight + i));
    __m128i* d = reinterpret_cast<__m128i*>(dst + 2 * i);
    _mm_storeu_si128(d, BlendBytes16(_mm_loadu_si128(d), _mm_unpacklo_epi8(u, v),
                                     _mm_unpacklo_epi8(q, q)));
  }
}

}  // namespace

void BlendYuvPlaneRow_SSE2(BYTE* dst, const BYTE* src, const BYTE* weight, size_t count) {
  RunRowInSteps<16>(BlendPlaneSteps, count, RowInOut<1>{dst}, RowIn<1>{src}, RowIn<1>{weight});
}

void BlendNv12ChromaRow_SSE2(BYTE* dst, const BYTE* srcU, const BYTE* srcV, const BYTE* weight,
                             size_t blocks) {
  RunRowInSteps<8>(BlendNv12Steps, blocks, RowInOut<2>{dst}, RowIn<1>{srcU}, RowIn<1>{srcV},
                   RowIn<1>{weight});
}
