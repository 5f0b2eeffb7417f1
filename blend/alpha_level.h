// The frame level k (0..255, from opacity and fades) scales every overlay alpha the blend
// uses: A' = (A k + 127) / 255, rounded to nearest, so k = 255 gives A itself and 0 gives 0.
// Below the full level the blend rows run on alphas scaled a chunk at a time into a small
// buffer by the rows here, so every format's rule is today's rule applied to A'; at the
// full level today's rows run on the overlay itself.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstddef>

inline int ScaleAlpha(int alpha, int level) { return (alpha * level + 127) / 255; }

// The full level, at which the blend rows run unscaled.
constexpr int kFullAlphaLevel = 255;

// `count` alpha bytes scaled by level into dst.
typedef void (*ScaleAlphaRowFunction)(BYTE* dst, const BYTE* src, size_t count, int level);
void ScaleAlphaRow_C(BYTE* dst, const BYTE* src, size_t count, int level);
void ScaleAlphaRow_SSE2(BYTE* dst, const BYTE* src, size_t count, int level);
void ScaleAlphaRow_AVX2(BYTE* dst, const BYTE* src, size_t count, int level);
ScaleAlphaRowFunction PickScaleAlphaRow();

// `count` B, G, R, A pixels copied into dst with A scaled by level.
void ScalePixelAlphaRow_C(BYTE* dst, const BYTE* src, size_t count, int level);
void ScalePixelAlphaRow_SSE2(BYTE* dst, const BYTE* src, size_t count, int level);
void ScalePixelAlphaRow_AVX2(BYTE* dst, const BYTE* src, size_t count, int level);
ScaleAlphaRowFunction PickScalePixelAlphaRow();

// 4:2:0 block weights of alphas already scaled: weight i = (upper 2i + upper 2i + 1 +
// lower 2i + lower 2i + 1) >> 2 over `blocks` blocks, the block weight's own rule.
typedef void (*BlockWeightRowFunction)(BYTE* weight, const BYTE* upper, const BYTE* lower,
                                       size_t blocks);
void BlockWeightRow_C(BYTE* weight, const BYTE* upper, const BYTE* lower, size_t blocks);
void BlockWeightRow_SSE2(BYTE* weight, const BYTE* upper, const BYTE* lower, size_t blocks);
void BlockWeightRow_AVX2(BYTE* weight, const BYTE* upper, const BYTE* lower, size_t blocks);
BlockWeightRowFunction PickBlockWeightRow();

// Units of a row scaled at a time: small enough for the stack and L1, long enough that
// the rows' own steps and tails stay rare.
constexpr size_t kLevelChunk = 256;

// Runs blend(offset, scaled, n) over `count` units in chunks: scaled holds the chunk's
// units from `source` (unitBytes each) with their alpha scaled by `scale`.
template <size_t kUnitBytes, typename Blend>
void RunScaledChunks(ScaleAlphaRowFunction scale, const BYTE* source, size_t count, int level,
                     Blend blend) {
  alignas(64) BYTE scaled[kLevelChunk * kUnitBytes];
  for (size_t i = 0; i < count; i += kLevelChunk) {
    const size_t n = std::min(kLevelChunk, count - i);
    scale(scaled, source + i * kUnitBytes, n, level);
    blend(i, static_cast<const BYTE*>(scaled), n);
  }
}
