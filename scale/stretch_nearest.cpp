/*
 * Scales by giving each destination pixel the one source pixel that the setup's position maps
 * name, with no mixing of neighbours.
 */
#include <cstring>

#include "scale_kernels.h"
#include "stretch_setup.h"

HRESULT StretchNearest32(BYTE* dstPixels, const ImageRecord* dst, LONG dx, LONG dy, LONG dw,
                         LONG dh, const BYTE* srcPixels, const ImageRecord* src, LONG sx,
                         LONG sy, LONG sw, LONG sh) {
  StretchSetup setup;
  const HRESULT hr = setup.Begin(dstPixels, dst, dx, dy, dw, dh, srcPixels, src, sx, sy, sw, sh);
  if (FAILED(hr)) return hr;

  const RectangleWalk& walk = setup.walk;
  const LONG* columns = setup.horizontal->positions;
  // Clipping may drop leading rows: with skippedRows 2, walked row 0 uses map entry 2.
  const LONG* rows = setup.vertical->positions + walk.skippedRows;
  for (LONG i = 0; i < walk.rows; ++i) {
    const BYTE* srcRow = walk.srcRow + rows[i] * walk.srcRowBytes;
    BYTE* out = walk.dstRow + i * walk.dstRowStep;
    // All four bytes move together, so alpha is carried over unchanged.
    for (ptrdiff_t m = 0; m < walk.cols; ++m)
      std::memcpy(out + 4 * m, srcRow + 4 * ptrdiff_t{columns[m]}, 4);
  }
  return S_OK;
}
