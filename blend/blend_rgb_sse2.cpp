// The RGB blend rows for SSE2, the baseline of both builds.
#include "blend_rgb_sse2.h"

#include "blend_rgb_kernels.h"
#include "platform/simd_row.h"

namespace {

void BlendRgb32From32Steps(BYTE* frame, const BYTE* overlay, size_t count) {
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (size_t i = 0; i < count; i += 4) {
    __m128i* d = reinterpret_cast<__m128i*>(frame + 4 * i);
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(overlay + 4 * i));
    _mm_storeu_si128(d, _mm_or_si128(BlendColours4(_mm_loadu_si128(d), s), opaque));
  }
}

}  // namespace

void BlendRgb32From32Row_SSE2(BYTE* frame, const BYTE* overlay, size_t count) {
  RunRowInSteps<4>(BlendRgb32From32Steps, count, RowInOut<4>{frame}, RowIn<4>{overlay});
}
