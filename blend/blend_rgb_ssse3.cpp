// The RGB blend rows for SSSE3.
#include <immintrin.h>

#include "blend_rgb_kernels.h"
#include "platform/simd_row.h"

namespace {

// Four pixels in 32-bit lanes, the frame's in d and the overlay's in s (alpha in byte 3):
// each colour byte as BlendChannel gives it, byte 3 undefined. With e = 2k, k = (A + 1)
// >> 1 (0 ... 128), (s - d) e >> 8 is exactly (s - d) k >> 7: floor(2x / 256) = floor(x /
// 128). pmaddubsw forms (s - d) k from the byte pairs (s, d) and (k, -k) without loss
// while k <= 127 (|(s - d) k| <= 255 * 127); k = 128 is A = 255, where the result is s,
// so those pixels take s by a select and their lanes' product is ignored.
KV_TARGET_SSSE3 inline __m128i BlendColours4(__m128i d, __m128i s) {
  const __m128i alphaBytes = _mm_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = _mm_shuffle_epi8(s, alphaBytes);
  const __m128i k = _mm_avg_epu8(a, zero);  // (a + 1) >> 1
  const __m128i negK = _mm_sub_epi8(zero, k);
  const __m128i sdLo = _mm_unpacklo_epi8(s, d);
  const __m128i sdHi = _mm_unpackhi_epi8(s, d);
  const __m128i tLo = _mm_srai_epi16(_mm_maddubs_epi16(sdLo, _mm_unpacklo_epi8(k, negK)), 7);
  const __m128i tHi = _mm_srai_epi16(_mm_maddubs_epi16(sdHi, _mm_unpackhi_epi8(k, negK)), 7);
  // d is the high byte of each (s, d) word.
  const __m128i r = _mm_packus_epi16(_mm_add_epi16(_mm_srli_epi16(sdLo, 8), tLo),
                                     _mm_add_epi16(_mm_srli_epi16(sdHi, 8), tHi));
  const __m128i opaque = _mm_cmpeq_epi8(a, _mm_set1_epi8(-1));
  return _mm_or_si128(_mm_and_si128(opaque, s), _mm_andnot_si128(opaque, r));
}

KV_TARGET_SSSE3 void BlendRgb32From32Steps(BYTE* frame, const BYTE* overlay, size_t count) {
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (size_t i = 0; i < count; i += 4) {
    __m128i* d = reinterpret_cast<__m128i*>(frame + 4 * i);
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(overlay + 4 * i));
    _mm_storeu_si128(d, _mm_or_si128(BlendColours4(_mm_loadu_si128(d), s), opaque));
  }
}

// Sixteen pixels a step: the frame's 48 bytes spread into four vectors of 32-bit lanes,
// blended like 32-bit pixels, and packed back.
KV_TARGET_SSSE3 void BlendRgb24From32Steps(BYTE* frame, const BYTE* overlay, size_t count) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  for (size_t i = 0; i < count; i += 16) {
    BYTE* f = frame + 3 * i;
    const BYTE* o = overlay + 4 * i;
    const __m128i f0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f));
    const __m128i f1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + 16));
    const __m128i f2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + 32));
    const __m128i d0 = _mm_shuffle_epi8(f0, spread);
    const __m128i d1 = _mm_shuffle_epi8(_mm_alignr_epi8(f1, f0, 12), spread);
    const __m128i d2 = _mm_shuffle_epi8(_mm_alignr_epi8(f2, f1, 8), spread);
    const __m128i d3 = _mm_shuffle_epi8(_mm_srli_si128(f2, 4), spread);
    const __m128i* s = reinterpret_cast<const __m128i*>(o);
    const __m128i c0 = _mm_shuffle_epi8(BlendColours4(d0, _mm_loadu_si128(s)), pack);
    const __m128i c1 = _mm_shuffle_epi8(BlendColours4(d1, _mm_loadu_si128(s + 1)), pack);
    const __m128i c2 = _mm_shuffle_epi8(BlendColours4(d2, _mm_loadu_si128(s + 2)), pack);
    const __m128i c3 = _mm_shuffle_epi8(BlendColours4(d3, _mm_loadu_si128(s + 3)), pack);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(f), _mm_or_si128(c0, _mm_slli_si128(c1, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(f + 16),
                     _mm_or_si128(_mm_srli_si128(c1, 4), _mm_slli_si128(c2, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(f + 32),
                     _mm_or_si128(_mm_srli_si128(c2, 8), _mm_slli_si128(c3, 4)));
  }
}

}  // namespace

void BlendRgb32From32Row_SSSE3(BYTE* frame, const BYTE* overlay, size_t count) {
  RunRowInSteps<4>(BlendRgb32From32Steps, count, RowInOut<4>{frame}, RowIn<4>{overlay});
}

void BlendRgb24From32Row_SSSE3(BYTE* frame, const BYTE* overlay, size_t count) {
  RunRowInSteps<16>(BlendRgb24From32Steps, count, RowInOut<3>{frame}, RowIn<4>{overlay});
}
