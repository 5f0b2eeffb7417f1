// The YUY2 conversion row for AVX2: eight pixel pairs a step, the operations of the SSE2
// row (and so of the C row) in 256-bit registers.
#include <immintrin.h>

#include "platform/simd_row.h"
#include "yuy2_convert.h"

namespace {

KV_TARGET_AVX2 inline __m256i Channel(__m256i pixels, int shift) {
  return _mm256_and_si256(_mm256_srli_epi32(pixels, shift), _mm256_set1_epi32(0xFF));
}

KV_TARGET_AVX2 inline __m256i Mean(__m256i even, __m256i odd, int shift, __m256 w0, __m256 w1) {
  const __m256 p1 = _mm256_mul_ps(_mm256_cvtepi32_ps(Channel(odd, shift)), w1);
  const __m256 p0 = _mm256_mul_ps(_mm256_cvtepi32_ps(Channel(even, shift)), w0);
  return _mm256_cvttps_epi32(_mm256_add_ps(p1, p0));
}

KV_TARGET_AVX2 inline __m256i Luma(__m256i pixels) {
  const __m256i br = _mm256_and_si256(pixels, _mm256_set1_epi32(0x00FF00FF));
  const __m256i g = Channel(pixels, 8);
  const __m256i sum =
      _mm256_add_epi32(_mm256_madd_epi16(br, _mm256_set1_epi32(16763 << 16 | 6391)),
                       _mm256_slli_epi32(_mm256_madd_epi16(g, _mm256_set1_epi32(16455)), 1));
  return _mm256_add_epi32(_mm256_srai_epi32(sum, 16), _mm256_set1_epi32(16));
}

KV_TARGET_AVX2 inline __m256i Factors(int low, int high) {
  return _mm256_set1_epi32(static_cast<int>(static_cast<unsigned>(high) << 16 | (low & 0xFFFF)));
}

KV_TARGET_AVX2 inline __m256i ConvertPairs(__m256i even, __m256i odd) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i a0 = _mm256_srli_epi32(even, 24), a1 = _mm256_srli_epi32(odd, 24);
  const __m256i s = _mm256_add_epi32(a0, a1);
  const __m256i clear = _mm256_cmpeq_epi32(s, zero);
  const __m256 divisor = _mm256_cvtepi32_ps(_mm256_sub_epi32(s, clear));
  const __m256 half =
      _mm256_castsi256_ps(_mm256_and_si256(clear, _mm256_castps_si256(_mm256_set1_ps(0.5f))));
  const __m256 w0 = _mm256_or_ps(_mm256_div_ps(_mm256_cvtepi32_ps(a0), divisor), half);
  const __m256 w1 = _mm256_or_ps(_mm256_div_ps(_mm256_cvtepi32_ps(a1), divisor), half);
  const __m256i bm = Mean(even, odd, 0, w0, w1);
  const __m256i gm = Mean(even, odd, 8, w0, w1);
  const __m256i rm = Mean(even, odd, 16, w0, w1);

  const __m256i clear0 = _mm256_cmpeq_epi32(a0, zero), clear1 = _mm256_cmpeq_epi32(a1, zero);
  const __m256i y0 = Luma(_mm256_blendv_epi8(even, odd, _mm256_andnot_si256(clear1, clear0)));
  const __m256i y1 = Luma(_mm256_blendv_epi8(odd, even, _mm256_andnot_si256(clear0, clear1)));

  const __m256i br = _mm256_or_si256(bm, _mm256_slli_epi32(rm, 16));
  const __m256i chroma = _mm256_set1_epi32(128);
  const __m256i u = _mm256_add_epi32(
      _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(br, Factors(28672, -9691)),
                                         _mm256_madd_epi16(gm, Factors(-18981, 0))), 16), chroma);
  const __m256i v = _mm256_add_epi32(
      _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(br, Factors(-4645, 28672)),
                                         _mm256_madd_epi16(gm, Factors(-24027, 0))), 16), chroma);
  return _mm256_or_si256(_mm256_or_si256(y0, _mm256_slli_epi32(u, 8)),
                         _mm256_or_si256(_mm256_slli_epi32(y1, 16), _mm256_slli_epi32(v, 24)));
}

template <bool kAlpha>
KV_TARGET_AVX2 void ConvertSteps(BYTE* packed, BYTE* alpha, const BYTE* src, size_t pairs) {
  for (size_t k = 0; k < pairs; k += 8) {
    const __m256 a = _mm256_loadu_ps(reinterpret_cast<const float*>(src + 8 * k));
    const __m256 b = _mm256_loadu_ps(reinterpret_cast<const float*>(src + 8 * k + 32));
    // Pairs 0, 1, 4, 5 | 2, 3, 6, 7, put back in order after the conversion.
    const __m256i even = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i odd = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(packed + 4 * k),
                        _mm256_permute4x64_epi64(ConvertPairs(even, odd), 0xD8));
    if (kAlpha) {
      // Alphas of pixels 0-3, 8-11 | 4-7, 12-15 as words, then bytes, then in order.
      const __m256i words = _mm256_packs_epi32(_mm256_srli_epi32(_mm256_castps_si256(a), 24),
                                               _mm256_srli_epi32(_mm256_castps_si256(b), 24));
      const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words),
                                                        _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(alpha + 2 * k), _mm256_castsi256_si128(bytes));
    }
  }
}

}  // namespace

void ConvertToYuy2Row_AVX2(BYTE* packed, const BYTE* src, size_t pairs) {
  RunRowInSteps<8>([](BYTE* p, const BYTE* s, size_t n) { ConvertSteps<false>(p, nullptr, s, n); },
                   pairs, RowOut<4>{packed}, RowIn<8>{src});
}

void ConvertToYuy2AlphaRow_AVX2(BYTE* packed, BYTE* alpha, const BYTE* src, size_t pairs) {
  RunRowInSteps<8>(ConvertSteps<true>, pairs, RowOut<4>{packed}, RowOut<2>{alpha},
                   RowIn<8>{src});
}
