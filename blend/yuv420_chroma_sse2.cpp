// The 4:2:0 rows for SSE2, the baseline of both builds. The block chroma row: four blocks
// a step, the C row's single-precision operations in the same order (a quotient for each
// of the four weights, per channel four products summed from the last pixel to the first,
// truncation) and its integer sums through 16-bit multiply-adds. The luma row: sixteen
// pixels a step.
#include <emmintrin.h>

#include "simd/simd_row.h"
#include "yuv420_overlay.h"

namespace {

inline __m128 Channel(__m128i pixels, int shift) {
  return _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(pixels, shift), _mm_set1_epi32(0xFF)));
}

// ((p3 w3 + p2 w2) + p1 w1) + p0 w0 of one channel, truncated.
inline __m128i Mean(const __m128i p[4], const __m128 w[4], int shift) {
  const __m128 c3 = _mm_mul_ps(Channel(p[3], shift), w[3]);
  const __m128 c2 = _mm_mul_ps(Channel(p[2], shift), w[2]);
  __m128 sum = _mm_add_ps(c3, c2);
  sum = _mm_add_ps(sum, _mm_mul_ps(Channel(p[1], shift), w[1]));
  sum = _mm_add_ps(sum, _mm_mul_ps(Channel(p[0], shift), w[0]));
  return _mm_cvttps_epi32(sum);
}

inline __m128i Factors(int low, int high) {
  return _mm_set1_epi32(static_cast<int>(static_cast<unsigned>(high) << 16 | (low & 0xFFFF)));
}

void ChromaSteps(BYTE* u, BYTE* v, BYTE* weight, const BYTE* upper, const BYTE* lower,
                 size_t blocks) {
  for (size_t k = 0; k < blocks; k += 4) {
    const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(upper + 8 * k));
    const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(upper + 8 * k + 16));
    const __m128 c = _mm_loadu_ps(reinterpret_cast<const float*>(lower + 8 * k));
    const __m128 d = _mm_loadu_ps(reinterpret_cast<const float*>(lower + 8 * k + 16));
    const __m128i p[4] = {
        _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
        _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))),
        _mm_castps_si128(_mm_shuffle_ps(c, d, _MM_SHUFFLE(2, 0, 2, 0))),
        _mm_castps_si128(_mm_shuffle_ps(c, d, _MM_SHUFFLE(3, 1, 3, 1))),
    };
    __m128i alpha[4];
    for (int i = 0; i < 4; ++i) alpha[i] = _mm_srli_epi32(p[i], 24);
    const __m128i s = _mm_add_epi32(_mm_add_epi32(alpha[0], alpha[1]),
                                    _mm_add_epi32(alpha[2], alpha[3]));
    // A clear block divides 1 by 4 for each weight: 0.25 exactly, without 0 / 0.
    const __m128i clear = _mm_cmpeq_epi32(s, _mm_setzero_si128());
    const __m128 total = _mm_cvtepi32_ps(_mm_sub_epi32(s, _mm_slli_epi32(clear, 2)));
    __m128 w[4];
    for (int i = 0; i < 4; ++i)
      w[i] = _mm_div_ps(_mm_cvtepi32_ps(_mm_sub_epi32(alpha[i], clear)), total);
    const __m128i bm = Mean(p, w, 0), gm = Mean(p, w, 8), rm = Mean(p, w, 16);
    const __m128i br = _mm_or_si128(bm, _mm_slli_epi32(rm, 16));
    const __m128i offset = _mm_set1_epi32(128);
    const __m128i us = _mm_add_epi32(_mm_madd_epi16(br, Factors(28672, -9691)),
                                     _mm_madd_epi16(gm, Factors(-18981, 0)));
    const __m128i vs = _mm_add_epi32(_mm_madd_epi16(br, Factors(-4645, 28672)),
                                     _mm_madd_epi16(gm, Factors(-24027, 0)));
    // U and V come out 16 to 239 and the weight 0 to 255: the packs saturate nothing.
    const __m128i uv = _mm_packs_epi32(_mm_add_epi32(_mm_srai_epi32(us, 16), offset),
                                       _mm_add_epi32(_mm_srai_epi32(vs, 16), offset));
    const __m128i q = _mm_srli_epi32(s, 2);
    const __m128i bytes = _mm_packus_epi16(uv, _mm_packs_epi32(q, q));
    const int uBytes = _mm_cvtsi128_si32(bytes);
    const int vBytes = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 4));
    const int qBytes = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 8));
    std::memcpy(u + k, &uBytes, 4);
    std::memcpy(v + k, &vBytes, 4);
    std::memcpy(weight + k, &qBytes, 4);
  }
}

void LumaSteps(BYTE* luma, const BYTE* packed, size_t pixels) {
  const __m128i low = _mm_set1_epi16(0xFF);
  for (size_t x = 0; x < pixels; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + 2 * x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + 2 * x + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + x),
                     _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
  }
}

}  // namespace

void Yuv420ChromaRow_SSE2(BYTE* u, BYTE* v, BYTE* weight, const BYTE* upper, const BYTE* lower,
                          size_t blocks) {
  RunRowInSteps<4>(ChromaSteps, blocks, RowOut<1>{u}, RowOut<1>{v}, RowOut<1>{weight},
                   RowIn<8>{upper}, RowIn<8>{lower});
}

void Yuv420LumaRow_SSE2(BYTE* luma, const BYTE* packed, size_t pixels) {
  RunRowInSteps<16>(LumaSteps, pixels, RowOut<1>{luma}, RowIn<2>{packed});
}
