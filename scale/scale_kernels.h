// The three pixel kernels behind StretchImage and CopyImage. Each image is a pixel
// pointer and the record that gives its geometry; only 32-bit records are accepted.
//
// Rectangles: x counts columns from the left; a rectangle with top y spanning n rows
// covers memory rows |H| - y - n to |H| - y - 1. Source rows are walked upward in memory;
// destination rows the same way, or downward when exactly one of the two heights is
// negative, so a picture stays upright between bottom-up and top-down images.
//
// Beyond the source-rectangle checks every kernel refuses, with E_INVALIDARG and before
// anything is written: a negative width or height on either side, and a destination
// origin left of or above the image. A destination rectangle that overhangs the right or
// bottom end is clipped: each visible pixel gets the value it would get in a destination
// large enough to hold the whole rectangle; an origin past the end writes nothing.
#pragma once

#include <windows.h>

#include <cstddef>

#include "image/image_record.h"
#include "stretch_setup.h"

// Same-size copy of all four bytes of each pixel. The source must lie inside the source
// image. Overlapping rectangles within one image copy as if from an untouched copy of
// the source.
HRESULT CopyPixels32(BYTE* dstPixels, const ImageRecord* dst, LONG dx, LONG dy, LONG w, LONG h,
                     const BYTE* srcPixels, const ImageRecord* src, LONG sx, LONG sy);

// Bilinear resampling with 8-bit weights, a quarter-pixel bias on axes that shrink or keep
// their size, edge pixels replicated inside the source rectangle, and the colour of
// transparent neighbours replaced so it cannot bleed into visible pixels. E_INVALIDARG
// also for an empty source rectangle with a non-empty destination rectangle;
// E_OUTOFMEMORY when a ScaleMap cannot be made.
HRESULT StretchBilinear32(BYTE* dstPixels, const ImageRecord* dst, LONG dx, LONG dy, LONG dw,
                          LONG dh, const BYTE* srcPixels, const ImageRecord* src, LONG sx,
                          LONG sy, LONG sw, LONG sh);

// StretchBilinear32 into the whole of an image that the caller makes a band of rows at a
// time and never holds whole. Begin takes the geometry of that image from `whole` (width,
// height, the height's sign as the orientation; its pixels are never addressed and may be
// null) and the checks of StretchBilinear32 for the rectangle (0, 0, width, |height|), and
// makes the maps and the plan once. Run writes walked rows [first, first + count) of the
// rectangle, walked row first + i at out + i * step, each width pixels; walked row i is the
// one StretchBilinear32 writes at walk.dstRow + i * walk.dstRowStep, with the same bytes.
// A band that is not inside [0, Walk().rows) writes nothing.
class BilinearRowLoop;
class BilinearBands {
 public:
  BilinearBands() = default;
  ~BilinearBands();
  BilinearBands(const BilinearBands&) = delete;
  BilinearBands& operator=(const BilinearBands&) = delete;

  // The results of StretchBilinear32's checks and maps; E_UNEXPECTED when begun already.
  HRESULT Begin(const BYTE* srcPixels, const ImageRecord* src, LONG sx, LONG sy, LONG sw,
                LONG sh, const ImageRecord* whole);
  // The rectangle's walk: its rows, and by the sign of its step whether walked row i lies
  // at memory row |height| - 1 - i rather than i; its destination row is null.
  const RectangleWalk& Walk() const { return m_setup.walk; }
  void Run(LONG first, LONG count, BYTE* out, ptrdiff_t step) const;

 private:
  StretchSetup m_setup;
  BilinearRowLoop* m_loop = nullptr;
};

// Nearest neighbour by truncation: each destination pixel is a copy of one source pixel.
// Checks and results as for StretchBilinear32.
HRESULT StretchNearest32(BYTE* dstPixels, const ImageRecord* dst, LONG dx, LONG dy, LONG dw,
                         LONG dh, const BYTE* srcPixels, const ImageRecord* src, LONG sx,
                         LONG sy, LONG sw, LONG sh);
