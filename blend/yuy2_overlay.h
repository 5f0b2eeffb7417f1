// The two buffers kept for YUY2 frames (the overlay in packed YUY2 and its alpha values,
// one byte a pixel) and their blend into a YUY2 frame, pixel pair by pixel pair.
#pragma once

#include <windows.h>

#include <cstddef>

#include "image/image_utility.h"

// The byte order of a packed 4:2:2 frame: Y0, U, Y1, V (YUY2) or U, Y0, V, Y1 (UYVY). The
// packed overlay is always in YUY2 order.
enum PackedYuvOrder { PACKED_YUY2, PACKED_UYVY };

// Bytes of the packed overlay (2 * width * height) and of the alpha plane (width *
// height) for a width x height overlay. False when either size is zero or would not fit
// one allocation of this process (a product that wraps must not give a short buffer).
bool Yuy2PlaneBytes(LONG width, LONG height, size_t* packedBytes, size_t* alphaBytes);

// Frees a plane made with new[] and clears the pointer to it.
void ReleasePlane(BYTE** plane);

// The planes of `count` rows of a 32-bit overlay `width` pixels wide (rows `stride` bytes
// apart from `rows`), so an overlay may be converted a band of rows at a time: their packed
// rows (2 * width bytes apart from packed) and alpha rows (width bytes apart from alpha).
// For an odd width the last pixel of a packed row has no partner: its two bytes are 0.
void Yuy2PlaneRows(const BYTE* rows, size_t stride, LONG width, LONG count, BYTE* packed,
                   BYTE* alpha);

// Blends the planes (width x height pixels, the overlay's size) into a top-down YUY2
// frame inside each region, in list order. The frame's row length is biSizeImage /
// |biHeight|. A region whose pair-rounded width or row count comes out zero or less ends
// the list; so does a missing plane. Only pairs that lie wholly inside the planes, inside
// the frame's |biHeight| rows and inside one frame row are written: a header whose rows
// are shorter than 2 * width bytes cuts the region at the row's end, and a biHeight of
// 0 leaves the frame untouched.
// A UYVY frame (PACKED_UYVY) is blended exactly as the YUY2 frame its bytes reorder to.
void BlendYuy2Regions(BYTE* frame, const BITMAPINFOHEADER* frameHeader, LONG width,
                      LONG height, const RECT* regions, size_t regionCount,
                      const BYTE* packedOverlay, const BYTE* alphaPlane,
                      PackedYuvOrder order = PACKED_YUY2);

// The rows under BlendYuy2Regions: `pairs` macropixels of frame and packed overlay (4
// bytes each) and 2 * pairs alpha bytes. The C row is the reference.
typedef void (*BlendYuy2RowFunction)(BYTE* frame, const BYTE* packed, const BYTE* alpha,
                                     size_t pairs);
// The Uyvy rows are the same kernel with the frame's bytes in UYVY order.
void BlendYuy2Row_C(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs);
void BlendYuy2Row_SSE2(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs);
void BlendYuy2Row_AVX2(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs);
void BlendYuy2Row_AVX512(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs);
void BlendUyvyRow_C(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs);
void BlendUyvyRow_SSE2(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs);
void BlendUyvyRow_AVX2(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs);
void BlendUyvyRow_AVX512(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs);

// The row BlendYuy2Regions runs at GetCpuLevel() for frames of that byte order.
BlendYuy2RowFunction PickBlendYuy2Row(PackedYuvOrder order = PACKED_YUY2);

// The rows above on the alphas scaled by level (alpha_level.h): each luma byte weighed by
// its a', the chroma bytes by (a0' + a1') >> 1. Each vector row is its unscaled twin with
// the alphas scaled where it loads them.
typedef void (*BlendYuy2LevelRowFunction)(BYTE* frame, const BYTE* packed, const BYTE* alpha,
                                          size_t pairs, int level);
void BlendYuy2LevelRow_C(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs,
                         int level);
void BlendYuy2LevelRow_SSE2(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs,
                            int level);
void BlendYuy2LevelRow_AVX2(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs,
                            int level);
void BlendYuy2LevelRow_AVX512(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs,
                              int level);
void BlendUyvyLevelRow_C(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs,
                         int level);
void BlendUyvyLevelRow_SSE2(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs,
                            int level);
void BlendUyvyLevelRow_AVX2(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs,
                            int level);
void BlendUyvyLevelRow_AVX512(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs,
                              int level);
BlendYuy2LevelRowFunction PickBlendYuy2LevelRow(PackedYuvOrder order = PACKED_YUY2);
