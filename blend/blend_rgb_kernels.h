// Row functions under the RGB blend kernels: pointers and a pixel count, nothing else.
// The C rows are the reference; a faster row gives the same bytes.
#pragma once

#include <windows.h>

#include <cstddef>

#include "byte_blend.h"

// The vector rows take byte_blend.h's rule in 16-bit lanes. With e = 2k, k = (A + 1) >> 1
// (0 to 128, pavgb of A and 0), (s - d) e >> 8 is exactly (s - d) k >> 7, because
// floor(2x / 256) = floor(x / 128); (s - d) k lies within +-255 * 128 and so fits a signed
// 16-bit lane, k = 128 (A = 255) included, where the sum is exactly s. Both bytes of a
// 16-bit word of a 32-bit pixel share its k: the even byte's term is ((s - d) k) >> 7 of
// the low bytes, the odd byte's term, already in place, is ((s - d) 2k) & 0xFF00 of the
// high bytes (floor(x / 128) * 256 is 2x with its low 8 bits cleared, also in wrapping 16
// bits), and d + both terms, added as whole words, carries nothing between the bytes.

typedef void (*BlendRgbRow)(BYTE* frame, const BYTE* overlay, size_t count);

// `count` pixels of frame (3 or 4 bytes each) from 32-bit overlay pixels.
void BlendRgb24From32Row_C(BYTE* frame, const BYTE* overlay, size_t count);
void BlendRgb24From32Row_SSSE3(BYTE* frame, const BYTE* overlay, size_t count);
void BlendRgb24From32Row_AVX2(BYTE* frame, const BYTE* overlay, size_t count);
void BlendRgb24From32Row_AVX512(BYTE* frame, const BYTE* overlay, size_t count);
void BlendRgb32From32Row_C(BYTE* frame, const BYTE* overlay, size_t count);
void BlendRgb32From32Row_SSE2(BYTE* frame, const BYTE* overlay, size_t count);
void BlendRgb32From32Row_AVX2(BYTE* frame, const BYTE* overlay, size_t count);
void BlendRgb32From32Row_AVX512(BYTE* frame, const BYTE* overlay, size_t count);

// The rows the kernels run at GetCpuLevel().
BlendRgbRow PickBlendRgb24From32Row();
BlendRgbRow PickBlendRgb32From32Row();

// The rows above on the overlay's alphas scaled by level (alpha_level.h): the even weight
// of A' = (A level + 127) / 255. Each vector row is its unscaled twin with every alpha
// scaled where it is loaded.
typedef void (*BlendRgbLevelRow)(BYTE* frame, const BYTE* overlay, size_t count, int level);
void BlendRgb24From32LevelRow_C(BYTE* frame, const BYTE* overlay, size_t count, int level);
void BlendRgb24From32LevelRow_SSSE3(BYTE* frame, const BYTE* overlay, size_t count, int level);
void BlendRgb24From32LevelRow_AVX2(BYTE* frame, const BYTE* overlay, size_t count, int level);
void BlendRgb24From32LevelRow_AVX512(BYTE* frame, const BYTE* overlay, size_t count, int level);
void BlendRgb32From32LevelRow_C(BYTE* frame, const BYTE* overlay, size_t count, int level);
void BlendRgb32From32LevelRow_SSE2(BYTE* frame, const BYTE* overlay, size_t count, int level);
void BlendRgb32From32LevelRow_AVX2(BYTE* frame, const BYTE* overlay, size_t count, int level);
void BlendRgb32From32LevelRow_AVX512(BYTE* frame, const BYTE* overlay, size_t count, int level);
BlendRgbLevelRow PickBlendRgb24From32LevelRow();
BlendRgbLevelRow PickBlendRgb32From32LevelRow();
