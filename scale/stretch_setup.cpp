#include "stretch_setup.h"

StretchSetup::~StretchSetup() {
  FreeScaleMap(horizontal);
  FreeScaleMap(vertical);
}

HRESULT StretchSetup::Begin(BYTE* dstPixels, const ImageRecord* dst, LONG dx, LONG dy, LONG dw,
                            LONG dh, const BYTE* srcPixels, const ImageRecord* src, LONG sx,
                            LONG sy, LONG sw, LONG sh) {
  HRESULT hr = CheckRectangles(dstPixels, dst, dx, dy, dw, dh, srcPixels, src, sx, sy, sw, sh);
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
