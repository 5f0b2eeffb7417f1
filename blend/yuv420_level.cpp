// The 4:2:0 blend rows below the full level, in C: the reference of the vector rows.
#include "alpha_level.h"
#include "byte_blend.h"
#include "simd/simd_row.h"
#include "yuv420_overlay.h"

namespace {

// The weight of block i from the two alpha rows, each alpha scaled first.
inline unsigned ScaledBlockWeight(const BYTE* upper, const BYTE* lower, size_t i, int level) {
  // Each alpha is scaled by itself and only the sum is shifted, so the weight can differ from one
  // got by scaling the finished mean. The shift truncates: scaled alphas 100, 101, 101, 101 sum to
  // 403 and give 100.
  return static_cast<unsigned>(
      (ScaleAlpha(upper[2 * i], level) + ScaleAlpha(upper[2 * i + 1], level) +
       ScaleAlpha(lower[2 * i], level) + ScaleAlpha(lower[2 * i + 1], level)) >>
      2);
}

}  // namespace

// dst is both the background read and the result written, so it must not overlap src or alpha. The
// __restrict qualifiers are not part of the function's type, so the header's plain declaration
// still matches.
void BlendYuvPlaneLevelRow_C(BYTE* __restrict dst, const BYTE* __restrict src,
                             const BYTE* __restrict alpha, size_t count, int level) {
  for (size_t x = 0; x < count; ++x)
    dst[x] = BlendByte(static_cast<unsigned>(ScaleAlpha(alpha[x], level)), src[x], dst[x]);
}

void BlendNv12ChromaLevelRow_C(BYTE* __restrict dst, const BYTE* __restrict srcU,
                               const BYTE* __restrict srcV, const BYTE* __restrict upper,
                               const BYTE* __restrict lower, size_t blocks, int level) {
  // Block i reads alpha bytes 2i and 2i + 1, so both alpha rows need 2 * blocks bytes. They are
  // only read and may be one and the same row: alphas 10 and 21 after scaling then give 62 >> 2 =
  // 15, the pair's own mean.
  for (size_t i = 0; i < blocks; ++i) {
    const unsigned q = ScaledBlockWeight(upper, lower, i, level);
    dst[2 * i] = BlendByte(q, srcU[i], dst[2 * i]);
    dst[2 * i + 1] = BlendByte(q, srcV[i], dst[2 * i + 1]);
  }
}

void BlendPlanarChromaLevelRow_C(BYTE* __restrict dstU, BYTE* __restrict dstV,
                                 const BYTE* __restrict srcU, const BYTE* __restrict srcV,
                                 const BYTE* __restrict upper, const BYTE* __restrict lower,
                                 size_t blocks, int level) {
  for (size_t i = 0; i < blocks; ++i) {
    // One weight serves both planes, which keeps U and V of a block in step.
    const unsigned q = ScaledBlockWeight(upper, lower, i, level);
    dstU[i] = BlendByte(q, srcU[i], dstU[i]);
    dstV[i] = BlendByte(q, srcV[i], dstV[i]);
  }
}

// The candidates share one signature, so swapping two of them would still compile; their order
// matters.
BlendYuvPlaneLevelRowFunction PickBlendYuvPlaneLevelRow() {
  return PickRow<BlendYuvPlaneLevelRowFunction>(BlendYuvPlaneLevelRow_C, BlendYuvPlaneLevelRow_SSE2,
                                                nullptr, BlendYuvPlaneLevelRow_AVX2);
}

BlendNv12ChromaLevelRowFunction PickBlendNv12ChromaLevelRow() {
  return PickRow<BlendNv12ChromaLevelRowFunction>(BlendNv12ChromaLevelRow_C,
                                                  BlendNv12ChromaLevelRow_SSE2, nullptr,
                                                  BlendNv12ChromaLevelRow_AVX2);
}

BlendPlanarChromaLevelRowFunction PickBlendPlanarChromaLevelRow() {
  return PickRow<BlendPlanarChromaLevelRowFunction>(BlendPlanarChromaLevelRow_C,
                                                    BlendPlanarChromaLevelRow_SSE2, nullptr,
                                                    BlendPlanarChromaLevelRow_AVX2);
}
