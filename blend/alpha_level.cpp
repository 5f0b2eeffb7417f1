/*
 * Scales alpha bytes by a level, either packed or as the fourth byte of each pixel, and averages
 * two-by-two blocks of alphas into weights. The C loops set the arithmetic one element at a time.
 * Each picker hands PickRow the C, SSE2 and AVX2 forms of one row, which give the same bytes.
 */
#include "alpha_level.h"

#include "simd/simd_row.h"

void ScaleAlphaRow_C(BYTE* dst, const BYTE* src, size_t count, int level) {
  for (size_t i = 0; i < count; ++i) dst[i] = static_cast<BYTE>(ScaleAlpha(src[i], level));
}

void ScalePixelAlphaRow_C(BYTE* dst, const BYTE* src, size_t count, int level) {
  for (size_t i = 0; i < count; ++i, dst += 4, src += 4) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
    dst[3] = static_cast<BYTE>(ScaleAlpha(src[3], level));
  }
}

void BlockWeightRow_C(BYTE* weight, const BYTE* upper, const BYTE* lower, size_t blocks) {
  // The average rounds down: 255, 255, 255 and 254 sum to 1019 and give 254.
  for (size_t i = 0; i < blocks; ++i)
    weight[i] = static_cast<BYTE>(
        (upper[2 * i] + upper[2 * i + 1] + lower[2 * i] + lower[2 * i + 1]) >> 2);
}

BlockWeightRowFunction PickBlockWeightRow() {
  return PickRow<BlockWeightRowFunction>(BlockWeightRow_C, BlockWeightRow_SSE2, nullptr,
                                         BlockWeightRow_AVX2);
}

ScaleAlphaRowFunction PickScaleAlphaRow() {
  return PickRow<ScaleAlphaRowFunction>(ScaleAlphaRow_C, ScaleAlphaRow_SSE2, nullptr,
                                        ScaleAlphaRow_AVX2);
}

ScaleAlphaRowFunction PickScalePixelAlphaRow() {
  return PickRow<ScaleAlphaRowFunction>(ScalePixelAlphaRow_C, ScalePixelAlphaRow_SSE2, nullptr,
                                        ScalePixelAlphaRow_AVX2);
}
