#include "rectangle_walk.h"

#include <algorithm>
#include <cstdint>

HRESULT CheckRectangles(const BYTE* dstPixels, const ImageRecord* dst, LONG dx, LONG dy,
                        LONG dw, LONG dh, const BYTE* srcPixels, const ImageRecord* src,
                        LONG sx, LONG sy, LONG sw, LONG sh) {
  if (!dstPixels) return E_INVALIDARG;
  return CheckRectanglesWithoutPixels(dst, dx, dy, dw, dh, srcPixels, src, sx, sy, sw, sh);
}

HRESULT CheckRectanglesWithoutPixels(const ImageRecord* dst, LONG dx, LONG dy, LONG dw, LONG dh,
                                     const BYTE* srcPixels, const ImageRecord* src, LONG sx,
                                     LONG sy, LONG sw, LONG sh) {
  if (!dst || !srcPixels || !src) return E_INVALIDARG;
  if (dst->info.bmiHeader.biBitCount != 32 || src->info.bmiHeader.biBitCount != 32)
    return E_INVALIDARG;
  // 64-bit sums: a hostile origin near INT32_MAX must not wrap back inside the image.
  const int64_t srcWidth = src->info.bmiHeader.biWidth;
  const int64_t srcRows = AbsRows(src->info.bmiHeader.biHeight);
  if (sx < 0 || sx + static_cast<int64_t>(sw) > srcWidth) return E_INVALIDARG;
  if (sy < 0 || sy + static_cast<int64_t>(sh) > srcRows) return E_INVALIDARG;
  // A negative size would pass the sums above and walk memory backwards; no caller has a
  // use for it. Clipping a negative origin would need rules no caller needs either.
  if (sw < 0 || sh < 0 || dw < 0 || dh < 0) return E_INVALIDARG;
  if (dx < 0 || dy < 0) return E_INVALIDARG;
  return S_OK;
}

RectangleWalk WalkRectangles(BYTE* dstPixels, const ImageRecord* dst, LONG dx, LONG dy,
                             LONG dw, LONG dh, const BYTE* srcPixels, const ImageRecord* src,
                             LONG sx, LONG sy, LONG sh) {
  const LONG srcHeight = src->info.bmiHeader.biHeight;
  const LONG dstHeight = dst->info.bmiHeader.biHeight;
  const int64_t srcRows = AbsRows(srcHeight);
  const int64_t dstRows = AbsRows(dstHeight);
  const int64_t srcRowBytes = 4 * static_cast<int64_t>(src->info.bmiHeader.biWidth);
  const int64_t dstRowBytes = 4 * static_cast<int64_t>(dst->info.bmiHeader.biWidth);

  RectangleWalk walk = {};
  const int64_t cols = std::min<int64_t>(int64_t{dx} + dw, dst->info.bmiHeader.biWidth) - dx;
  const int64_t rows = std::min<int64_t>(int64_t{dy} + dh, dstRows) - dy;
  if (cols <= 0 || rows <= 0) return walk;

  walk.srcRowBytes = static_cast<ptrdiff_t>(srcRowBytes);
  const int64_t srcFirstRow = srcRows - sy - sh;
  walk.srcRow = srcPixels + static_cast<ptrdiff_t>(srcFirstRow * srcRowBytes + 4 * int64_t{sx});

  // A zero height is neither orientation.
  const bool opposite = (srcHeight > 0 && dstHeight < 0) || (srcHeight < 0 && dstHeight > 0);
  const int64_t firstRow = dstRows - dy - rows;
  const int64_t startRow = opposite ? dstRows - firstRow - 1 : firstRow;
  const ptrdiff_t start = static_cast<ptrdiff_t>(startRow * dstRowBytes + 4 * int64_t{dx});
  walk.dstRow = dstPixels ? dstPixels + start : nullptr;
  walk.dstRowStep = static_cast<ptrdiff_t>(opposite ? -dstRowBytes : dstRowBytes);
  walk.cols = static_cast<LONG>(cols);
  walk.rows = static_cast<LONG>(rows);
  // Rows past the image's end come first in the walk in either orientation: upward from
  // below memory row 0, or downward from above the last memory row.
  walk.skippedRows = static_cast<LONG>(dh - rows);
  return walk;
}
