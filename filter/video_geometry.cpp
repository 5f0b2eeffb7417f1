/*
 * Picks the source rectangle and bitmap header out of a VIDEOINFOHEADER or VIDEOINFOHEADER2 block,
 * and writes both outputs or neither.
 */
#include "video_geometry.h"

#include <amvideo.h>
#include <dvdmedia.h>
#include <uuids.h>

#include <climits>
#include <cstdint>

namespace {

LONG Magnitude(LONG value) {
  // -INT32_MIN does not fit a LONG, so the nearest value stands in.
  if (value == INT32_MIN) return INT32_MAX;
  return value < 0 ? -value : value;
}

}  // namespace

HRESULT ReadVideoGeometry(const AM_MEDIA_TYPE* type, RECT* rcFrame, BITMAPINFOHEADER* bihFrame) {
  if (!type || !rcFrame || !bihFrame) return E_INVALIDARG;
  const RECT* source = nullptr;
  const BITMAPINFOHEADER* header = nullptr;
  // The length is checked before the cast so that no field is read past the block's end.
  if (type->formattype == FORMAT_VideoInfo && type->pbFormat &&
      type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const auto* format = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
    source = &format->rcSource;
    header = &format->bmiHeader;
  } else if (type->formattype == FORMAT_VideoInfo2 && type->pbFormat &&
             type->cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    const auto* format = reinterpret_cast<const VIDEOINFOHEADER2*>(type->pbFormat);
    source = &format->rcSource;
    header = &format->bmiHeader;
  }
  if (!header) return S_OK;

  *rcFrame = *source;
  // Top-down bitmaps have a negative biHeight: 1920 x -1080 gives (0, 0, 1920, 1080).
  if (IsRectEmpty(rcFrame)) SetRect(rcFrame, 0, 0, header->biWidth, Magnitude(header->biHeight));
  *bihFrame = *header;
  return S_OK;
}
