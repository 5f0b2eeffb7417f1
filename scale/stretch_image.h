// Rectangle operations between 32-bit image records: scaling one rectangle into another,
// and copying a rectangle of equal size.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>

#include "image/image_record.h"
#include "image/image_utility.h"
#include "scale/scale_kernels.h"

#define STRETCH_NEAREST 0
#define STRETCH_BILINEAR 1

// Scales (sx, sy, sw, sh) of src into (dx, dy, dw, dh) of dst. Equal sizes (signs
// included) copy, whatever the mode; otherwise mode picks the kernel and any other mode
// is E_INVALIDARG. utility and reserved are not used.
HRESULT StretchImage(CImageUtility* utility, ImageRecord* dst, LONG dx, LONG dy, LONG dw,
                     LONG dh, const ImageRecord* src, LONG sx, LONG sy, LONG sw, LONG sh,
                     LONG mode, DWORD reserved);

// Copies w x h pixels from (sx, sy) of src to (dx, dy) of dst. utility is not used.
HRESULT CopyImage(CImageUtility* utility, ImageRecord* dst, LONG dx, LONG dy, LONG w, LONG h,
                  const ImageRecord* src, LONG sx, LONG sy);

// StretchImage (STRETCH_BILINEAR) of the whole of src into the whole of dst, the rows in up
// to `bands` bands side by side (RunRowBands); 0 takes OverlayBandCount's. The same bytes
// and results as StretchImage at every band count. beside, when given, runs once, as a job
// of its own beside the bands (RunRowBandsBeside), or before a failure is returned.
HRESULT StretchWholeImage(ImageRecord* dst, const ImageRecord* src, int bands = 0,
                          const std::function<void()>& beside = nullptr);

// StretchImage from (sx, sy, sw, sh) of src into the whole of an image that the caller makes
// a band of memory rows at a time and never holds whole: `whole` gives that image's width,
// height and orientation (its pixels are never addressed and may be null). Every band holds
// the bytes StretchImage writes into those memory rows of a whole image of that geometry.
class StretchImageBands {
 public:
  // The checks and results of StretchImage for the rectangle (0, 0, width, |height|) of
  // `whole` in STRETCH_BILINEAR, the only mode the bands have, once for all bands.
  // E_UNEXPECTED when begun already.
  HRESULT Begin(const ImageRecord* src, LONG sx, LONG sy, LONG sw, LONG sh,
                const ImageRecord* whole);
  // Memory rows [first, first + count) of the image, memory row first at out and each next
  // one `stride` bytes on. E_INVALIDARG for rows outside the image or without a Begin.
  HRESULT Band(LONG first, LONG count, BYTE* out, ptrdiff_t stride) const;

 private:
  BilinearBands m_bilinear;
  bool m_begun = false;
  bool m_copy = false;  // equal sizes copy, as in StretchImage
  RectangleWalk m_walk = {};
};
