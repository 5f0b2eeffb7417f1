// The RGB blend rows for AVX2.
#include <immintrin.h>

#include "blend_rgb_kernels.h"
#include "platform/simd_row.h"

namespace {

// Eight pixels in 32-bit lanes: BlendColours4 (blend_rgb_sse2.h) twice as wide, each
// pixel's k copied to both its words by one shuffle.
KV_TARGET_AVX2 inline __m256i BlendColours8(__m256i d, __m256i s) {
  const __m256i alphaWords =
      _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3, -1, 3, -1, 7,
                       -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
  const __m256i low = _mm256_set1_epi16(0x00FF);
  const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF00));
  const __m256i k = _mm256_avg_epu8(_mm256_shuffle_epi8(s, alphaWords), _mm256_setzero_si256());
  const __m256i even = _mm256_srai_epi16(
      _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_and_si256(s, low), _mm256_and_si256(d, low)), k),
      7);
  const __m256i odd = _mm256_and_si256(
      _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_srli_epi16(s, 8), _mm256_srli_epi16(d, 8)),
                         _mm256_add_epi16(k, k)),
      high);
  return _mm256_add_epi16(d, _mm256_add_epi16(even, odd));
}

KV_TARGET_AVX2 void BlendRgb32From32Steps(BYTE* frame, const BYTE* overlay, size_t count) {
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  for (size_t i = 0; i < count; i += 8) {
    __m256i* d = reinterpret_cast<__m256i*>(frame + 4 * i);
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(overlay + 4 * i));
    _mm256_storeu_si256(d, _mm256_or_si256(BlendColours8(_mm256_loadu_si256(d), s), opaque));
  }
}

// Sixteen pixels a step. Each 128-bit lane takes four pixels: its 12 frame bytes are loaded
// into it, in-lane shuffles spread them into 32-bit lanes and pack them back, and a dword
// permute closes the gaps.
KV_TARGET_AVX2 void BlendRgb24From32Steps(BYTE* frame, const BYTE* overlay, size_t count) {
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                          1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  // The last lane's 16 bytes are loaded from byte 32, to end with the step: its pixels
  // start at byte 4.
  const __m256i spreadLast =
      _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 4, 5, 6, -1, 7, 8, 9,
                       -1, 10, 11, 12, -1, 13, 14, 15, -1);
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                        1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  // Packed pixels 0-7 in dwords 0-5; pixels 8-15: 8-9 in dwords 6-7, 10-15 in dwords 0-3.
  const __m256i closeLow = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 0);
  const __m256i closeHigh = _mm256_setr_epi32(2, 4, 5, 6, 0, 0, 0, 1);
  for (size_t i = 0; i < count; i += 16) {
    BYTE* f = frame + 3 * i;
    const __m256i* s = reinterpret_cast<const __m256i*>(overlay + 4 * i);
    const __m256i d0 =
        _mm256_shuffle_epi8(_mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(f + 12),
                                                reinterpret_cast<const __m128i*>(f)),
                            spread);
    const __m256i d1 =
        _mm256_shuffle_epi8(_mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(f + 32),
                                                reinterpret_cast<const __m128i*>(f + 24)),
                            spreadLast);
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
