// The YUY2 conversion row for AVX2: eight pixel pairs a step, the floating-point
// operations of the SSE2 row (and so of the C row) in 256-bit registers. The integer part
// reaches the same bytes by fewer steps: the luma selection read off the weights, R's mean
// taken where R sits, G's doubled factor in one multiply-add, and the four bytes of a
// macropixel gathered before their offsets are added.
#include <immintrin.h>

#include "simd/simd_row.h"
#include "yuy2_convert.h"

namespace {

KV_TARGET_AVX2 inline __m256i Channel(__m256i pixels, int shift) {
  return _mm256_and_si256(_mm256_srli_epi32(pixels, shift), _mm256_set1_epi32(0xFF));
}

KV_TARGET_AVX2 inline __m256i Mean(__m256i c0, __m256i c1, __m256 w0, __m256 w1) {
  const __m256 p1 = _mm256_mul_ps(_mm256_cvtepi32_ps(c1), w1);
  const __m256 p0 = _mm256_mul_ps(_mm256_cvtepi32_ps(c0), w0);
  return _mm256_cvttps_epi32(_mm256_add_ps(p1, p0));
}

// The luma sum 16763 R + 32910 G + 6391 B, before its shift: G sits in both words of its
// lane, so 32910 G is taken as 16455 G twice in one multiply-add.
KV_TARGET_AVX2 inline __m256i LumaSum(__m256i pixels) {
  const __m256i br = _mm256_and_si256(pixels, _mm256_set1_epi32(0x00FF00FF));
  const __m256i gg = _mm256_shuffle_epi8(
      pixels, _mm256_setr_epi8(1, -1, 1, -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13, -1, 1, -1, 1,
                               -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13, -1));
  return _mm256_add_epi32(_mm256_madd_epi16(br, _mm256_set1_epi32(16763 << 16 | 6391)),
                          _mm256_madd_epi16(gg, _mm256_set1_epi32(16455 << 16 | 16455)));
}

KV_TARGET_AVX2 inline __m256i Factors(int low, int high) {
  return _mm256_set1_epi32(static_cast<int>(static_cast<unsigned>(high) << 16 | (low & 0xFFFF)));
}

// Byte 2 of each 32-bit lane of u moved to byte 1, and of v to byte 3; every other byte 0.
KV_TARGET_AVX2 inline __m256i ChromaBytes(__m256i u, __m256i v) {
  const __m256i toByte1 = _mm256_setr_epi8(-1, 2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14,
                                           -1, -1, -1, 2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1,
                                           -1, 14, -1, -1);
  const __m256i toByte3 = _mm256_setr_epi8(-1, -1, -1, 2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1,
                                           -1, 14, -1, -1, -1, 2, -1, -1, -1, 6, -1, -1, -1, 10,
                                           -1, -1, -1, 14);
  return _mm256_or_si256(_mm256_shuffle_epi8(u, toByte1), _mm256_shuffle_epi8(v, toByte3));
}

// One step's pixels, split into the pairs' first and second pixels, and the two weights
// of each pair.
struct PairStep {
  __m256i even, odd;
  __m256 w0, w1;
};

// Pairs 0, 1, 4, 5 | 2, 3, 6, 7, put back in order when stored.
KV_TARGET_AVX2 inline void SplitPairs(const BYTE* src, __m256i* even, __m256i* odd) {
  const __m256 a = _mm256_loadu_ps(reinterpret_cast<const float*>(src));
  const __m256 b = _mm256_loadu_ps(reinterpret_cast<const float*>(src + 32));
  *even = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
  *odd = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

KV_TARGET_AVX2 inline PairStep WeighStep(const BYTE* src) {
  __m256i even, odd;
  SplitPairs(src, &even, &odd);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i a0 = _mm256_srli_epi32(even, 24), a1 = _mm256_srli_epi32(odd, 24);
  // A clear pair divides 1 by 2 for each weight: 0.5 exactly, and no 0 / 0.
  const __m256i clear = _mm256_cmpeq_epi32(_mm256_add_epi32(a0, a1), zero);
  const __m256i n0 = _mm256_sub_epi32(a0, clear), n1 = _mm256_sub_epi32(a1, clear);
  const __m256 f0 = _mm256_cvtepi32_ps(n0), f1 = _mm256_cvtepi32_ps(n1);
  const __m256 divisor = _mm256_add_ps(f0, f1);
  const __m256 w0 = _mm256_div_ps(f0, divisor);
  const __m256 w1 = _mm256_div_ps(f1, divisor);
  return PairStep{even, odd, w0, w1};
}

// The step's macropixels before their offsets, in WeighStep's lanes. Each byte is byte 2
// of its sum: the floor shift by 16, taken modulo 256 as the C row's cast does. The luma
// sums are not negative and below 2^24, so their lanes' top bytes are 0.
KV_TARGET_AVX2 inline __m256i MacropixelBytes(const PairStep& step) {
  const __m256i even = step.even, odd = step.odd;
  const __m256 w0 = step.w0, w1 = step.w1;
  const __m256i bm = Mean(Channel(even, 0), Channel(odd, 0), w0, w1);
  const __m256i gm = Mean(Channel(even, 8), Channel(odd, 8), w0, w1);
  // R is left where it sits, 2^16 times its value: every product and the sum are then
  // exactly 2^16 times the C row's, so the truncation's high word is the mean.
  const __m256i inPlace = _mm256_set1_epi32(0x00FF0000);
  const __m256i rm16 =
      Mean(_mm256_and_si256(even, inPlace), _mm256_and_si256(odd, inPlace), w0, w1);

  // A weight is 0 (all bits clear: never -0) exactly when its alpha is 0 and its
  // partner's is not: the pixel then shows its partner's colour in its luma.
  const __m256i zero = _mm256_setzero_si256();
  const __m256i take1 = _mm256_cmpeq_epi32(_mm256_castps_si256(w0), zero);
  const __m256i take0 = _mm256_cmpeq_epi32(_mm256_castps_si256(w1), zero);
  const __m256i y0 = LumaSum(_mm256_blendv_epi8(even, odd, take1));
  const __m256i y1 = LumaSum(_mm256_blendv_epi8(odd, even, take0));

  const __m256i br = _mm256_blend_epi16(bm, rm16, 0xAA);
  const __m256i u = _mm256_add_epi32(_mm256_madd_epi16(br, Factors(28672, -9691)),
                                     _mm256_madd_epi16(gm, Factors(-18981, 0)));
  const __m256i v = _mm256_add_epi32(_mm256_madd_epi16(br, Factors(-4645, 28672)),
                                     _mm256_madd_epi16(gm, Factors(-24027, 0)));
  const __m256i lumas = _mm256_blend_epi16(_mm256_srli_epi32(y0, 16), y1, 0xAA);
  return _mm256_or_si256(lumas, ChromaBytes(u, v));
}

// The macropixels in pixel order, their offsets added bytewise (no carry crosses bytes).
KV_TARGET_AVX2 inline void StoreMacropixels(BYTE* packed, __m256i bytes) {
  const __m256i offset = _mm256_add_epi8(bytes, _mm256_set1_epi32(0x80108010));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(packed), _mm256_permute4x64_epi64(offset, 0xD8));
}

KV_TARGET_AVX2 inline void StoreAlphas(BYTE* alpha, const BYTE* src) {
  // Alphas of pixels 0-3, 8-11 | 4-7, 12-15 as words, then bytes, then in order.
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32));
  const __m256i words = _mm256_packs_epi32(_mm256_srli_epi32(a, 24), _mm256_srli_epi32(b, 24));
  const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words),
                                                    _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(alpha), _mm256_castsi256_si128(bytes));
}

// Whether every pair of the step has two equal alphas (two clear pixels among them).
KV_TARGET_AVX2 inline bool EqualAlphas(__m256i even, __m256i odd) {
  return _mm256_testz_si256(_mm256_xor_si256(even, odd),
                            _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
}

// A step whose pairs all have equal alphas: each weight is then exactly one half (a
// clear pair's too), so each mean is the floored integer mean, and no weight is 0, so
// each pixel keeps its own colour for its luma. Most steps of a picture are such steps:
// clear or opaque areas.
KV_TARGET_AVX2 inline __m256i EqualAlphaBytes(__m256i even, __m256i odd) {
  const __m256i differ = _mm256_xor_si256(even, odd);
  const __m256i mean = _mm256_sub_epi8(_mm256_avg_epu8(even, odd),
                                       _mm256_and_si256(differ, _mm256_set1_epi8(1)));
  const __m256i br = _mm256_and_si256(mean, _mm256_set1_epi32(0x00FF00FF));
  const __m256i ga = _mm256_srli_epi16(mean, 8);
  const __m256i u = _mm256_add_epi32(_mm256_madd_epi16(br, Factors(28672, -9691)),
                                     _mm256_madd_epi16(ga, Factors(-18981, 0)));
  const __m256i v = _mm256_add_epi32(_mm256_madd_epi16(br, Factors(-4645, 28672)),
                                     _mm256_madd_epi16(ga, Factors(-24027, 0)));
  const __m256i lumas =
      _mm256_blend_epi16(_mm256_srli_epi32(LumaSum(even), 16), LumaSum(odd), 0xAA);
  return _mm256_or_si256(lumas, ChromaBytes(u, v));
}

// Steps from `i` on while their alphas are equal pair by pair; returns the first that
// is not (or `steps`).
template <bool kAlpha>
KV_TARGET_AVX2 size_t EqualRun(BYTE* packed, BYTE* alpha, const BYTE* src, size_t i,
                               size_t steps) {
  for (; i < steps; ++i) {
    __m256i even, odd;
    SplitPairs(src + 64 * i, &even, &odd);
    if (!EqualAlphas(even, odd)) break;
    StoreMacropixels(packed + 32 * i, EqualAlphaBytes(even, odd));
    if (kAlpha) StoreAlphas(alpha + 16 * i, src + 64 * i);
  }
  return i;
}

// In 64-bit code a step passes three stages, one iteration each: weights (the divisions
// are its longest chain), bytes, store. So what an iteration issues waits mostly on
// results of the iteration before, not on its own, and more of it is in flight at once.
// 32-bit code has 8 vector registers, too few to carry two steps between iterations:
// there the weights alone are taken one step ahead.
constexpr bool kThreeStages = sizeof(void*) == 8;

// Steps from `i` (one of unequal alphas) on, by the weights, until a step weighed ahead
// has equal alphas; returns that step (or `steps`).
template <bool kAlpha>
KV_TARGET_AVX2 size_t WeighedRun(BYTE* packed, BYTE* alpha, const BYTE* src, size_t i,
                                 size_t steps) {
  PairStep weighed = WeighStep(src + 64 * i);
  if (kThreeStages) {
    // bytes: step i; weighed: step i + 1, while it has unequal alphas.
    __m256i bytes = MacropixelBytes(weighed);
    bool go = i + 1 < steps;
    if (go) {
      weighed = WeighStep(src + 64 * (i + 1));
      go = !EqualAlphas(weighed.even, weighed.odd);
    }
    while (go) {
      go = i + 2 < steps;
      const PairStep next = go ? WeighStep(src + 64 * (i + 2)) : weighed;
      const __m256i nextBytes = MacropixelBytes(weighed);
      StoreMacropixels(packed + 32 * i, bytes);
      if (kAlpha) StoreAlphas(alpha + 16 * i, src + 64 * i);
      ++i;
      bytes = nextBytes;
      go = go && !EqualAlphas(next.even, next.odd);
      weighed = next;
    }
    StoreMacropixels(packed + 32 * i, bytes);
    if (kAlpha) StoreAlphas(alpha + 16 * i, src + 64 * i);
    return i + 1;
  }
  for (;;) {
    const bool more = i + 1 < steps;
    // A branch here, not a clamped index: gcc's 32-bit loop ran slower with it.
    const PairStep next = more ? WeighStep(src + 64 * (i + 1)) : weighed;
    StoreMacropixels(packed + 32 * i, MacropixelBytes(weighed));
    if (kAlpha) StoreAlphas(alpha + 16 * i, src + 64 * i);
    ++i;
    if (!more || EqualAlphas(next.even, next.odd)) return i;
    weighed = next;
  }
}

template <bool kAlpha>
KV_TARGET_AVX2 void ConvertSteps(BYTE* packed, BYTE* alpha, const BYTE* src, size_t pairs) {
  const size_t steps = pairs / 8;
  for (size_t i = 0; i < steps;) {
    i = EqualRun<kAlpha>(packed, alpha, src, i, steps);
    if (i < steps) i = WeighedRun<kAlpha>(packed, alpha, src, i, steps);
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
