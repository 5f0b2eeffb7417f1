// The RGB blend rows below the full level: each level's row is the unscaled row of its
// name run on chunks of overlay pixels whose alphas were scaled first, so every variant
// keeps its unscaled twin's bytes and the C pair stays the reference.
#include "alpha_level.h"
#include "blend_rgb_kernels.h"
#include "simd/simd_row.h"

namespace {

template <size_t kFrameBytes, BlendRgbRow kRow, ScaleAlphaRowFunction kScale>
void LevelRow(BYTE* frame, const BYTE* overlay, size_t count, int level) {
  RunScaledChunks<4>(kScale, overlay, count, level, [frame](size_t i, const BYTE* scaled, size_t n) {
    kRow(frame + i * kFrameBytes, scaled, n);
  });
}

}  // namespace

void BlendRgb24From32LevelRow_C(BYTE* frame, const BYTE* overlay, size_t count, int level) {
  LevelRow<3, BlendRgb24From32Row_C, ScalePixelAlphaRow_C>(frame, overlay, count, level);
}
void BlendRgb24From32LevelRow_SSSE3(BYTE* frame, const BYTE* overlay, size_t count, int level) {
  LevelRow<3, BlendRgb24From32Row_SSSE3, ScalePixelAlphaRow_SSE2>(frame, overlay, count, level);
}
void BlendRgb24From32LevelRow_AVX2(BYTE* frame, const BYTE* overlay, size_t count, int level) {
  LevelRow<3, BlendRgb24From32Row_AVX2, ScalePixelAlphaRow_AVX2>(frame, overlay, count, level);
}
void BlendRgb24From32LevelRow_AVX512(BYTE* frame, const BYTE* overlay, size_t count, int level) {
  LevelRow<3, BlendRgb24From32Row_AVX512, ScalePixelAlphaRow_AVX2>(frame, overlay, count, level);
}
void BlendRgb32From32LevelRow_C(BYTE* frame, const BYTE* overlay, size_t count, int level) {
  LevelRow<4, BlendRgb32From32Row_C, ScalePixelAlphaRow_C>(frame, overlay, count, level);
}
void BlendRgb32From32LevelRow_SSE2(BYTE* frame, const BYTE* overlay, size_t count, int level) {
  LevelRow<4, BlendRgb32From32Row_SSE2, ScalePixelAlphaRow_SSE2>(frame, overlay, count, level);
}
void BlendRgb32From32LevelRow_AVX2(BYTE* frame, const BYTE* overlay, size_t count, int level) {
  LevelRow<4, BlendRgb32From32Row_AVX2, ScalePixelAlphaRow_AVX2>(frame, overlay, count, level);
}
void BlendRgb32From32LevelRow_AVX512(BYTE* frame, const BYTE* overlay, size_t count, int level) {
  LevelRow<4, BlendRgb32From32Row_AVX512, ScalePixelAlphaRow_AVX2>(frame, overlay, count, level);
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
