// The planes YUY2, UYVY and 4:2:0 frames are blended from, made straight from the picture
// a band of overlay rows at a time: the 32-bit overlay at the frame's size, which RGB frames
// blend from, is never made for them.
#pragma once

#include <windows.h>

#include "image/image_record.h"

struct OverlayPlanes {
  BYTE* packed = nullptr;  // YUY2 order, 2 * width bytes a row; made for YUY2 and UYVY frames
  BYTE* alpha = nullptr;   // one byte a pixel; made for both families
  BYTE* yuv420 = nullptr;  // the 4:2:0 luma and block planes (Yuv420PlaneRows' layout)
  // The size every plane present was made for; 0 x 0 when none is.
  LONG width = 0;
  LONG height = 0;
};

// Releases every plane (delete[]) and clears the size.
void ReleaseOverlayPlanes(OverlayPlanes* planes);

// Overlay rows made at a time: an even count, so no 4:2:0 block straddles two bands.
constexpr LONG kOverlayBandRows = 32;

// Makes the planes of a width x height overlay: the whole of `picture` scaled to that size
// as StretchImage (STRETCH_BILINEAR) scales it into a top-down 32-bit image, then converted
// as Yuy2PlaneRows and (yuv420) Yuv420PlaneRows convert that image's rows.
// yuv420 makes the alpha and 4:2:0 planes, otherwise the packed and alpha planes; planes
// of this very size are written over in place (a new picture at the same frame size then
// touches no fresh plane memory; only the band buffers, kOverlayBandRows rows each, are
// made again). Planes of another size, and a plane the family does not read, leave
// `planes` at once and are released beside the bands that make the new ones, so both are
// held meanwhile (where the new ones cannot be made beside them, they are made again
// once the old ones are released).
// The rows are built in up to `bands` bands side by side (RunRowBands), each with band
// buffers of its own; 0 takes OverlayBandCount's. Every band count gives the same bytes.
// S_OK; E_OUTOFMEMORY when a plane or a band buffer cannot be made (every plane then
// released); S_FALSE when the picture cannot be scaled (StretchImage would fail: the planes
// then keep their memory and size but not an overlay); E_POINTER for a null argument.
HRESULT BuildOverlayPlanes(const ImageRecord* picture, LONG width, LONG height, bool yuv420,
                           OverlayPlanes* planes, int bands = 0);
