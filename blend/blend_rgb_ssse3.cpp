// The RGB24 blend row for SSSE3: its shuffles around the SSE2 arithmetic.
#include <immintrin.h>

#include "blend_rgb_kernels.h"
#include "blend_rgb_sse2.h"
#include "platform/simd_row.h"

namespace {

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

void BlendRgb24From32Row_SSSE3(BYTE* frame, const BYTE* overlay, size_t count) {
  RunRowInSteps<16>(BlendRgb24From32Steps, count, RowInOut<3>{frame}, RowIn<4>{overlay});
}
