// Rectangle operations between 32-bit image records: scaling one rectangle into another,
// and copying a rectangle of equal size.
#pragma once

#include <windows.h>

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
