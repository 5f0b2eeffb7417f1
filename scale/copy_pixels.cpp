#include <cstdint>
#include <cstring>

#include "rectangle_walk.h"
#include "scale_kernels.h"

HRESULT CopyPixels32(BYTE* dstPixels, const ImageRecord* dst, LONG dx, LONG dy, LONG w, LONG h,
                     const BYTE* srcPixels, const ImageRecord* src, LONG sx, LONG sy) {
  const HRESULT hr = CheckRectangles(dstPixels, dst, dx, dy, w, h, srcPixels, src, sx, sy, w, h);
  if (FAILED(hr)) return hr;
  const RectangleWalk walk = WalkRectangles(dstPixels, dst, dx, dy, w, h, srcPixels, src, sx, sy, h);
  if (walk.rows == 0) return S_OK;

  const size_t rowBytes = static_cast<size_t>(walk.cols) * 4;
  const BYTE* srcRow = walk.srcRow + walk.skippedRows * walk.srcRowBytes;
  // Within one image a destination above its source would overwrite source rows before
  // they are read; walking from the last row then reads each row first. For disjoint
  // buffers the order makes no difference.
  const bool fromLast = walk.dstRowStep > 0 && reinterpret_cast<uintptr_t>(walk.dstRow) >
                                                   reinterpret_cast<uintptr_t>(srcRow);
  for (LONG i = 0; i < walk.rows; ++i) {
    const ptrdiff_t row = fromLast ? walk.rows - 1 - i : i;
    std::memmove(walk.dstRow + row * walk.dstRowStep, srcRow + row * walk.srcRowBytes, rowBytes);
  }
  return S_OK;
}
