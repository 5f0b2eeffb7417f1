#include "blend_image.h"

namespace {

typedef HRESULT (*RgbKernel)(BYTE* frame, const BITMAPINFOHEADER* frameHeader, LONG x, LONG y,
                             LONG w, LONG h, const BYTE* overlayBits, const ImageRecord* overlay,
                             LONG sx, LONG sy, int level);

// A copied 24-bit overlay has no alphas to scale.
template <HRESULT (*copy)(BYTE*, const BITMAPINFOHEADER*, LONG, LONG, LONG, LONG, const BYTE*,
                          const ImageRecord*, LONG, LONG)>
HRESULT CopyAtFullLevel(BYTE* frame, const BITMAPINFOHEADER* frameHeader, LONG x, LONG y, LONG w,
                        LONG h, const BYTE* overlayBits, const ImageRecord* overlay, LONG sx,
                        LONG sy, int level) {
  if (level != kFullAlphaLevel) return E_INVALIDARG;
  return copy(frame, frameHeader, x, y, w, h, overlayBits, overlay, sx, sy);
}

// [frame more than 24 bits][overlay more than 24 bits].
const RgbKernel kKernels[2][2] = {
    {CopyAtFullLevel<CopyRgb24From24>, BlendRgb24From32AtLevel},
    {CopyAtFullLevel<CopyRgb32From24>, BlendRgb32From32AtLevel},
};

}  // namespace

HRESULT BlendImage(CImageUtility* /*utility*/, BYTE* frame, const BITMAPINFOHEADER* frameHeader,
                   LONG x, LONG y, LONG w, LONG h, const ImageRecord* overlay, LONG sx, LONG sy,
                   int level) {
  if (!overlay) return E_INVALIDARG;
  // Depths choose the kernel loosely; each kernel then insists on its exact pair, so a
  // 16-bit frame or an 8-bit overlay reaches a kernel only to be refused.
  const bool frame32 = frameHeader && frameHeader->biBitCount > 24;
  const bool overlay32 = overlay->info.bmiHeader.biBitCount > 24;
  return kKernels[frame32][overlay32](frame, frameHeader, x, y, w, h, overlay->bits, overlay, sx,
                                      sy, level);
}
