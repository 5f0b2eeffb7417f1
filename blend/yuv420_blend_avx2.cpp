// The 4:2:0 blend rows for AVX2.
#include <immintrin.h>

#include "byte_blend_simd.h"
#include "simd/simd_row.h"
#include "yuv420_overlay.h"

namespace {

KV_TARGET_AVX2 void BlendPlaneSteps(BYTE* dst, const BYTE* src, const BYTE* weight,
                                    size_t count) {
  for (size_t x = 0; x < count; x += 32) {
    __m256i* d = reinterpret_cast<__m256i*>(dst + x);
    _mm256_storeu_si256(
        d, BlendBytes32(_mm256_loadu_si256(d),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x)),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight + x))));
  }
}

// Sixteen blocks: U and V interleaved as the frame holds them, each weight twice over.
KV_TARGET_AVX2 void BlendNv12Steps(BYTE* dst, const BYTE* srcU, const BYTE* srcV,
                                   const BYTE* weight, size_t blocks) {
  for (size_t i = 0; i < blocks; i += 16) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(srcU + i));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(srcV + i));
    const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weight + i));
    const __m256i s = _mm256_set_m128i(_mm_unpackhi_epi8(u, v), _mm_unpacklo_epi8(u, v));
    const __m256i w = _mm256_set_m128i(_mm_unpackhi_epi8(q, q), _mm_unpacklo_epi8(q, q));
    __m256i* d = reinterpret_cast<__m256i*>(dst + 2 * i);
    _mm256_storeu_si256(d, BlendBytes32(_mm256_loadu_si256(d), s, w));
  }
}

}  // namespace

void BlendYuvPlaneRow_AVX2(BYTE* dst, const BYTE* src, const BYTE* weight, size_t count) {
  RunRowInSteps<32>(BlendPlaneSteps, count, RowInOut<1>{dst}, RowIn<1>{src}, RowIn<1>{weight});
}

void BlendNv12ChromaRow_AVX2(BYTE* dst, const BYTE* srcU, const BYTE* srcV, const BYTE* weight,
                             size_t blocks) {
  RunRowInSteps<16>(BlendNv12Steps, blocks, RowInOut<2>{dst}, RowIn<1>{srcU}, RowIn<1>{srcV},
                    RowIn<1>{weight});
}
