// alpha_level.h's A' = (A k + 127) / 255 in vector lanes, for the blend rows that scale
// the alphas they load. Included only by the kernel files of the level each function is for.
//
// In 16-bit lanes x = A k + 127 is at most 65152, and for every x below 2^16
// floor(x / 255) = (x * 0x8081) >> 23: the high half of the product shifted by 7.
#pragma once

#include <immintrin.h>

#include "simd/cpu_features.h"

// Alphas in 16-bit lanes (high bytes zero), scaled by the level k in every lane.
inline __m128i ScaleAlphaWords(__m128i a, __m128i k) {
  const __m128i x = _mm_add_epi16(_mm_mullo_epi16(a, k), _mm_set1_epi16(127));
  return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

KV_TARGET_AVX2 inline __m256i ScaleAlphaWords(__m256i a, __m256i k) {
  const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(a, k), _mm256_set1_epi16(127));
  return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(static_cast<short>(0x8081))),
                           7);
}

KV_TARGET_AVX512 inline __m512i ScaleAlphaWords(__m512i a, __m512i k) {
  const __m512i x = _mm512_add_epi16(_mm512_mullo_epi16(a, k), _mm512_set1_epi16(127));
  return _mm512_srli_epi16(_mm512_mulhi_epu16(x, _mm512_set1_epi16(static_cast<short>(0x8081))),
                           7);
}

// Half the even weight of A', (A' + 1) >> 1, for alphas in 16-bit lanes, as the RGB rows
// take it: floor((floor(x / 255) + 1) / 2) = floor((x + 255) / 510) for x = A k + 127, and
// for every x below 2^16 floor(x / 510) = (x * 0x8081) >> 24 (0x8081 / 2^24 exceeds 1 / 510
// by less than 1 / (510 * 2^16)): one rounding step fewer than scaling and halving.
inline __m128i HalfScaledAlphaWords(__m128i a, __m128i k) {
  const __m128i x = _mm_add_epi16(_mm_mullo_epi16(a, k), _mm_set1_epi16(382));
  return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<short>(0x8081))), 8);
}

// (x * 0x8081) >> 16: the half weight in the high byte.
KV_TARGET_AVX2 inline __m256i HalfScaledProduct(__m256i a, __m256i k) {
  const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(a, k), _mm256_set1_epi16(382));
  return _mm256_mulhi_epu16(x, _mm256_set1_epi16(static_cast<short>(0x8081)));
}

KV_TARGET_AVX2 inline __m256i HalfScaledAlphaWords(__m256i a, __m256i k) {
  return _mm256_srli_epi16(HalfScaledProduct(a, k), 8);
}

// The same half weight times 256.
KV_TARGET_AVX2 inline __m256i HalfScaledAlphaWordsTimes256(__m256i a, __m256i k) {
  return _mm256_and_si256(HalfScaledProduct(a, k), _mm256_set1_epi16(static_cast<short>(0xFF00)));
}

// The complements 255 - A' of the scaled alphas in 16-bit lanes, with no step more than A'
// itself: 255 - floor((A k + 127) / 255) = floor((65152 - A k) / 255), where 65152 - A k
// lies in [127, 65152].
KV_TARGET_AVX2 inline __m256i ComplementScaledAlphaWords(__m256i a, __m256i k) {
  const __m256i x = _mm256_sub_epi16(_mm256_set1_epi16(static_cast<short>(65152)),
                                     _mm256_mullo_epi16(a, k));
  return _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(static_cast<short>(0x8081))),
                           7);
}

// The 4:2:0 block weights (A0' + A1' + A2' + A3') >> 2 of the blocks whose alphas are the
// byte pairs of `upper` and `lower` (block i: bytes 2i and 2i + 1 of each), block i in
// word i. The sum of four scaled alphas is at most 1020.
inline __m128i ScaledBlockWeights(__m128i upper, __m128i lower, __m128i k) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  const __m128i sum = _mm_add_epi16(
      _mm_add_epi16(ScaleAlphaWords(_mm_and_si128(upper, low), k),
                    ScaleAlphaWords(_mm_srli_epi16(upper, 8), k)),
      _mm_add_epi16(ScaleAlphaWords(_mm_and_si128(lower, low), k),
                    ScaleAlphaWords(_mm_srli_epi16(lower, 8), k)));
  return _mm_srli_epi16(sum, 2);
}

KV_TARGET_AVX2 inline __m256i ScaledBlockWeights(__m256i upper, __m256i lower, __m256i k) {
  const __m256i low = _mm256_set1_epi16(0x00FF);
  const __m256i sum = _mm256_add_epi16(
      _mm256_add_epi16(ScaleAlphaWords(_mm256_and_si256(upper, low), k),
                       ScaleAlphaWords(_mm256_srli_epi16(upper, 8), k)),
      _mm256_add_epi16(ScaleAlphaWords(_mm256_and_si256(lower, low), k),
                       ScaleAlphaWords(_mm256_srli_epi16(lower, 8), k)));
  return _mm256_srli_epi16(sum, 2);
}
