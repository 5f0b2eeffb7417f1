// The YUY2 conversion row for SSE2, the baseline of both builds: four pixel pairs a step,
// the C row's single-precision operations in the same order (a quotient each for the two
// weights, two products and their sum per channel, truncation) and its integer sums
// through 16-bit multiply-adds, floored by arithmetic shifts.
#include <emmintrin.h>

#include "simd/simd_row.h"
#include "yuy2_convert.h"

namespace {

inline __m128i Select(__m128i a, __m128i b, __m128i mask) {
  return _mm_or_si128(_mm_and_si128(mask, b), _mm_andnot_si128(mask, a));
}

inline __m128i Channel(__m128i pixels, int shift) {
  return _mm_and_si128(_mm_srli_epi32(pixels, shift), _mm_set1_epi32(0xFF));
}

// Truncated b1 * w1 + b0 * w0 of one channel.
inline __m128i Mean(__m128i even, __m128i odd, int shift, __m128 w0, __m128 w1) {
  const __m128 p1 = _mm_mul_ps(_mm_cvtepi32_ps(Channel(odd, shift)), w1);
  const __m128 p0 = _mm_mul_ps(_mm_cvtepi32_ps(Channel(even, shift)), w0);
  return _mm_cvttps_epi32(_mm_add_ps(p1, p0));
}

// 16763 R + 32910 G + 6391 B: 32910 does not fit a signed 16-bit factor, so G's product
// is taken at half and doubled.
inline __m128i Luma(__m128i pixels) {
  const __m128i br = _mm_and_si128(pixels, _mm_set1_epi32(0x00FF00FF));
  const __m128i g = Channel(pixels, 8);
  const __m128i sum = _mm_add_epi32(_mm_madd_epi16(br, _mm_set1_epi32(16763 << 16 | 6391)),
                                    _mm_slli_epi32(_mm_madd_epi16(g, _mm_set1_epi32(16455)), 1));
  return _mm_add_epi32(_mm_srai_epi32(sum, 16), _mm_set1_epi32(16));
}

inline __m128i Factors(int low, int high) {
  return _mm_set1_epi32(static_cast<int>(static_cast<unsigned>(high) << 16 | (low & 0xFFFF)));
}

// Four pairs: the even pixels of each pair in `even`, the odd ones in `odd`.
inline __m128i ConvertPairs(__m128i even, __m128i odd) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a0 = _mm_srli_epi32(even, 24), a1 = _mm_srli_epi32(odd, 24);
  const __m128i s = _mm_add_epi32(a0, a1);
  const __m128i clear = _mm_cmpeq_epi32(s, zero);
  // Both clear: weights of one half each. The divisor there is 1 instead of 0, so that no
  // invalid operation is raised in a host that unmasks floating-point exceptions.
  const __m128 divisor = _mm_cvtepi32_ps(_mm_sub_epi32(s, clear));
  const __m128 half = _mm_castsi128_ps(_mm_and_si128(clear, _mm_castps_si128(_mm_set1_ps(0.5f))));
  const __m128 w0 = _mm_or_ps(_mm_div_ps(_mm_cvtepi32_ps(a0), divisor), half);
  const __m128 w1 = _mm_or_ps(_mm_div_ps(_mm_cvtepi32_ps(a1), divisor), half);
  const __m128i bm = Mean(even, odd, 0, w0, w1);
  const __m128i gm = Mean(even, odd, 8, w0, w1);
  const __m128i rm = Mean(even, odd, 16, w0, w1);

  const __m128i clear0 = _mm_cmpeq_epi32(a0, zero), clear1 = _mm_cmpeq_epi32(a1, zero);
  const __m128i y0 = Luma(Select(even, odd, _mm_andnot_si128(clear1, clear0)));
  const __m128i y1 = Luma(Select(odd, even, _mm_andnot_si128(clear0, clear1)));

  const __m128i br = _mm_or_si128(bm, _mm_slli_epi32(rm, 16));
  const __m128i chroma = _mm_set1_epi32(128);
  const __m128i u = _mm_add_epi32(
      _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(br, Factors(28672, -9691)),
                                   _mm_madd_epi16(gm, Factors(-18981, 0))), 16), chroma);
  const __m128i v = _mm_add_epi32(
      _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(br, Factors(-4645, 28672)),
                                   _mm_madd_epi16(gm, Factors(-24027, 0))), 16), chroma);
  return _mm_or_si128(_mm_or_si128(y0, _mm_slli_epi32(u, 8)),
                      _mm_or_si128(_mm_slli_epi32(y1, 16), _mm_slli_epi32(v, 24)));
}

template <bool kAlpha>
void ConvertSteps(BYTE* packed, BYTE* alpha, const BYTE* src, size_t pairs) {
  for (size_t k = 0; k < pairs; k += 4) {
    const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(src + 8 * k));
    const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(src + 8 * k + 16));
    const __m128i even = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(packed + 4 * k), ConvertPairs(even, odd));
    if (kAlpha) {
      const __m128i words = _mm_packs_epi32(_mm_srli_epi32(_mm_castps_si128(a), 24),
                                            _mm_srli_epi32(_mm_castps_si128(b), 24));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(alpha + 2 * k), _mm_packus_epi16(words, words));
    }
  }
}

}  // namespace

void ConvertToYuy2Row_SSE2(BYTE* packed, const BYTE* src, size_t pairs) {
  RunRowInSteps<4>([](BYTE* p, const BYTE* s, size_t n) { ConvertSteps<false>(p, nullptr, s, n); },
                   pairs, RowOut<4>{packed}, RowIn<8>{src});
}

void ConvertToYuy2AlphaRow_SSE2(BYTE* packed, BYTE* alpha, const BYTE* src, size_t pairs) {
  RunRowInSteps<4>(ConvertSteps<true>, pairs, RowOut<4>{packed}, RowOut<2>{alpha},
                   RowIn<8>{src});
}
