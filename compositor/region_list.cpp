#include "region_list.h"

#include <cstdint>
#include <new>

namespace {

LONG Span(LONG from, LONG to) {
  const int64_t span = static_cast<int64_t>(to) - from;
  return span > 0 && span <= INT32_MAX ? static_cast<LONG>(span) : 0;
}

LONG Scale(LONG coordinate, LONG to, LONG from) {
  const int64_t scaled = static_cast<int64_t>(coordinate) * to / from;
  if (scaled > INT32_MAX) return INT32_MAX;
  if (scaled < INT32_MIN) return INT32_MIN;
  return static_cast<LONG>(scaled);
}

}  // namespace

LONG FrameWidth(const RECT& rcFrame) { return Span(rcFrame.left, rcFrame.right); }
LONG FrameHeight(const RECT& rcFrame) { return Span(rcFrame.top, rcFrame.bottom); }

RECT FullPictureRegion(const BITMAPINFOHEADER& picture) {
  const LONG h = picture.biHeight;
  RECT region = {0, 0, picture.biWidth, h == INT32_MIN ? INT32_MAX : (h < 0 ? -h : h)};
  return region;
}

RECT MapRegion(const RECT& source, LONG fw, LONG fh, LONG pw, LONG ph) {
  RECT mapped = {0, 0, 0, 0};
  if (pw < 1 || ph < 1) return mapped;
  mapped.left = Scale(source.left, fw, pw);
  mapped.top = Scale(source.top, fh, ph);
  mapped.right = Scale(source.right, fw, pw);
  mapped.bottom = Scale(source.bottom, fh, ph);
  return mapped;
}

HRESULT MapRegions(const RegionList& sourceRegions, const RECT& rcFrame, LONG pw, LONG ph,
                   RegionList* frameRegions) {
  frameRegions->clear();
  try {
    frameRegions->reserve(sourceRegions.size());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  const LONG fw = FrameWidth(rcFrame);
  const LONG fh = FrameHeight(rcFrame);
  for (const RECT& source : sourceRegions) frameRegions->push_back(MapRegion(source, fw, fh, pw, ph));
  return S_OK;
}
