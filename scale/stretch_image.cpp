#include "stretch_image.h"

HRESULT StretchImage(CImageUtility* /*utility*/, ImageRecord* dst, LONG dx, LONG dy, LONG dw,
                     LONG dh, const ImageRecord* src, LONG sx, LONG sy, LONG sw, LONG sh,
                     LONG mode, DWORD /*reserved*/) {
  if (!src || !dst) return E_INVALIDARG;
  if (dw == sw && dh == sh) return CopyPixels32(dst->bits, dst, dx, dy, dw, dh, src->bits, src, sx, sy);
  switch (mode) {
    case STRETCH_NEAREST:
      return StretchNearest32(dst->bits, dst, dx, dy, dw, dh, src->bits, src, sx, sy, sw, sh);
    case STRETCH_BILINEAR:
      return StretchBilinear32(dst->bits, dst, dx, dy, dw, dh, src->bits, src, sx, sy, sw, sh);
    default:
      return E_INVALIDARG;
  }
}

HRESULT CopyImage(CImageUtility* /*utility*/, ImageRecord* dst, LONG dx, LONG dy, LONG w, LONG h,
                  const ImageRecord* src, LONG sx, LONG sy) {
  if (!src || !dst) return E_INVALIDARG;
  return CopyPixels32(dst->bits, dst, dx, dy, w, h, src->bits, src, sx, sy);
}
