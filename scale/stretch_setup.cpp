#include "stretch_setup.h"

#include <cstdint>

StretchSetup::~StretchSetup() {
  FreeScaleMap(horizontal);
  FreeScaleMap(vertical);
}

HRESULT StretchSetup::BeginWhole(const BYTE* srcPixels, const ImageRecord* src, LONG sx, LONG sy,
                                 LONG sw, LONG sh, const ImageRecord* whole) {
  if (!whole) return E_INVALIDARG;
  const int64_t rows = AbsRows(whole->info.bmiHeader.biHeight);
  if (rows > INT32_MAX) return E_INVALIDARG;
  return Make(nullptr, whole, 0, 0, whole->info.bmiHeader.biWidth, static_cast<LONG>(rows),
              srcPixels, src, sx, sy, sw, sh);
}

HRESULT StretchSetup::Begin(BYTE* dstPixels, const ImageRecord* dst, LONG dx, LONG dy, LONG dw,
                            LONG dh, const BYTE* srcPixels, const ImageRecord* src, LONG sx,
                            LONG sy, LONG sw, LONG sh) {
  // Only the whole-image setup goes without destination pixels.
  if (!dstPixels) return E_INVALIDARG;
  return Make(dstPixels, dst, dx, dy, dw, dh, srcPixels, src, sx, sy, sw, sh);
}

HRESULT StretchSetup::Make(BYTE* dstPixels, const ImageRecord* dst, LONG dx, LONG dy, LONG dw,
                            LONG dh, const BYTE* srcPixels, const ImageRecord* src, LONG sx,
                            LONG sy, LONG sw, LONG sh) {
  // A second setup would lose the maps of the first.
  if (horizontal || vertical) return E_UNEXPECTED;
  // The destination pointer is checked by Begin; the whole-image setup has none.
  HRESULT hr =
      CheckRectanglesWithoutPixels(dst, dx, dy, dw, dh, srcPixels, src, sx, sy, sw, sh);
  if (FAILED(hr)) return hr;
  // An empty source has no pixel to sample; writing nothing would leave the caller's
  // rectangle silently unfilled.
  if (dw != 0 && dh != 0 && (sw == 0 || sh == 0)) return E_INVALIDARG;

  ScaleMap* h = CreateScaleMap(sw, dw);
  if (!h) return E_OUTOFMEMORY;
  ScaleMap* v = CreateScaleMap(sh, dh);
  if (!v) {
    FreeScaleMap(h);
    return E_OUTOFMEMORY;
  }
  horizontal = h;
  vertical = v;
  walk = WalkRectangles(dstPixels, dst, dx, dy, dw, dh, srcPixels, src, sx, sy, sh);
  srcWidth = sw;
  srcHeight = sh;
  return S_OK;
}
