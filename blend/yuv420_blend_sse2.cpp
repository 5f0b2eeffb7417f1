// The 4:2:0 blend rows for SSE2, the baseline of both builds.
#include <emmintrin.h>

#include "byte_blend_simd.h"
#include "simd/simd_row.h"
#include "yuv420_overlay.h"

namespace {

void BlendPlaneSteps(BYTE* dst, const BYTE* src, const BYTE* weight, size_t count) {
  for (size_t x = 0; x < count; x += 16) {
    __m128i* d = reinterpret_cast<__m128i*>(dst + x);
    _mm_storeu_si128(d, BlendBytes16(_mm_loadu_si128(d),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(weight + x))));
  }
}

// Eight blocks: their U and V bytes interleaved as the frame holds them, each block's
// weight twice over.
void BlendNv12Steps(BYTE* dst, const BYTE* srcU, const BYTE* srcV, const BYTE* weight,
                    size_t blocks) {
  for (size_t i = 0; i < blocks; i += 8) {
    const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(srcU + i));
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(srcV + i));
    const __m128i q = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(weight + i));
    __m128i* d = reinterpret_cast<__m128i*>(dst + 2 * i);
    _mm_storeu_si128(d, BlendBytes16(_mm_loadu_si128(d), _mm_unpacklo_epi8(u, v),
                                     _mm_unpacklo_epi8(q, q)));
  }
}

}  // namespace

void BlendYuvPlaneRow_SSE2(BYTE* dst, const BYTE* src, const BYTE* weight, size_t count) {
  RunRowInSteps<16>(BlendPlaneSteps, count, RowInOut<1>{dst}, RowIn<1>{src}, RowIn<1>{weight});
}

void BlendNv12ChromaRow_SSE2(BYTE* dst, const BYTE* srcU, const BYTE* srcV, const BYTE* weight,
                             size_t blocks) {
  RunRowInSteps<8>(BlendNv12Steps, blocks, RowInOut<2>{dst}, RowIn<1>{srcU}, RowIn<1>{srcV},
                   RowIn<1>{weight});
}
