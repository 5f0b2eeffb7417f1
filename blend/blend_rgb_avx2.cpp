// The RGB blend rows for AVX2: the SSSE3 arithmetic (blend_rgb_ssse3.cpp) on eight pixels.
#include <immintrin.h>

#include "blend_rgb_kernels.h"
#include "platform/simd_row.h"

namespace {

// Eight pixels in 32-bit lanes; see BlendColours4 in blend_rgb_ssse3.cpp for why this is
// BlendChannel exactly.
KV_TARGET_AVX2 inline __m256i BlendColours8(__m256i d, __m256i s) {
  const __m256i alphaBytes = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15,
                                              15, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15,
                                              15, 15);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i a = _mm256_shuffle_epi8(s, alphaBytes);
  const __m256i k = _mm256_avg_epu8(a, zero);
  const __m256i negK = _mm256_sub_epi8(zero, k);
  const __m256i sdLo = _mm256_unpacklo_epi8(s, d);
  const __m256i sdHi = _mm256_unpackhi_epi8(s, d);
  const __m256i tLo = _mm256_srai_epi16(_mm256_maddubs_epi16(sdLo, _mm256_unpacklo_epi8(k, negK)), 7);
  const __m256i tHi = _mm256_srai_epi16(_mm256_maddubs_epi16(sdHi, _mm256_unpackhi_epi8(k, negK)), 7);
  const __m256i r = _mm256_packus_epi16(_mm256_add_epi16(_mm256_srli_epi16(sdLo, 8), tLo),
                                        _mm256_add_epi16(_mm256_srli_epi16(sdHi, 8), tHi));
  return _mm256_blendv_epi8(r, s, _mm256_cmpeq_epi8(a, _mm256_set1_epi8(-1)));
}

KV_TARGET_AVX2 void BlendRgb32From32Steps(BYTE* frame, const BYTE* overlay, size_t count) {
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  for (size_t i = 0; i < count; i += 8) {
    __m256i* d = reinterpret_cast<__m256i*>(frame + 4 * i);
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(overlay + 4 * i));
    _mm256_storeu_si256(d, _mm256_or_si256(BlendColours8(_mm256_loadu_si256(d), s), opaque));
  }
}

// Sixteen pixels a step. Each 128-bit lane takes four pixels: a dword permute brings each
// lane its 12 frame bytes, in-lane shuffles spread them into 32-bit lanes and pack them
// back, and a second permute closes the gaps.
KV_TARGET_AVX2 void BlendRgb24From32Steps(BYTE* frame, const BYTE* overlay, size_t count) {
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                          0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  // Frame bytes 0-15 | 12-27 from the 32 at byte 0; 24-39 | 36-47 from the 32 at byte 16.
  const __m256i lanesLow = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
  const __m256i lanesHigh = _mm256_setr_epi32(2, 3, 4, 5, 5, 6, 7, 7);
  // Packed pixels 0-7 in dwords 0-5; pixels 8-15: 8-9 in dwords 6-7, 10-15 in dwords 0-3.
  const __m256i closeLow = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 0);
  const __m256i closeHigh = _mm256_setr_epi32(2, 4, 5, 6, 0, 0, 0, 1);
  for (size_t i = 0; i < count; i += 16) {
    BYTE* f = frame + 3 * i;
    const __m256i* s = reinterpret_cast<const __m256i*>(overlay + 4 * i);
    const __m256i f0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f));
    const __m256i f1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + 16));
    const __m256i d0 = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(f0, lanesLow), spread);
    const __m256i d1 = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(f1, lanesHigh), spread);
    const __m256i c0 = _mm256_permutevar8x32_epi32(
        _mm256_shuffle_epi8(BlendColours8(d0, _mm256_loadu_si256(s)), pack), closeLow);
    const __m256i c1 = _mm256_permutevar8x32_epi32(
        _mm256_shuffle_epi8(BlendColours8(d1, _mm256_loadu_si256(s + 1)), pack), closeHigh);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(f), _mm256_blend_epi32(c0, c1, 0xC0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(f + 32), _mm256_castsi256_si128(c1));
  }
}

}  // namespace

void BlendRgb32From32Row_AVX2(BYTE* frame, const BYTE* overlay, size_t count) {
  RunRowInSteps<8>(BlendRgb32From32Steps, count, RowInOut<4>{frame}, RowIn<4>{overlay});
}

void BlendRgb24From32Row_AVX2(BYTE* frame, const BYTE* overlay, size_t count) {
  RunRowInSteps<16>(BlendRgb24From32Steps, count, RowInOut<3>{frame}, RowIn<4>{overlay});
}
