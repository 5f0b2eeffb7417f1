#include "blend_image.h"

HRESULT BlendImage(CImageUtility* /*utility*/, BYTE* frame, const BITMAPINFOHEADER* frameHeader,
                   LONG x, LONG y, LONG w, LONG h, const ImageRecord* overlay, LONG sx, LONG sy,
                   int level) {
  if (!overlay) return E_INVALIDARG;
  // Depths choose the kernel loosely; each kernel then insists on its exact pair, so a
  // 16-bit frame or an 8-bit overlay reaches a kernel only to be refused.
  const bool frame32 = frameHeader && frameHeader->biBitCount > 24;
  const bool overlay32 = overlay->info.bmiHeader.biBitCount > 24;
  if (!overlay32 && level != kFullAlphaLevel) return E_INVALIDARG;
  if (frame32) {
    return overlay32 ? BlendRgb32From32AtLevel(frame, frameHeader, x, y, w, h, overlay->bits,
                                               overlay, sx, sy, level)
                     : CopyRgb32From24(frame, frameHeader, x, y, w, h, overlay->bits, overlay,
                                       sx, sy);
  }
  return overlay32 ? BlendRgb24From32AtLevel(frame, frameHeader, x, y, w, h, overlay->bits,
                                             overlay, sx, sy, level)
                   : CopyRgb24From24(frame, frameHeader, x, y, w, h, overlay->bits, overlay, sx,
                                     sy);
}
