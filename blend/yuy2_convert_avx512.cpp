// The YUY2 conversion row for AVX-512: sixteen pixel pairs a step, the float operations
// of the C row in its order and the AVX2 row's integer steps, in 512-bit registers. What
// the wider set adds: the pairs split by two-table permutes in pixel order (nothing to put
// back), the clear pairs' weights of one half merged in by the divisions' masks (a masked
// lane divides nothing, so nothing is raised), and the four sums' bytes gathered into
// macropixels by two byte permutes.
#include <immintrin.h>

#include "simd/simd_row.h"
#include "yuy2_convert.h"

namespace {

KV_TARGET_AVX512 inline __m512i Mean(__m512i c0, __m512i c1, __m512 w0, __m512 w1) {
  const __m512 p1 = _mm512_mul_ps(_mm512_cvtepi32_ps(c1), w1);
  const __m512 p0 = _mm512_mul_ps(_mm512_cvtepi32_ps(c0), w0);
  return _mm512_cvttps_epi32(_mm512_add_ps(p1, p0));
}

// The same 16-byte shuffle in each quarter of the register.
KV_TARGET_AVX512 inline __m512i InEachQuarter(__m128i shuffle) {
  return _mm512_broadcast_i32x4(shuffle);
}

// G of each pixel as its lane's value.
KV_TARGET_AVX512 inline __m512i Green(__m512i pixels) {
  return _mm512_shuffle_epi8(pixels, InEachQuarter(_mm_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1,
                                                                9, -1, -1, -1, 13, -1, -1, -1)));
}

// The luma sum 16763 R + 32910 G + 6391 B, before its shift: G in both words of its
// lane, 32910 G taken as 16455 G twice in one multiply-add.
KV_TARGET_AVX512 inline __m512i LumaSum(__m512i pixels) {
  const __m512i br = _mm512_and_si512(pixels, _mm512_set1_epi32(0x00FF00FF));
  const __m512i gg = _mm512_shuffle_epi8(
      pixels, InEachQuarter(_mm_setr_epi8(1, -1, 1, -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13, -1)));
  return _mm512_add_epi32(_mm512_madd_epi16(br, _mm512_set1_epi32(16763 << 16 | 6391)),
                          _mm512_madd_epi16(gg, _mm512_set1_epi32(16455 << 16 | 16455)));
}

KV_TARGET_AVX512 inline __m512i Factors(int low, int high) {
  return _mm512_set1_epi32(static_cast<int>(static_cast<unsigned>(high) << 16 | (low & 0xFFFF)));
}

// Index bytes that take byte 2 of lane k of the first table into bytes 4k and 4k + 1 and
// of the second table into 4k + 2 and 4k + 3.
KV_TARGET_AVX512 inline __m512i MacropixelIndex() {
  return _mm512_setr_epi32(0x42420202, 0x46460606, 0x4A4A0A0A, 0x4E4E0E0E, 0x52521212, 0x56561616,
                           0x5A5A1A1A, 0x5E5E1E1E, 0x62622222, 0x66662626, 0x6A6A2A2A, 0x6E6E2E2E,
                           0x72723232, 0x76763636, 0x7A7A3A3A, 0x7E7E3E3E);
}

// One step's pixels, split into the pairs' first and second pixels, and the two weights
// of each pair.
struct PairStep {
  __m512i even, odd;
  __m512 w0, w1;
};

KV_TARGET_AVX512 inline PairStep SplitStep(const BYTE* src) {
  const __m512i a = _mm512_loadu_si512(src);
  const __m512i b = _mm512_loadu_si512(src + 64);
  const __m512i evenIndex = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26,
                                              28, 30);
  const __m512i oddIndex = _mm512_add_epi32(evenIndex, _mm512_set1_epi32(1));
  return PairStep{_mm512_permutex2var_epi32(a, evenIndex, b),
                  _mm512_permutex2var_epi32(a, oddIndex, b), _mm512_setzero_ps(),
                  _mm512_setzero_ps()};
}

KV_TARGET_AVX512 inline void Weigh(PairStep& step) {
  const __m512 f0 = _mm512_cvtepi32_ps(_mm512_srli_epi32(step.even, 24));
  const __m512 f1 = _mm512_cvtepi32_ps(_mm512_srli_epi32(step.odd, 24));
  const __m512 divisor = _mm512_add_ps(f0, f1);
  const __mmask16 seen = _mm512_cmpneq_ps_mask(divisor, _mm512_setzero_ps());
  const __m512 half = _mm512_set1_ps(0.5f);
  step.w0 = _mm512_mask_div_ps(half, seen, f0, divisor);
  step.w1 = _mm512_mask_div_ps(half, seen, f1, divisor);
}

KV_TARGET_AVX512 inline PairStep WeighStep(const BYTE* src) {
  PairStep step = SplitStep(src);
  Weigh(step);
  return step;
}

// The chroma means and the pixel each luma shows.
struct MeanStep {
  __m512i bm, gm, rm16, shown0, shown1;
};

KV_TARGET_AVX512 inline MeanStep Means(const PairStep& step) {
  const __m512i even = step.even, odd = step.odd;
  const __m512 w0 = step.w0, w1 = step.w1;
  const __m512i low = _mm512_set1_epi32(0xFF);
  const __m512i bm = Mean(_mm512_and_si512(even, low), _mm512_and_si512(odd, low), w0, w1);
  const __m512i gm = Mean(Green(even), Green(odd), w0, w1);
  // R is left where it sits, 2^16 times its value: every product and the sum are then
  // exactly 2^16 times the C row's, so the truncation's high word is the mean.
  const __m512i inPlace = _mm512_set1_epi32(0x00FF0000);
  const __m512i rm16 =
      Mean(_mm512_and_si512(even, inPlace), _mm512_and_si512(odd, inPlace), w0, w1);

  // A weight is 0 (all bits clear: never -0) exactly when its alpha is 0 and its
  // partner's is not: the pixel then shows its partner's colour in its luma.
  const __mmask16 take1 = _mm512_testn_epi32_mask(_mm512_castps_si512(w0), _mm512_castps_si512(w0));
  const __mmask16 take0 = _mm512_testn_epi32_mask(_mm512_castps_si512(w1), _mm512_castps_si512(w1));
  const __m512i shown0 = _mm512_mask_blend_epi32(take1, even, odd);
  const __m512i shown1 = _mm512_mask_blend_epi32(take0, odd, even);
  return MeanStep{bm, gm, rm16, shown0, shown1};
}

// The step's macropixels, in pixel order.
KV_TARGET_AVX512 inline __m512i MacropixelBytes(const MeanStep& m) {
  const __m512i bm = m.bm, gm = m.gm, rm16 = m.rm16;
  const __m512i y0 = LumaSum(m.shown0), y1 = LumaSum(m.shown1);
  const __m512i br = _mm512_mask_blend_epi16(0xAAAAAAAA, bm, rm16);
  const __m512i u = _mm512_add_epi32(_mm512_madd_epi16(br, Factors(28672, -9691)),
                                     _mm512_madd_epi16(gm, Factors(-18981, 0)));
  const __m512i v = _mm512_add_epi32(_mm512_madd_epi16(br, Factors(-4645, 28672)),
                                     _mm512_madd_epi16(gm, Factors(-24027, 0)));
  // Each byte is byte 2 of its sum: the floor shift by 16, modulo 256 as the C row's cast.
  const __m512i index = MacropixelIndex();
  const __m512i bytes = _mm512_mask_blend_epi8(0xAAAAAAAAAAAAAAAAull,
                                               _mm512_permutex2var_epi8(y0, index, y1),
                                               _mm512_permutex2var_epi8(u, index, v));
  return _mm512_add_epi8(bytes, _mm512_set1_epi32(static_cast<int>(0x80108010u)));
}

KV_TARGET_AVX512 inline void StoreAlphas(BYTE* alpha, const BYTE* src) {
  const __m512i a = _mm512_loadu_si512(src);
  const __m512i b = _mm512_loadu_si512(src + 64);
  // Byte 3 of each pixel of the two tables, in order, in the low half.
  const __m512i index = _mm512_setr_epi32(0x0F0B0703, 0x1F1B1713, 0x2F2B2723, 0x3F3B3733,
                                          0x4F4B4743, 0x5F5B5753, 0x6F6B6763, 0x7F7B7773, 0, 0, 0,
                                          0, 0, 0, 0, 0);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(alpha),
                      _mm512_castsi512_si256(_mm512_permutex2var_epi8(a, index, b)));
}

// The steps in flight in 64-bit code: each iteration weighs one step, takes the means of
// the one weighed two iterations before (its divisions get a whole iteration more: about
// 7% faster than the means of the one weighed just before), the lumas and bytes of the one
// before that, and stores the one before that. So what an iteration issues waits on
// results of earlier iterations, not on its own, and more of it is in flight at once.
// (The lumas in the means' stage were 4% slower; one more stage gained nothing.)
struct Pipeline {
  PairStep ahead, weighed;
  MeanStep means;
  __m512i bytes;
};

template <bool kAlpha>
KV_TARGET_AVX512 inline void Stage(Pipeline& p, BYTE* packed, BYTE* alpha, const BYTE* src,
                                   size_t i, const BYTE* weigh) {
  const PairStep ahead = WeighStep(weigh);
  const MeanStep means = Means(p.weighed);
  const __m512i bytes = MacropixelBytes(p.means);
  _mm512_storeu_si512(packed + 64 * i, p.bytes);
  if (kAlpha) StoreAlphas(alpha + 32 * i, src + 128 * i);
  p.bytes = bytes;
  p.means = means;
  p.weighed = p.ahead;
  p.ahead = ahead;
}

// 32-bit code has 8 vector registers, too few to carry whole steps between iterations.
constexpr bool kPipelined = sizeof(void*) == 8;

template <bool kAlpha>
KV_TARGET_AVX512 void ConvertSteps(BYTE* packed, BYTE* alpha, const BYTE* src, size_t pairs) {
  const size_t steps = pairs / 16;
  if (steps == 0) return;
  if (kPipelined) {
    // Near the row's end the last step is weighed again, and not used: no branch.
    const size_t last = steps - 1;
    auto at = [src, last](size_t k) { return src + 128 * (k < last ? k : last); };
    Pipeline p;
    p.weighed = WeighStep(src);
    p.means = Means(p.weighed);
    p.weighed = WeighStep(at(1));
    p.bytes = MacropixelBytes(p.means);
    p.means = Means(p.weighed);
    p.weighed = WeighStep(at(2));
    p.ahead = WeighStep(at(3));
    for (size_t i = 0; i < steps; ++i) Stage<kAlpha>(p, packed, alpha, src, i, at(i + 4));
  } else {
    // Only the weights are carried, one step ahead, and the pixels split again: two
    // registers, and the divisions off the step's chain (about 5% faster than carrying
    // the pixels too, or nothing).
    PairStep ahead = WeighStep(src);
    for (size_t i = 0; i < steps; ++i) {
      const PairStep next = WeighStep(src + 128 * (i + 1 < steps ? i + 1 : i));
      PairStep step = SplitStep(src + 128 * i);
      step.w0 = ahead.w0;
      step.w1 = ahead.w1;
      _mm512_storeu_si512(packed + 64 * i, MacropixelBytes(Means(step)));
      if (kAlpha) StoreAlphas(alpha + 32 * i, src + 128 * i);
      ahead = next;
    }
  }
}

}  // namespace

void ConvertToYuy2Row_AVX512(BYTE* packed, const BYTE* src, size_t pairs) {
  RunRowInSteps<16>(
      [](BYTE* p, const BYTE* s, size_t n) { ConvertSteps<false>(p, nullptr, s, n); }, pairs,
      RowOut<4>{packed}, RowIn<8>{src});
}

void ConvertToYuy2AlphaRow_AVX512(BYTE* packed, BYTE* alpha, const BYTE* src, size_t pairs) {
  RunRowInSteps<16>(ConvertSteps<true>, pairs, RowOut<4>{packed}, RowOut<2>{alpha},
                    RowIn<8>{src});
}
