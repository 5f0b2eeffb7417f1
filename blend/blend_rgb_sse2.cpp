// The RGB blend rows for SSE2, the baseline of both builds.
#include <emmintrin.h>

#include "blend_rgb_kernels.h"
#include "platform/simd_row.h"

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

void BlendRgb32From32Steps(BYTE* frame, const BYTE* overlay, size_t count) {
  for (size_t i = 0; i < count; i += 4) {
    __m128i* d = reinterpret_cast<__m128i*>(frame + i * 4);
    const __m128i* s = reinterpret_cast<const __m128i*>(overlay + i * 4);
    _mm_storeu_si128(d, Blend4(_mm_loadu_si128(d), _mm_loadu_si128(s)));
  }
}

}  // namespace

void BlendRgb32From32Row_SSE2(BYTE* frame, const BYTE* overlay, size_t count) {
  RunRowInSteps<4>(BlendRgb32From32Steps, count, RowInOut<4>{frame}, RowIn<4>{overlay});
}
