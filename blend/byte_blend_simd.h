// byte_blend.h's rule for frame bytes d, overlay bytes s and weight bytes w, for each vector
// width. Included only by the kernel files of the level each function is for.
//
// All of them work with half the even weight, k = (w + 1) >> 1 (0 to 128, pavgb or pavgw of
// w and 0): e = 2k, so (s - d) e >> 8 is exactly (s - d) k >> 7 (floor(2x / 256) =
// floor(x / 128)).
#pragma once

#include <immintrin.h>

#include "simd/cpu_features.h"

// Sixteen bytes in 16-bit lanes, the weights already widened to them (bytes 0-7 in wLo,
// 8-15 in wHi): (s - d) k lies within +-255 * 128 and so fits a signed 16-bit lane, and
// d + ((s - d) k >> 7) lies between d and s, which packuswb keeps exactly.
inline __m128i BlendBytes16(__m128i d, __m128i s, __m128i wLo, __m128i wHi) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i dLo = _mm_unpacklo_epi8(d, zero), dHi = _mm_unpackhi_epi8(d, zero);
  const __m128i lo = _mm_add_epi16(
      dLo, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(s, zero), dLo),
                                          _mm_avg_epu16(wLo, zero)),
                          7));
  const __m128i hi = _mm_add_epi16(
      dHi, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(s, zero), dHi),
                                          _mm_avg_epu16(wHi, zero)),
                          7));
  return _mm_packus_epi16(lo, hi);
}

inline __m128i BlendBytes16(__m128i d, __m128i s, __m128i w) {
  const __m128i zero = _mm_setzero_si128();
  return BlendBytes16(d, s, _mm_unpacklo_epi8(w, zero), _mm_unpackhi_epi8(w, zero));
}

// Thirty-two bytes by the half weights k and 128 - k (notK, as unsigned bytes). pmaddubsw
// takes the unsigned weights (k, 128 - k) against the bytes less 128 as signed values:
// x = k (s - 128) + (128 - k)(d - 128) = 128 d + (s - d) k - 128 * 128 lies in
// [-16384, 16256], so nothing saturates, and x >> 7 is the blended byte less 128, within
// [-128, 127], which packsswb keeps exactly; flipping bit 7 adds the 128 back.
KV_TARGET_AVX2 inline __m256i BlendBytes32ByHalves(__m256i d, __m256i s, __m256i k, __m256i notK) {
  const __m256i bias = _mm256_set1_epi8(-128);
  d = _mm256_xor_si256(d, bias);
  s = _mm256_xor_si256(s, bias);
  const __m256i lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(k, notK), _mm256_unpacklo_epi8(s, d));
  const __m256i hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(k, notK), _mm256_unpackhi_epi8(s, d));
  return _mm256_xor_si256(
      _mm256_packs_epi16(_mm256_srai_epi16(lo, 7), _mm256_srai_epi16(hi, 7)), bias);
}

// Thirty-two bytes by weights w.
KV_TARGET_AVX2 inline __m256i BlendBytes32(__m256i d, __m256i s, __m256i w) {
  const __m256i k = _mm256_avg_epu8(w, _mm256_setzero_si256());
  return BlendBytes32ByHalves(d, s, k, _mm256_sub_epi8(_mm256_set1_epi8(-128), k));
}

// Thirty-two bytes by the complements of their weights, 255 - w: 128 - k is then
// (256 - w) >> 1, pavgb of 255 - w and 0, and k is 128 less that.
KV_TARGET_AVX2 inline __m256i BlendBytes32ByComplements(__m256i d, __m256i s, __m256i notW) {
  const __m256i notK = _mm256_avg_epu8(notW, _mm256_setzero_si256());
  return BlendBytes32ByHalves(d, s, _mm256_sub_epi8(_mm256_set1_epi8(-128), notK), notK);
}

// Sixty-four bytes, as BlendBytes32 in each 128-bit lane.
KV_TARGET_AVX512 inline __m512i BlendBytes64(__m512i d, __m512i s, __m512i w) {
  const __m512i bias = _mm512_set1_epi8(-128);
  const __m512i k = _mm512_avg_epu8(w, _mm512_setzero_si512());
  const __m512i notK = _mm512_sub_epi8(bias, k);
  d = _mm512_xor_si512(d, bias);
  s = _mm512_xor_si512(s, bias);
  const __m512i lo = _mm512_maddubs_epi16(_mm512_unpacklo_epi8(k, notK), _mm512_unpacklo_epi8(s, d));
  const __m512i hi = _mm512_maddubs_epi16(_mm512_unpackhi_epi8(k, notK), _mm512_unpackhi_epi8(s, d));
  return _mm512_xor_si512(
      _mm512_packs_epi16(_mm512_srai_epi16(lo, 7), _mm512_srai_epi16(hi, 7)), bias);
}
