// The RGB blend rows for SSE2, the baseline of both builds.
#include <emmintrin.h>

#include "alpha_level_simd.h"
#include "blend_rgb_kernels.h"
#include "simd/simd_row.h"

namespace {

// Four pixels in 32-bit lanes, the frame's in d, the overlay's in s (alpha in byte 3):
// colour bytes as BlendChannel gives them, byte 3 undefined. See blend_rgb_kernels.h for why the
// 16-bit arithmetic is exact. kScaled: the alphas scaled by the level in every word of level.
template <bool kScaled>
inline __m128i BlendColours4(__m128i d, __m128i s, __m128i level) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF00));
  const __m128i a = _mm_srli_epi32(s, 24);
  // The high word's 382 / 510 is 0.
  const __m128i k1 =
      kScaled ? HalfScaledAlphaWords(a, level) : _mm_avg_epu8(a, _mm_setzero_si128());
  const __m128i k = _mm_or_si128(k1, _mm_slli_epi32(k1, 16));  // in both words of a pixel
  const __m128i even = _mm_srai_epi16(
      _mm_mullo_epi16(_mm_sub_epi16(_mm_and_si128(s, low), _mm_and_si128(d, low)), k), 7);
  const __m128i odd =
      _mm_and_si128(_mm_mullo_epi16(_mm_sub_epi16(_mm_srli_epi16(s, 8), _mm_srli_epi16(d, 8)),
                                    _mm_add_epi16(k, k)),
                    high);
  return _mm_add_epi16(d, _mm_add_epi16(even, odd));
}

template <bool kScaled>
void BlendRgb32From32Steps(BYTE* frame, const BYTE* overlay, size_t count, int level) {
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i k = _mm_set1_epi16(static_cast<short>(level));
  for (size_t i = 0; i < count; i += 4) {
    __m128i* d = reinterpret_cast<__m128i*>(frame + 4 * i);
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(overlay + 4 * i));
    _mm_storeu_si128(d, _mm_or_si128(BlendColours4<kScaled>(_mm_loadu_si128(d), s, k), opaque));
  }
}

}  // namespace

void BlendRgb32From32Row_SSE2(BYTE* frame, const BYTE* overlay, size_t count) {
  RunRowInSteps<4>(
      [](BYTE* f, const BYTE* o, size_t n) { BlendRgb32From32Steps<false>(f, o, n, 0); }, count,
      RowInOut<4>{frame}, RowIn<4>{overlay});
}

void BlendRgb32From32LevelRow_SSE2(BYTE* frame, const BYTE* overlay, size_t count, int level) {
  RunRowInSteps<4>(
      [level](BYTE* f, const BYTE* o, size_t n) { BlendRgb32From32Steps<true>(f, o, n, level); },
      count, RowInOut<4>{frame}, RowIn<4>{overlay});
}
