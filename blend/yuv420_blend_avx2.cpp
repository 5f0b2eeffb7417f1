// The 4:2:0 blend rows for AVX2.
#include <immintrin.h>

#include "alpha_level.h"
#include "alpha_level_simd.h"
#include "byte_blend_simd.h"
#include "simd/simd_row.h"
#include "yuv420_overlay.h"

namespace {

// count must be a multiple of 32: the loop loads and stores whole registers, so a count of 40
// would touch bytes up to 63. The public row reaches it through RunRowInSteps<32>.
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
    // _mm256_set_m128i takes the high half first, so blocks 0 to 7 go to the low lane and 8 to 15
    // to the high one, in memory order. Unpacking 256-bit registers would stay within lanes and
    // break that order.
    const __m256i s = _mm256_set_m128i(_mm_unpackhi_epi8(u, v), _mm_unpacklo_epi8(u, v));
    const __m256i w = _mm256_set_m128i(_mm_unpackhi_epi8(q, q), _mm_unpacklo_epi8(q, q));
    __m256i* d = reinterpret_cast<__m256i*>(dst + 2 * i);
    _mm256_storeu_si256(d, BlendBytes32(_mm256_loadu_si256(d), s, w));
  }
}

KV_TARGET_AVX2 inline __m256i Load32(const BYTE* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Sixteen bytes in words below the full level: d + floor((s - d) k' / 128) with k' the half
// weight of A', 0 to 127 there, as the signed high half of 2 (s - d) times 256 k'.
KV_TARGET_AVX2 inline __m256i BlendWordsBelowFullLevel(__m256i d, __m256i s, __m256i a,
                                                       __m256i level) {
  // With d = 100, s = 200 and k' = 64 the product is 200 * 16384, whose high half is 50, giving
  // 150. The high half rounds down for negative differences too: d = 200, s = 100 and k' = 1 give
  // -1, so 199. At k' = 127 the factor is 32512, still a signed word.
  const __m256i half256 = HalfScaledAlphaWordsTimes256(a, level);
  const __m256i diff = _mm256_sub_epi16(s, d);
  return _mm256_add_epi16(d, _mm256_mulhi_epi16(_mm256_add_epi16(diff, diff), half256));
}

KV_TARGET_AVX2 void BlendPlaneLevelSteps(BYTE* dst, const BYTE* src, const BYTE* alpha,
                                         size_t count, int level) {
  const __m256i k = _mm256_set1_epi16(static_cast<short>(level));
  const __m256i zero = _mm256_setzero_si256();
  for (size_t x = 0; x < count; x += 32) {
    __m256i* p = reinterpret_cast<__m256i*>(dst + x);
    const __m256i d = _mm256_loadu_si256(p), s = Load32(src + x), a = Load32(alpha + x);
    const __m256i lo = BlendWordsBelowFullLevel(_mm256_unpacklo_epi8(d, zero),
                                                _mm256_unpacklo_epi8(s, zero),
                                                _mm256_unpacklo_epi8(a, zero), k);
    const __m256i hi = BlendWordsBelowFullLevel(_mm256_unpackhi_epi8(d, zero),
                                                _mm256_unpackhi_epi8(s, zero),
                                                _mm256_unpackhi_epi8(a, zero), k);
    // The unpacks and this pack both work per lane, so the bytes return to their places without a
    // permute. Each word lies between d and s, so the saturation changes nothing.
    _mm256_storeu_si256(p, _mm256_packus_epi16(lo, hi));
  }
}

// Sixteen blocks: block i's weight in word i, which as both its bytes weighs its U and V.
KV_TARGET_AVX2 void BlendNv12LevelSteps(BYTE* dst, const BYTE* srcU, const BYTE* srcV,
                                        const BYTE* upper, const BYTE* lower, size_t blocks,
                                        int level) {
  const __m256i k = _mm256_set1_epi16(static_cast<short>(level));
  for (size_t i = 0; i < blocks; i += 16) {
    // Two alphas of each row belong to a block, hence 2 * i: sixteen blocks read 32 bytes from the
    // upper row and 32 from the lower.
    const __m256i q = ScaledBlockWeights(Load32(upper + 2 * i), Load32(lower + 2 * i), k);
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(srcU + i));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(srcV + i));
    const __m256i s = _mm256_set_m128i(_mm_unpackhi_epi8(u, v), _mm_unpacklo_epi8(u, v));
    __m256i* d = reinterpret_cast<__m256i*>(dst + 2 * i);
    // A weight of 90 (0x005A as a word) becomes 0x5A5A, matching the U and V bytes of s. This
    // needs weights of at most 255, which leave the word's high byte clear.
    _mm256_storeu_si256(
        d, BlendBytes32(_mm256_loadu_si256(d), s, _mm256_or_si256(q, _mm256_slli_epi16(q, 8))));
  }
}

// Thirty-two blocks; the pack works per lane, and 64-bit quarters 0, 2, 1, 3 put the
// weights back in block order.
KV_TARGET_AVX2 void BlendPlanarLevelSteps(BYTE* dstU, BYTE* dstV, const BYTE* srcU,
                                          const BYTE* srcV, const BYTE* upper, const BYTE* lower,
                                          size_t blocks, int level) {
  const __m256i k = _mm256_set1_epi16(static_cast<short>(level));
  for (size_t i = 0; i < blocks; i += 32) {
    const __m256i q0 = ScaledBlockWeights(Load32(upper + 2 * i), Load32(lower + 2 * i), k);
    const __m256i q1 =
        ScaledBlockWeights(Load32(upper + 2 * i + 32), Load32(lower + 2 * i + 32), k);
    // Once packed, the lanes hold blocks 0 to 7 and 16 to 23, then 8 to 15 and 24 to 31; swapping
    // the middle quarters gives 0 to 31. Without it blocks 8 to 23 would take each other's
    // weights.
    const __m256i w = _mm256_permute4x64_epi64(_mm256_packus_epi16(q0, q1), 0xD8);
    __m256i* u = reinterpret_cast<__m256i*>(dstU + i);
    __m256i* v = reinterpret_cast<__m256i*>(dstV + i);
    _mm256_storeu_si256(u, BlendBytes32(_mm256_loadu_si256(u), Load32(srcU + i), w));
    _mm256_storeu_si256(v, BlendBytes32(_mm256_loadu_si256(v), Load32(srcV + i), w));
  }
}

}  // namespace

void BlendYuvPlaneLevelRow_AVX2(BYTE* dst, const BYTE* src, const BYTE* alpha, size_t count,
                                int level) {
  // At the full level A' reaches 255, whose half weight 128 times 256 no signed word holds.
  if (level == kFullAlphaLevel) return BlendYuvPlaneRow_AVX2(dst, src, alpha, count);
  // The lambda binds level, since the runner hands a step function its row pointers and a count
  // and nothing more.
  RunRowInSteps<32>(
      [level](BYTE* d, const BYTE* s, const BYTE* a, size_t n) {
        BlendPlaneLevelSteps(d, s, a, n, level);
      },
      count, RowInOut<1>{dst}, RowIn<1>{src}, RowIn<1>{alpha});
}

// No branch for the full level: the weights reach BlendBytes32 as whole bytes, as in the
// full-level rows, not as halves in signed words.
void BlendNv12ChromaLevelRow_AVX2(BYTE* dst, const BYTE* srcU, const BYTE* srcV,
                                  const BYTE* upper, const BYTE* lower, size_t blocks, int level) {
  RunRowInSteps<16>(
      [level](BYTE* d, const BYTE* u, const BYTE* v, const BYTE* up, const BYTE* lo, size_t n) {
        BlendNv12LevelSteps(d, u, v, up, lo, n, level);
      },
      blocks, RowInOut<2>{dst}, RowIn<1>{srcU}, RowIn<1>{srcV}, RowIn<2>{upper}, RowIn<2>{lower});
}

// U and V are blended in one pass so that the weights, the same for both, are worked out once.
void BlendPlanarChromaLevelRow_AVX2(BYTE* dstU, BYTE* dstV, const BYTE* srcU, const BYTE* srcV,
                                    const BYTE* upper, const BYTE* lower, size_t blocks,
                                    int level) {
  RunRowInSteps<32>(
      [level](BYTE* du, BYTE* dv, const BYTE* u, const BYTE* v, const BYTE* up, const BYTE* lo,
              size_t n) { BlendPlanarLevelSteps(du, dv, u, v, up, lo, n, level); },
      blocks, RowInOut<1>{dstU}, RowInOut<1>{dstV}, RowIn<1>{srcU}, RowIn<1>{srcV},
      RowIn<2>{upper}, RowIn<2>{lower});
}

// Serves luma, with pixel alphas as weights, and a planar U or V row, with block weights; count is
// then in blocks.
void BlendYuvPlaneRow_AVX2(BYTE* dst, const BYTE* src, const BYTE* weight, size_t count) {
  RunRowInSteps<32>(BlendPlaneSteps, count, RowInOut<1>{dst}, RowIn<1>{src}, RowIn<1>{weight});
}

// weight holds one ready-made byte a block, so no alpha row is read; dst spans 2 * blocks bytes.
void BlendNv12ChromaRow_AVX2(BYTE* dst, const BYTE* srcU, const BYTE* srcV, const BYTE* weight,
                             size_t blocks) {
  RunRowInSteps<16>(BlendNv12Steps, blocks, RowInOut<2>{dst}, RowIn<1>{srcU}, RowIn<1>{srcV},
                    RowIn<1>{weight});
}
