// The 4:2:0 blend rows for SSE2, the baseline of both builds.
#include <emmintrin.h>

#include "alpha_level_simd.h"
#include "byte_blend_simd.h"
#include "simd/simd_row.h"
#include "yuv420_overlay.h"

namespace {

// Writes whole 16-byte registers, so count has to be a multiple of 16; the public row below
// reaches it through RunRowInSteps<16>.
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
    // The half loads read just the eight bytes of this step; interleaving U with V then fills one
    // register, so eight blocks make sixteen bytes of dst.
    const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(srcU + i));
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(srcV + i));
    const __m128i q = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(weight + i));
    __m128i* d = reinterpret_cast<__m128i*>(dst + 2 * i);
    _mm_storeu_si128(d, BlendBytes16(_mm_loadu_si128(d), _mm_unpacklo_epi8(u, v),
                                     _mm_unpacklo_epi8(q, q)));
  }
}

// Below the full level: the plane's sixteen weights scaled as they are widened.
void BlendPlaneLevelSteps(BYTE* dst, const BYTE* src, const BYTE* alpha, size_t count,
                          int level) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i k = _mm_set1_epi16(static_cast<short>(level));
  for (size_t x = 0; x < count; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + x));
    __m128i* d = reinterpret_cast<__m128i*>(dst + x);
    // This form of BlendBytes16 takes the weights as two registers of words, for the low and the
    // high eight bytes, so the scaled alphas need not be packed back to bytes.
    _mm_storeu_si128(d, BlendBytes16(_mm_loadu_si128(d),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x)),
                                     ScaleAlphaWords(_mm_unpacklo_epi8(a, zero), k),
                                     ScaleAlphaWords(_mm_unpackhi_epi8(a, zero), k)));
  }
}

inline __m128i Load16(const BYTE* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Eight blocks, their weights from the scaled alphas in words, each twice over.
void BlendNv12LevelSteps(BYTE* dst, const BYTE* srcU, const BYTE* srcV, const BYTE* upper,
                         const BYTE* lower, size_t blocks, int level) {
  const __m128i k = _mm_set1_epi16(static_cast<short>(level));
  for (size_t i = 0; i < blocks; i += 8) {
    // Block j of the step is weighed by alphas 2j and 2j + 1 of both rows. Scaled alphas of 255
    // and 255 above 0 and 0 add up to 510, and 510 >> 2 gives 127.
    const __m128i q = ScaledBlockWeights(Load16(upper + 2 * i), Load16(lower + 2 * i), k);
    const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(srcU + i));
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(srcV + i));
    __m128i* d = reinterpret_cast<__m128i*>(dst + 2 * i);
    // Words are doubled here, not bytes: the low half gives q0 q0 to q3 q3 for the first eight
    // bytes of dst, the high half q4 q4 to q7 q7 for the last eight.
    _mm_storeu_si128(d, BlendBytes16(_mm_loadu_si128(d), _mm_unpacklo_epi8(u, v),
                                     _mm_unpacklo_epi16(q, q), _mm_unpackhi_epi16(q, q)));
  }
}

// Sixteen blocks: their weights, in words, are already the widened weights of each plane.
void BlendPlanarLevelSteps(BYTE* dstU, BYTE* dstV, const BYTE* srcU, const BYTE* srcV,
                           const BYTE* upper, const BYTE* lower, size_t blocks, int level) {
  const __m128i k = _mm_set1_epi16(static_cast<short>(level));
  for (size_t i = 0; i < blocks; i += 16) {
    // Sixteen blocks take 32 alphas of a row, in two loads. q0 then weighs bytes 0 to 7 of each
    // plane and q1 bytes 8 to 15, in order, so neither a pack nor a permute is needed.
    const __m128i q0 = ScaledBlockWeights(Load16(upper + 2 * i), Load16(lower + 2 * i), k);
    const __m128i q1 =
        ScaledBlockWeights(Load16(upper + 2 * i + 16), Load16(lower + 2 * i + 16), k);
    __m128i* u = reinterpret_cast<__m128i*>(dstU + i);
    __m128i* v = reinterpret_cast<__m128i*>(dstV + i);
    _mm_storeu_si128(u, BlendBytes16(_mm_loadu_si128(u), Load16(srcU + i), q0, q1));
    _mm_storeu_si128(v, BlendBytes16(_mm_loadu_si128(v), Load16(srcV + i), q0, q1));
  }
}

}  // namespace

// The level goes to the steps as it is, with no separate path for the full one: the weights are
// whole scaled alphas in words, not halves that must stay below 128.
void BlendYuvPlaneLevelRow_SSE2(BYTE* dst, const BYTE* src, const BYTE* alpha, size_t count,
                                int level) {
  RunRowInSteps<16>(
      [level](BYTE* d, const BYTE* s, const BYTE* a, size_t n) {
        BlendPlaneLevelSteps(d, s, a, n, level);
      },
      count, RowInOut<1>{dst}, RowIn<1>{src}, RowIn<1>{alpha});
}

void BlendNv12ChromaLevelRow_SSE2(BYTE* dst, const BYTE* srcU, const BYTE* srcV,
                                  const BYTE* upper, const BYTE* lower, size_t blocks, int level) {
  // The numbers on the row wrappers are the bytes a block takes in that row: two in dst for U and
  // V, one in each source, two alphas in each of upper and lower.
  RunRowInSteps<8>(
      [level](BYTE* d, const BYTE* u, const BYTE* v, const BYTE* up, const BYTE* lo, size_t n) {
        BlendNv12LevelSteps(d, u, v, up, lo, n, level);
      },
      blocks, RowInOut<2>{dst}, RowIn<1>{srcU}, RowIn<1>{srcV}, RowIn<2>{upper}, RowIn<2>{lower});
}

void BlendPlanarChromaLevelRow_SSE2(BYTE* dstU, BYTE* dstV, const BYTE* srcU, const BYTE* srcV,
                                    const BYTE* upper, const BYTE* lower, size_t blocks,
                                    int level) {
  // Sixteen blocks a step here, not eight: a planar row has one byte a block, so it takes sixteen
  // to fill a register.
  RunRowInSteps<16>(
      [level](BYTE* du, BYTE* dv, const BYTE* u, const BYTE* v, const BYTE* up, const BYTE* lo,
              size_t n) { BlendPlanarLevelSteps(du, dv, u, v, up, lo, n, level); },
      blocks, RowInOut<1>{dstU}, RowInOut<1>{dstV}, RowIn<1>{srcU}, RowIn<1>{srcV},
      RowIn<2>{upper}, RowIn<2>{lower});
}

void BlendYuvPlaneRow_SSE2(BYTE* dst, const BYTE* src, const BYTE* weight, size_t count) {
  RunRowInSteps<16>(BlendPlaneSteps, count, RowInOut<1>{dst}, RowIn<1>{src}, RowIn<1>{weight});
}

void BlendNv12ChromaRow_SSE2(BYTE* dst, const BYTE* srcU, const BYTE* srcV, const BYTE* weight,
                             size_t blocks) {
  // Reads one weight byte a block, where the level row reads two alphas from each of two rows,
  // because the block's weight is already made.
  RunRowInSteps<8>(BlendNv12Steps, blocks, RowInOut<2>{dst}, RowIn<1>{srcU}, RowIn<1>{srcV},
                   RowIn<1>{weight});
}
