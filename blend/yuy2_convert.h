// Conversion of a 32-bit picture with straight alpha (B, G, R, A) into packed YUY2
// macropixels (Y0, U, Y1, V), BT.601 studio range.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// Row i of the source starts at src + i * srcStride, row i of the destination at
// dst + i * dstStride; rows are not flipped. Nothing is written for a width or height of
// zero or less. Each destination row needs 2 * width bytes. For an odd width only the
// whole pairs are converted: the last pixel of a row is not read and the two bytes it
// would take in the destination row are left as they were.
void ConvertToYuy2(BYTE* dst, const BYTE* src, LONG width, LONG height, LONG dstStride,
                   LONG srcStride);

// U and V of a chroma colour (R, G, B of 0 ... 255 each): the formulas of the conversion
// above, for every format whose chroma is shared by several pixels.
BYTE ChromaU(int32_t rm, int32_t gm, int32_t bm);
BYTE ChromaV(int32_t rm, int32_t gm, int32_t bm);

// The rows under it: `pairs` pixel pairs of src (8 bytes each) into as many macropixels.
// The C row is the reference; the others give the same bytes.
typedef void (*ConvertToYuy2RowFunction)(BYTE* packed, const BYTE* src, size_t pairs);
void ConvertToYuy2Row_C(BYTE* packed, const BYTE* src, size_t pairs);
void ConvertToYuy2Row_SSE2(BYTE* packed, const BYTE* src, size_t pairs);
void ConvertToYuy2Row_AVX2(BYTE* packed, const BYTE* src, size_t pairs);
void ConvertToYuy2Row_AVX512(BYTE* packed, const BYTE* src, size_t pairs);

// The same conversion that also copies the 2 * pairs alpha bytes into `alpha`, in the
// one pass the YUY2 planes are built in.
typedef void (*ConvertToYuy2AlphaRowFunction)(BYTE* packed, BYTE* alpha, const BYTE* src,
                                              size_t pairs);
void ConvertToYuy2AlphaRow_C(BYTE* packed, BYTE* alpha, const BYTE* src, size_t pairs);
void ConvertToYuy2AlphaRow_SSE2(BYTE* packed, BYTE* alpha, const BYTE* src, size_t pairs);
void ConvertToYuy2AlphaRow_AVX2(BYTE* packed, BYTE* alpha, const BYTE* src, size_t pairs);
void ConvertToYuy2AlphaRow_AVX512(BYTE* packed, BYTE* alpha, const BYTE* src, size_t pairs);

ConvertToYuy2RowFunction PickConvertToYuy2Row();
ConvertToYuy2AlphaRowFunction PickConvertToYuy2AlphaRow();
