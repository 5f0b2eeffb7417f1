// The RGB blend rows below the full level, in C: the reference of the vector rows, which
// scale each alpha in registers where they load it (the rows of the same level's file).
#include "alpha_level.h"
#include "blend_rgb_kernels.h"
#include "simd/simd_row.h"

void BlendRgb24From32LevelRow_C(BYTE* frame, const BYTE* overlay, size_t count, int level) {
  for (size_t i = 0; i < count; ++i, frame += 3, overlay += 4) {
    const int e = EvenAlpha(ScaleAlpha(overlay[3], level));
    frame[0] = BlendChannel(frame[0], overlay[0], e);
    frame[1] = BlendChannel(frame[1], overlay[1], e);
    frame[2] = BlendChannel(frame[2], overlay[2], e);
  }
}

void BlendRgb32From32LevelRow_C(BYTE* frame, const BYTE* overlay, size_t count, int level) {
  for (size_t i = 0; i < count; ++i, frame += 4, overlay += 4) {
    const int e = EvenAlpha(ScaleAlpha(overlay[3], level));
    frame[0] = BlendChannel(frame[0], overlay[0], e);
    frame[1] = BlendChannel(frame[1], overlay[1], e);
    frame[2] = BlendChannel(frame[2], overlay[2], e);
    frame[3] = 255;
  }
}

BlendRgbLevelRow PickBlendRgb24From32LevelRow() {
  return PickRow<BlendRgbLevelRow>(BlendRgb24From32LevelRow_C, nullptr,
                                   BlendRgb24From32LevelRow_SSSE3, BlendRgb24From32LevelRow_AVX2,
                                   BlendRgb24From32LevelRow_AVX512);
}

BlendRgbLevelRow PickBlendRgb32From32LevelRow() {
  return PickRow<BlendRgbLevelRow>(BlendRgb32From32LevelRow_C, BlendRgb32From32LevelRow_SSE2,
                                   nullptr, BlendRgb32From32LevelRow_AVX2,
                                   BlendRgb32From32LevelRow_AVX512);
}
