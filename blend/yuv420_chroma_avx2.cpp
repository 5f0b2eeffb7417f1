// The 4:2:0 block chroma row for AVX2: eight blocks a step, the operations of the SSE2 row
// (and so of the C row) in 256-bit registers.
#include <immintrin.h>

#include "simd/simd_row.h"
#include "yuv420_overlay.h"

namespace {

KV_TARGET_AVX2 inline __m256 Channel(__m256i pixels, int shift) {
  return _mm256_cvtepi32_ps(
      _mm256_and_si256(_mm256_srli_epi32(pixels, shift), _mm256_set1_epi32(0xFF)));
}

// ((p3 w3 + p2 w2) + p1 w1) + p0 w0 of one channel, truncated.
KV_TARGET_AVX2 inline __m256i Mean(const __m256i p[4], const __m256 w[4], int shift) {
  const __m256 c3 = _mm256_mul_ps(Channel(p[3], shift), w[3]);
  const __m256 c2 = _mm256_mul_ps(Channel(p[2], shift), w[2]);
  __m256 sum = _mm256_add_ps(c3, c2);
  sum = _mm256_add_ps(sum, _mm256_mul_ps(Channel(p[1], shift), w[1]));
  sum = _mm256_add_ps(sum, _mm256_mul_ps(Channel(p[0], shift), w[0]));
  return _mm256_cvttps_epi32(sum);
}

KV_TARGET_AVX2 inline __m256i Factors(int low, int high) {
  return _mm256_set1_epi32(static_cast<int>(static_cast<unsigned>(high) << 16 | (low & 0xFFFF)));
}

KV_TARGET_AVX2 void ChromaSteps(BYTE* u, BYTE* v, BYTE* weight, const BYTE* upper,
                                const BYTE* lower, size_t blocks) {
  for (size_t k = 0; k < blocks; k += 8) {
    const __m256 a = _mm256_loadu_ps(reinterpret_cast<const float*>(upper + 8 * k));
    const __m256 b = _mm256_loadu_ps(reinterpret_cast<const float*>(upper + 8 * k + 32));
    const __m256 c = _mm256_loadu_ps(reinterpret_cast<const float*>(lower + 8 * k));
    const __m256 d = _mm256_loadu_ps(reinterpret_cast<const float*>(lower + 8 * k + 32));
    // Blocks 0, 1, 4, 5 | 2, 3, 6, 7, put back in order once packed.
    const __m256i p[4] = {
        _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
        _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))),
        _mm256_castps_si256(_mm256_shuffle_ps(c, d, _MM_SHUFFLE(2, 0, 2, 0))),
        _mm256_castps_si256(_mm256_shuffle_ps(c, d, _MM_SHUFFLE(3, 1, 3, 1))),
    };
    __m256i alpha[4];
    for (int i = 0; i < 4; ++i) alpha[i] = _mm256_srli_epi32(p[i], 24);
    const __m256i s = _mm256_add_epi32(_mm256_add_epi32(alpha[0], alpha[1]),
                                       _mm256_add_epi32(alpha[2], alpha[3]));
    // A clear block divides 1 by 4 for each weight: 0.25 exactly, without 0 / 0.
    const __m256i clear = _mm256_cmpeq_epi32(s, _mm256_setzero_si256());
    const __m256 total = _mm256_cvtepi32_ps(_mm256_sub_epi32(s, _mm256_slli_epi32(clear, 2)));
    __m256 w[4];
    for (int i = 0; i < 4; ++i)
      w[i] = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(alpha[i], clear)), total);
    const __m256i bm = Mean(p, w, 0), gm = Mean(p, w, 8), rm = Mean(p, w, 16);
    const __m256i br = _mm256_or_si256(bm, _mm256_slli_epi32(rm, 16));
    const __m256i offset = _mm256_set1_epi32(128);
    const __m256i us = _mm256_add_epi32(_mm256_madd_epi16(br, Factors(28672, -9691)),
                                        _mm256_madd_epi16(gm, Factors(-18981, 0)));
    const __m256i vs = _mm256_add_epi32(_mm256_madd_epi16(br, Factors(-4645, 28672)),
                                        _mm256_madd_epi16(gm, Factors(-24027, 0)));
    // U and V come out 16 to 239 and the weight 0 to 255: the packs saturate nothing.
    const __m256i uv = _mm256_packs_epi32(_mm256_add_epi32(_mm256_srai_epi32(us, 16), offset),
                                          _mm256_add_epi32(_mm256_srai_epi32(vs, 16), offset));
    const __m256i q = _mm256_srli_epi32(s, 2);
    // Per lane U, V, weight, weight of that lane's four blocks; then U of all eight, V of
    // all eight | weights of all eight, each in block order.
    const __m256i packed = _mm256_packus_epi16(uv, _mm256_packs_epi32(q, q));
    const __m256i gathered =
        _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    const __m256i ordered = _mm256_shuffle_epi8(
        gathered, _mm256_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15, 0, 1, 4,
                                   5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15));
    const __m128i low = _mm256_castsi256_si128(ordered);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + k), low);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + k), _mm_unpackhi_epi64(low, low));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(weight + k), _mm256_extracti128_si256(ordered, 1));
  }
}

}  // namespace

void Yuv420ChromaRow_AVX2(BYTE* u, BYTE* v, BYTE* weight, const BYTE* upper, const BYTE* lower,
                          size_t blocks) {
  RunRowInSteps<8>(ChromaSteps, blocks, RowOut<1>{u}, RowOut<1>{v}, RowOut<1>{weight},
                   RowIn<8>{upper}, RowIn<8>{lower});
}
