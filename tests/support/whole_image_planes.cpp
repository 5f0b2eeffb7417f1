#include "whole_image_planes.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "blend/yuv420_overlay.h"
#include "blend/yuy2_convert.h"
#include "blend/yuy2_overlay.h"

HRESULT BuildYuy2Planes(CImageUtility* utility, const ImageRecord* overlay,
                        BYTE** packedOverlay, BYTE** alphaPlane, LONG* planeWidth,
                        LONG* planeHeight) {
  if (!utility || !packedOverlay || !alphaPlane) return E_POINTER;
  const LONG oldWidth = planeWidth ? *planeWidth : 0;
  const LONG oldHeight = planeHeight ? *planeHeight : 0;
  if (planeWidth) *planeWidth = 0;
  if (planeHeight) *planeHeight = 0;

  BITMAP bm = {};
  const HBITMAP bitmap = utility->GetImageBitmap(overlay);
  const bool section =
      bitmap && GetObject(bitmap, sizeof(bm), &bm) >= static_cast<int>(sizeof(bm));
  const LONG width = bm.bmWidth;
  const int64_t rows = AbsRows(bm.bmHeight);
  size_t packedBytes = 0, alphaBytes = 0;
  const bool usable = section && bm.bmBits && bm.bmBitsPixel == 32 && width > 0 && rows > 0 &&
                      rows <= INT32_MAX && bm.bmWidthBytes >= 4 * static_cast<int64_t>(width);
  const LONG height = usable ? static_cast<LONG>(rows) : 0;
  const bool fits = usable && Yuy2PlaneBytes(width, height, &packedBytes, &alphaBytes);
  // Planes of this very size are written over: a new picture at the frame size it
  // replaces then costs no fresh memory, whose first touch is the slow part of a build.
  // Every other plane goes first, whatever follows: one left over from another overlay
  // size would be read with this overlay's width and height.
  const bool reuse = fits && *packedOverlay && *alphaPlane && oldWidth == width &&
                     oldHeight == height;
  if (!reuse) {
    ReleasePlane(packedOverlay);
    ReleasePlane(alphaPlane);
  }
  if (!usable) return E_INVALIDARG;
  if (!fits) return E_OUTOFMEMORY;

  const auto* bits = static_cast<const BYTE*>(bm.bmBits);
  const size_t sourceStride = static_cast<size_t>(bm.bmWidthBytes);
  const size_t packedStride = 2 * static_cast<size_t>(width);
  if (!reuse) {
    *packedOverlay = new (std::nothrow) BYTE[packedBytes];
    if (!*packedOverlay) return E_OUTOFMEMORY;
    *alphaPlane = new (std::nothrow) BYTE[alphaBytes];
  }
  if (!*alphaPlane) {
    // The packed overlay alone, as if its plane had been made first.
    ConvertToYuy2(*packedOverlay, bits, width, height, static_cast<LONG>(packedStride),
                  bm.bmWidthBytes);
    if (width & 1) {
      for (size_t r = 0; r < static_cast<size_t>(height); ++r)
        std::memset(*packedOverlay + r * packedStride + packedStride - 2, 0, 2);
    }
    return E_OUTOFMEMORY;
  }
  Yuy2PlaneRows(bits, sourceStride, width, height, *packedOverlay, *alphaPlane);
  if (planeWidth) *planeWidth = width;
  if (planeHeight) *planeHeight = height;
  return S_OK;
}

HRESULT BuildYuv420Planes(const BYTE* overlay, LONG overlayStride, LONG width, LONG height,
                          const BYTE* packedOverlay, BYTE** planes) {
  if (!planes) return E_POINTER;
  // The old planes go first: none may be read with another overlay's size.
  ReleasePlane(planes);
  if (!overlay || !packedOverlay || width <= 0 || height <= 0 ||
      overlayStride < 4 * static_cast<int64_t>(width))
    return E_INVALIDARG;
  size_t bytes = 0;
  if (!Yuv420PlaneBytes(width, height, &bytes)) return E_OUTOFMEMORY;
  BYTE* out = new (std::nothrow) BYTE[bytes];
  if (!out) return E_OUTOFMEMORY;

  Yuv420PlaneRows(overlay, static_cast<size_t>(overlayStride), packedOverlay, width, height, 0,
                  height, out);
  *planes = out;
  return S_OK;
}
