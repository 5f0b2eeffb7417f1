// The alpha scaling rows for AVX2: the SSE2 rows' arithmetic (alpha_level_sse2.cpp) in
// 256-bit vectors.
#include <immintrin.h>

#include "alpha_level.h"
#include "simd/simd_row.h"

namespace {

// Both factors are at most 255, so the low half of the product is all of it. The high multiply
// must be the unsigned one, as x and 0x8081 can both exceed 32767. For a = 200 and level = 128, x
// is 25727, the high half 12914, and the shift by 7 gives 100.
KV_TARGET_AVX2 inline __m256i ScaleWords(__m256i a, __m256i level) {
  const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(a, level), _mm256_set1_epi16(127));
  return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(static_cast<short>(0x8081))),
                           7);
}

// Whole vectors are read and written, so count must be a multiple of 32 or the last step runs past
// the row.
KV_TARGET_AVX2 void ScaleBytes(BYTE* dst, const BYTE* src, size_t count, int level) {
  const __m256i k = _mm256_set1_epi16(static_cast<short>(level));
  const __m256i zero = _mm256_setzero_si256();
  for (size_t i = 0; i < count; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    // Unpacks and the pack work per lane, so the bytes come back in order.
    const __m256i lo = ScaleWords(_mm256_unpacklo_epi8(a, zero), k);
    const __m256i hi = ScaleWords(_mm256_unpackhi_epi8(a, zero), k);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(lo, hi));
  }
}

KV_TARGET_AVX2 void ScalePixels(BYTE* dst, const BYTE* src, size_t count, int level) {
  const __m256i k = _mm256_set1_epi16(static_cast<short>(level));
  const __m256i colours = _mm256_set1_epi32(0x00FFFFFF);
  for (size_t i = 0; i < count; i += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * i));
    // The shift leaves the alpha in the low word of each pixel and zero in the high word, which
    // scales to 127 / 255 = 0. Moving the result up by 24 therefore leaves the colour bytes clear
    // for the OR.
    const __m256i a = ScaleWords(_mm256_srli_epi32(s, 24), k);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * i),
                        _mm256_or_si256(_mm256_and_si256(s, colours), _mm256_slli_epi32(a, 24)));
  }
}

// The mask keeps the even byte of each word and the shift the odd one, so each word holds a
// block's two alphas from one row, at most 510 in sum.
KV_TARGET_AVX2 inline __m256i PairSums(__m256i v) {
  return _mm256_add_epi16(_mm256_and_si256(v, _mm256_set1_epi16(0x00FF)), _mm256_srli_epi16(v, 8));
}

KV_TARGET_AVX2 inline __m256i Load(const BYTE* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// 32 blocks a step: 64 bytes of each row.
KV_TARGET_AVX2 void BlockWeights(BYTE* weight, const BYTE* upper, const BYTE* lower,
                                 size_t blocks) {
  for (size_t i = 0; i < blocks; i += 32) {
    const BYTE* u = upper + 2 * i;
    const BYTE* l = lower + 2 * i;
    // Both rows are added before the one shift: pair sums 3 and 1 give 4 >> 2 = 1, where shifting
    // each first would give 0.
    const __m256i lo = _mm256_srli_epi16(_mm256_add_epi16(PairSums(Load(u)), PairSums(Load(l))), 2);
    const __m256i hi =
        _mm256_srli_epi16(_mm256_add_epi16(PairSums(Load(u + 32)), PairSums(Load(l + 32))), 2);
    // The pack works per lane: 64-bit quarters 0, 2, 1, 3 put the blocks back in order.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(weight + i),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8));
  }
}

}  // namespace

void BlockWeightRow_AVX2(BYTE* weight, const BYTE* upper, const BYTE* lower, size_t blocks) {
  RunRowInSteps<32>(BlockWeights, blocks, RowOut<1>{weight}, RowIn<2>{upper}, RowIn<2>{lower});
}

void ScaleAlphaRow_AVX2(BYTE* dst, const BYTE* src, size_t count, int level) {
  RunRowInSteps<32>([level](BYTE* d, const BYTE* s, size_t n) { ScaleBytes(d, s, n, level); },
                    count, RowOut<1>{dst}, RowIn<1>{src});
}

void ScalePixelAlphaRow_AVX2(BYTE* dst, const BYTE* src, size_t count, int level) {
  // The count is in pixels of four bytes, so a step of 8 fills one vector and must match the loop
  // in ScalePixels.
  RunRowInSteps<8>([level](BYTE* d, const BYTE* s, size_t n) { ScalePixels(d, s, n, level); },
                   count, RowOut<4>{dst}, RowIn<4>{src});
}
