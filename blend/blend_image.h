// Drawing a rectangle of a picture (an image record) into a rectangle of a raw RGB frame:
// 32-bit pictures are blended by their straight alpha, 24-bit ones copied.
#pragma once

#include <windows.h>

#include "alpha_level.h"
#include "image/image_utility.h"

// Picks the kernel by the two bit counts (24 or less, more than 24) and runs it with the
// overlay's pixels. S_OK also when nothing lies inside the frame; E_INVALIDARG, with
// nothing written, for a null overlay or whatever the kernel refuses. The utility is not
// used: it names the operation's owner for the filter. level scales a 32-bit overlay's
// alphas (alpha_level.h); a 24-bit overlay, copied, is refused below the full level.
HRESULT BlendImage(CImageUtility* utility, BYTE* frame, const BITMAPINFOHEADER* frameHeader,
                   LONG x, LONG y, LONG w, LONG h, const ImageRecord* overlay, LONG sx, LONG sy,
                   int level = kFullAlphaLevel);

// The kernels. Each requires its exact pair of bit counts (frame from overlay). The overlay
// rectangle sx, sy, w, h must lie inside the overlay (tested unclipped, else E_INVALIDARG);
// the frame rectangle x, y, w, h is cut to the frame on every side. Overlay row sy + k goes
// to frame row y + k, both counted from the top when the overlay is bottom-up and from the
// bottom when it is top-down, whatever the frame's own order. A negative w or h draws
// nothing. Row lengths come from biWidth and biBitCount only (24-bit rows padded to 4).
HRESULT CopyRgb24From24(BYTE* frame, const BITMAPINFOHEADER* frameHeader, LONG x, LONG y,
                        LONG w, LONG h, const BYTE* overlayBits, const ImageRecord* overlay,
                        LONG sx, LONG sy);
HRESULT BlendRgb24From32(BYTE* frame, const BITMAPINFOHEADER* frameHeader, LONG x, LONG y,
                         LONG w, LONG h, const BYTE* overlayBits, const ImageRecord* overlay,
                         LONG sx, LONG sy);
// Frame alpha bytes inside the rectangle become 255.
HRESULT CopyRgb32From24(BYTE* frame, const BITMAPINFOHEADER* frameHeader, LONG x, LONG y,
                        LONG w, LONG h, const BYTE* overlayBits, const ImageRecord* overlay,
                        LONG sx, LONG sy);
// Frame alpha bytes inside the rectangle become 255, also under a transparent overlay.
HRESULT BlendRgb32From32(BYTE* frame, const BITMAPINFOHEADER* frameHeader, LONG x, LONG y,
                         LONG w, LONG h, const BYTE* overlayBits, const ImageRecord* overlay,
                         LONG sx, LONG sy);
// The two blends on the overlay's alphas scaled by level (0..255, else E_INVALIDARG); the
// full level runs the kernels above.
HRESULT BlendRgb24From32AtLevel(BYTE* frame, const BITMAPINFOHEADER* frameHeader, LONG x,
                                LONG y, LONG w, LONG h, const BYTE* overlayBits,
                                const ImageRecord* overlay, LONG sx, LONG sy, int level);
HRESULT BlendRgb32From32AtLevel(BYTE* frame, const BITMAPINFOHEADER* frameHeader, LONG x,
                                LONG y, LONG w, LONG h, const BYTE* overlayBits,
                                const ImageRecord* overlay, LONG sx, LONG sy, int level);
