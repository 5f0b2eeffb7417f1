// The whole-image builders of the YUV overlay planes: the reference that the banded
// build (blend/overlay_planes.h) is checked and timed against. Tests and benchmarks only;
// the product makes its planes a band of rows at a time.
#pragma once

#include <windows.h>

#include "image/image_utility.h"

// Makes the planes for a 32-bit overlay record, reading its geometry through
// GetImageBitmap and GDI's GetObject, in one pass over its pixels. Replaces *packedOverlay
// and *alphaPlane: the old buffers are released with delete[], the new ones made with
// new (std::nothrow) BYTE[]. *planeWidth x *planeHeight (where given) is the size the
// planes handed in were made for; planes of the overlay's own size are written over in
// place instead. On return they hold the size of the planes made, or 0 when a plane is
// missing. Packed row r (from the first memory row) lies at r * 2W, alpha row r at r * W.
// S_OK; E_OUTOFMEMORY when a plane cannot be made (the planes then absent, or the packed
// overlay made and the alpha plane absent); E_INVALIDARG when the overlay is not a 32-bit
// section (both planes then absent, so none made for another size outlives it);
// E_POINTER for a missing utility or output pointer (nothing changed).
// For an odd width the last pixel of a packed row has no partner: its two bytes are 0.
HRESULT BuildYuy2Planes(CImageUtility* utility, const ImageRecord* overlay,
                        BYTE** packedOverlay, BYTE** alphaPlane, LONG* planeWidth = nullptr,
                        LONG* planeHeight = nullptr);

// Makes the 4:2:0 planes of an overlay, in one buffer: the luma plane (width x height, the
// packed overlay's Y bytes), then the U, V and weight planes of width / 2 by
// (height + 1) / 2 blocks. overlay: the top-down 32-bit overlay (B, G, R, A), rows
// overlayStride bytes apart; packedOverlay: its YUY2 conversion (rows of 2 * width bytes).
// Replaces *planes (delete[] of the old, new (std::nothrow) BYTE[] of the new). S_OK,
// E_OUTOFMEMORY or E_INVALIDARG (the planes then absent), E_POINTER (nothing changed).
HRESULT BuildYuv420Planes(const BYTE* overlay, LONG overlayStride, LONG width, LONG height,
                          const BYTE* packedOverlay, BYTE** planes);
