// The blend of frame bytes d with overlay bytes s by weight bytes w that every YUV row
// shares: (w * s + (255 - w) * d) >> 8 per byte, for each vector width. Included only by
// the kernel files of the level each function is for.
#pragma once

#include <immintrin.h>

#include "simd/cpu_features.h"

// Sixteen bytes in 16-bit lanes, the weights already widened to them (bytes 0-7 in wLo,
// 8-15 in wHi): w * s + (255 - w) * d is at most 255 * 255, so neither the products nor
// the sum leave an unsigned 16-bit lane before the shift by 8.
inline __m128i BlendBytes16(__m128i d, __m128i s, __m128i wLo, __m128i wHi) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i all255 = _mm_set1_epi16(255);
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

inline __m128i BlendBytes16(__m128i d, __m128i s, __m128i w) {
  const __m128i zero = _mm_setzero_si128();
  return BlendBytes16(d, s, _mm_unpacklo_epi8(w, zero), _mm_unpackhi_epi8(w, zero));
}

// Thirty-two bytes. pmaddubsw takes the unsigned weights (w, 255 - w) against the bytes
// less 128 as signed values: x = w (s - 128) + (255 - w)(d - 128) = w s + (255 - w) d
// - 255 * 128 lies in [-32640, 32385], so nothing saturates. The blended byte is then
// floor((x + 128) / 256) + 127 (as 32512 = 127 * 256): pmulhrsw by 128 gives the floor,
// within [-127, 127], which packsswb keeps exactly, and one byte add the 127: four
// operations where adding 255 * 128 back and shifting each half took five, on rows that
// are bound by their count.
// notW is 255 - w, for a row that has it at hand.
KV_TARGET_AVX2 inline __m256i BlendBytes32(__m256i d, __m256i s, __m256i w, __m256i notW) {
  const __m256i bias = _mm256_set1_epi8(-128);
  const __m256i scale = _mm256_set1_epi16(128);
  d = _mm256_xor_si256(d, bias);
  s = _mm256_xor_si256(s, bias);
  const __m256i lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(w, notW), _mm256_unpacklo_epi8(s, d));
  const __m256i hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(w, notW), _mm256_unpackhi_epi8(s, d));
  return _mm256_add_epi8(_mm256_packs_epi16(_mm256_mulhrs_epi16(lo, scale),
                                            _mm256_mulhrs_epi16(hi, scale)),
                         _mm256_set1_epi8(127));
}

KV_TARGET_AVX2 inline __m256i BlendBytes32(__m256i d, __m256i s, __m256i w) {
  return BlendBytes32(d, s, w, _mm256_xor_si256(w, _mm256_set1_epi8(-1)));
}

// Sixty-four bytes, as BlendBytes32 in each 128-bit lane.
KV_TARGET_AVX512 inline __m512i BlendBytes64(__m512i d, __m512i s, __m512i w, __m512i notW) {
  const __m512i bias = _mm512_set1_epi8(-128);
  const __m512i scale = _mm512_set1_epi16(128);
  d = _mm512_xor_si512(d, bias);
  s = _mm512_xor_si512(s, bias);
  const __m512i lo = _mm512_maddubs_epi16(_mm512_unpacklo_epi8(w, notW), _mm512_unpacklo_epi8(s, d));
  const __m512i hi = _mm512_maddubs_epi16(_mm512_unpackhi_epi8(w, notW), _mm512_unpackhi_epi8(s, d));
  return _mm512_add_epi8(_mm512_packs_epi16(_mm512_mulhrs_epi16(lo, scale),
                                            _mm512_mulhrs_epi16(hi, scale)),
                         _mm512_set1_epi8(127));
}
