// Rectangle checks and row addressing shared by the kernels of this folder.
#pragma once

#include <windows.h>

#include <cstddef>

#include "image/image_record.h"

// Where a kernel's rows lie once the destination rectangle is clipped to its image.
// Walked row i of the visible part is row skippedRows + i of the whole rectangle.
struct RectangleWalk {
  const BYTE* srcRow;      // first memory row of the source rectangle, at column sx
  ptrdiff_t srcRowBytes;   // source rows are always walked upward in memory
  BYTE* dstRow;            // first visible walked destination row, at column dx
  ptrdiff_t dstRowStep;    // one destination memory row up, or down for opposite orientation
  LONG cols;               // visible columns: the leftmost of the rectangle
  LONG rows;               // visible walked rows; 0 (and cols 0) when nothing is visible
  LONG skippedRows;        // walked rows of the rectangle that lie past the image's end
};

// E_INVALIDARG unless all four pointers are given, both images are 32-bit, the source
// rectangle lies inside the source image, no size is negative and the destination origin
// is not left of or above the image. S_OK otherwise.
HRESULT CheckRectangles(const BYTE* dstPixels, const ImageRecord* dst, LONG dx, LONG dy,
                        LONG dw, LONG dh, const BYTE* srcPixels, const ImageRecord* src,
                        LONG sx, LONG sy, LONG sw, LONG sh);

// CheckRectangles for a destination whose pixels lie elsewhere: every check but that of
// the destination pointer.
HRESULT CheckRectanglesWithoutPixels(const ImageRecord* dst, LONG dx, LONG dy, LONG dw, LONG dh,
                                     const BYTE* srcPixels, const ImageRecord* src, LONG sx,
                                     LONG sy, LONG sw, LONG sh);

// Addresses of rectangles that passed CheckRectangles; a null dstPixels gives a null dstRow
// (for a destination whose pixels lie elsewhere).
RectangleWalk WalkRectangles(BYTE* dstPixels, const ImageRecord* dst, LONG dx, LONG dy,
                             LONG dw, LONG dh, const BYTE* srcPixels, const ImageRecord* src,
                             LONG sx, LONG sy, LONG sh);
