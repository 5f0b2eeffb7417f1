// The alpha scaling rows for SSE2. In 16-bit lanes x = A k + 127 is at most 65152, and for
// every x below 2^16 floor(x / 255) = (x * 0x8081) >> 23: the high half of the product
// shifted by 7.
#include <emmintrin.h>

#include "alpha_level.h"
#include "simd/simd_row.h"

namespace {

inline __m128i DivideBy255(__m128i x) {
  return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

// Words a x level + 127, divided.
inline __m128i ScaleWords(__m128i a, __m128i level) {
  return DivideBy255(_mm_add_epi16(_mm_mullo_epi16(a, level), _mm_set1_epi16(127)));
}

struct ScaleBytes {
  int level;
  void operator()(BYTE* dst, const BYTE* src, size_t count) const {
    const __m128i k = _mm_set1_epi16(static_cast<short>(level));
    const __m128i zero = _mm_setzero_si128();
    for (size_t i = 0; i < count; i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      const __m128i lo = ScaleWords(_mm_unpacklo_epi8(a, zero), k);
      const __m128i hi = ScaleWords(_mm_unpackhi_epi8(a, zero), k);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
    }
  }
};

struct ScalePixels {
  int level;
  void operator()(BYTE* dst, const BYTE* src, size_t count) const {
    const __m128i k = _mm_set1_epi16(static_cast<short>(level));
    const __m128i colours = _mm_set1_epi32(0x00FFFFFF);
    for (size_t i = 0; i < count; i += 4) {
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
      // The alpha in the low word of each pixel; the high word's 127 / 255 is 0.
      const __m128i a = ScaleWords(_mm_srli_epi32(s, 24), k);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * i),
                       _mm_or_si128(_mm_and_si128(s, colours), _mm_slli_epi32(a, 24)));
    }
  }
};

// The sums of each pair of bytes, in words: at most 510.
inline __m128i PairSums(__m128i v) {
  return _mm_add_epi16(_mm_and_si128(v, _mm_set1_epi16(0x00FF)), _mm_srli_epi16(v, 8));
}

// Sixteen blocks a step: 32 bytes of each row.
void BlockWeights(BYTE* weight, const BYTE* upper, const BYTE* lower, size_t blocks) {
  for (size_t i = 0; i < blocks; i += 16) {
    const BYTE* u = upper + 2 * i;
    const BYTE* l = lower + 2 * i;
    const __m128i lo = _mm_srli_epi16(
        _mm_add_epi16(PairSums(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u))),
                      PairSums(_mm_loadu_si128(reinterpret_cast<const __m128i*>(l)))),
        2);
    const __m128i hi = _mm_srli_epi16(
        _mm_add_epi16(PairSums(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 16))),
                      PairSums(_mm_loadu_si128(reinterpret_cast<const __m128i*>(l + 16)))),
        2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(weight + i), _mm_packus_epi16(lo, hi));
  }
}

}  // namespace

void BlockWeightRow_SSE2(BYTE* weight, const BYTE* upper, const BYTE* lower, size_t blocks) {
  RunRowInSteps<16>(BlockWeights, blocks, RowOut<1>{weight}, RowIn<2>{upper}, RowIn<2>{lower});
}

void ScaleAlphaRow_SSE2(BYTE* dst, const BYTE* src, size_t count, int level) {
  RunRowInSteps<16>(
      [level](BYTE* d, const BYTE* s, size_t n) { ScaleBytes{level}(d, s, n); }, count,
      RowOut<1>{dst}, RowIn<1>{src});
}

void ScalePixelAlphaRow_SSE2(BYTE* dst, const BYTE* src, size_t count, int level) {
  RunRowInSteps<4>(
      [level](BYTE* d, const BYTE* s, size_t n) { ScalePixels{level}(d, s, n); }, count,
      RowOut<4>{dst}, RowIn<4>{src});
}
