// Fuzzes what a peer's media type and a host's regions can do to the format code: types
// built from the real identifiers and junk, a format block exactly cbFormat bytes long in
// its own heap block (or none at all, whatever cbFormat claims), and regions mapped
// between any sizes. AddressSanitizer reports a byte read outside the block; the checks
// below abort on a result that breaks the functions' contracts.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <amvideo.h>
#include <dvdmedia.h>
#include <uuids.h>

#include "media_types.h"
#include "region_list.h"
#include "support/fuzz_input.h"
#include "video_geometry.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const GUID kMajors[] = {MEDIATYPE_Video, MEDIATYPE_Audio};
const GUID kSubtypes[] = {MEDIASUBTYPE_ARGB32, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24,
                          MEDIASUBTYPE_YUY2,   MEDIASUBTYPE_RGB565, MEDIASUBTYPE_UYVY,
                          MEDIASUBTYPE_NV12,   MEDIASUBTYPE_YV12,   MEDIASUBTYPE_IYUV,
                          KV_MEDIASUBTYPE_I420, MEDIASUBTYPE_YVYU};
const GUID kFormats[] = {FORMAT_VideoInfo, FORMAT_VideoInfo2, FORMAT_None, FORMAT_MPEG2Video};
const GUID kDrawn[] = {MEDIASUBTYPE_ARGB32, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24,
                       MEDIASUBTYPE_YUY2,   MEDIASUBTYPE_NV12,  MEDIASUBTYPE_YV12,
                       MEDIASUBTYPE_IYUV,   KV_MEDIASUBTYPE_I420, MEDIASUBTYPE_UYVY};

template <size_t N>
GUID PickGuid(FuzzInput& in, const GUID (&known)[N]) {
  const uint32_t pick = in.Take(1);
  if (pick < 240) return known[pick % N];
  // Junk, or a known identifier with one byte changed.
  GUID guid = known[pick % N];
  if (pick < 248) {
    reinterpret_cast<uint8_t*>(&guid)[in.Take(1) % sizeof(GUID)] ^= 1 + in.Take(1) % 255;
  } else {
    for (size_t i = 0; i < sizeof(GUID); ++i) reinterpret_cast<uint8_t*>(&guid)[i] = in.Take(1);
  }
  return guid;
}

// A media type whose block, when there is one, is exactly cbFormat bytes.
struct FuzzType {
  AM_MEDIA_TYPE type = {};
  std::unique_ptr<BYTE[]> block;

  explicit FuzzType(FuzzInput& in) {
    type.majortype = PickGuid(in, kMajors);
    type.subtype = PickGuid(in, kSubtypes);
    type.formattype = PickGuid(in, kFormats);
    const uint32_t mode = in.Take(1);
    // Around the two structures' sizes, where a length check is off by one or not.
    const ULONG sizes[] = {sizeof(VIDEOINFOHEADER), sizeof(VIDEOINFOHEADER2)};
    ULONG size = sizes[mode & 1] + static_cast<int8_t>(in.Take(1)) % 16;
    if (mode >= 224) size = in.Take(1);
    if (mode >= 240) {
      // No block, whatever the length says.
      type.cbFormat = mode >= 248 ? in.Take(4) : size;
      return;
    }
    block.reset(new BYTE[size]);
    for (ULONG i = 0; i < size; ++i) block[i] = static_cast<BYTE>(in.Take(1));
    // Interlacing is one bit of one field: leave it clear half the time.
    if (size >= sizeof(VIDEOINFOHEADER2) && (in.Take(1) & 1)) {
      reinterpret_cast<VIDEOINFOHEADER2*>(block.get())->dwInterlaceFlags &=
          ~static_cast<DWORD>(AMINTERLACE_IsInterlaced);
    }
    // Now and then a fully filled-in, plausible type in the accepted formats.
    if (in.Take(1) < 32) {
      type.majortype = MEDIATYPE_Video;
      type.subtype = kDrawn[in.Take(1) % (sizeof(kDrawn) / sizeof(kDrawn[0]))];
      type.formattype = size >= sizeof(VIDEOINFOHEADER2) && (in.Take(1) & 1) ? FORMAT_VideoInfo2
                                                                            : FORMAT_VideoInfo;
    }
    type.cbFormat = size;
    type.pbFormat = block.get();
  }
};

bool IsDrawnSubtype(const GUID& subtype) {
  for (const GUID& drawn : kDrawn)
    if (subtype == drawn) return true;
  return false;
}

// How many bytes of block the format type names, 0 for a format with no video block.
size_t StructureSize(const AM_MEDIA_TYPE& type) {
  if (type.formattype == FORMAT_VideoInfo) return sizeof(VIDEOINFOHEADER);
  if (type.formattype == FORMAT_VideoInfo2) return sizeof(VIDEOINFOHEADER2);
  return 0;
}

bool Readable(const AM_MEDIA_TYPE& type) {
  const size_t need = StructureSize(type);
  return need != 0 && type.pbFormat != nullptr && type.cbFormat >= need;
}

void CheckType(const AM_MEDIA_TYPE& type) {
  const HRESULT hr = CheckVideoType(&type);
  Check(hr == S_OK || hr == VFW_E_TYPE_NOT_ACCEPTED);
  bool acceptable = type.majortype == MEDIATYPE_Video && IsDrawnSubtype(type.subtype) &&
                    Readable(type);
  if (acceptable && type.formattype == FORMAT_VideoInfo2) {
    DWORD flags;
    std::memcpy(&flags, type.pbFormat + offsetof(VIDEOINFOHEADER2, dwInterlaceFlags),
                sizeof(flags));
    acceptable = (flags & AMINTERLACE_IsInterlaced) == 0;
  }
  Check((hr == S_OK) == acceptable);
  const FrameFamily family = FrameFamilyOf(&type);
  const FrameFormat format = FrameFormatOf(&type);
  const bool packed = type.subtype == MEDIASUBTYPE_YUY2 || type.subtype == MEDIASUBTYPE_UYVY;
  Check((family == FRAME_FAMILY_YUY2) == packed);
  Check((family != FRAME_FAMILY_NONE) == IsDrawnSubtype(type.subtype));
  Check((format != FRAME_FORMAT_NONE) == (family != FRAME_FAMILY_NONE));
}

void CheckGeometry(FuzzInput& in, const AM_MEDIA_TYPE& type) {
  RECT frame;
  BITMAPINFOHEADER header;
  // Whatever was there before, so "unchanged" means something.
  for (size_t i = 0; i < sizeof(frame); ++i) reinterpret_cast<BYTE*>(&frame)[i] = in.Take(1);
  for (size_t i = 0; i < sizeof(header); ++i) reinterpret_cast<BYTE*>(&header)[i] = in.Take(1);
  const RECT frameBefore = frame;
  const BITMAPINFOHEADER headerBefore = header;

  Check(ReadVideoGeometry(&type, &frame, &header) == S_OK);
  Check(ReadVideoGeometry(&type, nullptr, &header) == E_INVALIDARG);
  Check(ReadVideoGeometry(&type, &frame, nullptr) == E_INVALIDARG);
  // An accepted type always has a block to read from.
  if (CheckVideoType(&type) == S_OK) Check(Readable(type));

  if (!Readable(type)) {
    Check(std::memcmp(&frame, &frameBefore, sizeof(frame)) == 0);
    Check(std::memcmp(&header, &headerBefore, sizeof(header)) == 0);
    return;
  }
  const size_t headerAt = type.formattype == FORMAT_VideoInfo
                              ? offsetof(VIDEOINFOHEADER, bmiHeader)
                              : offsetof(VIDEOINFOHEADER2, bmiHeader);
  Check(std::memcmp(&header, type.pbFormat + headerAt, sizeof(header)) == 0);
  RECT source;
  std::memcpy(&source, type.pbFormat, sizeof(source));  // rcSource leads both structures
  if (source.right > source.left && source.bottom > source.top) {
    Check(std::memcmp(&frame, &source, sizeof(frame)) == 0);
  } else {
    const int64_t rows = header.biHeight < 0 ? -static_cast<int64_t>(header.biHeight)
                                             : header.biHeight;
    Check(frame.left == 0 && frame.top == 0 && frame.right == header.biWidth);
    Check(frame.bottom == (rows > INT32_MAX ? INT32_MAX : rows));
  }
  const LONG fw = FrameWidth(frame);
  const LONG fh = FrameHeight(frame);
  Check(fw >= 0 && fh >= 0);
  if (fw > 0) Check(static_cast<int64_t>(frame.left) + fw == frame.right);
  if (fh > 0) Check(static_cast<int64_t>(frame.top) + fh == frame.bottom);
}

// mapped is coordinate * to / from truncated toward zero, unless it had to be clamped.
void CheckEdge(LONG coordinate, LONG mapped, LONG to, LONG from) {
  const int64_t product = static_cast<int64_t>(coordinate) * to;
  if (mapped == INT32_MAX && product / from >= INT32_MAX) return;
  if (mapped == INT32_MIN && product / from <= INT32_MIN) return;
  const int64_t remainder = product - static_cast<int64_t>(mapped) * from;
  Check(remainder > -from && remainder < from);
  Check(remainder == 0 || (remainder > 0) == (product > 0));
}

RECT FuzzRect(FuzzInput& in) {
  RECT rc;
  rc.left = in.Coordinate();
  rc.top = in.Coordinate();
  rc.right = in.Coordinate();
  rc.bottom = in.Coordinate();
  return rc;
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void CheckRegions(FuzzInput& in) {
  const RECT source = FuzzRect(in);
  LONG pw = in.Coordinate(), ph = in.Coordinate();
  LONG fw = in.Coordinate(), fh = in.Coordinate();
  const bool same = in.Take(1) & 1;
  if (same) fw = pw, fh = ph;

  const RECT mapped = MapRegion(source, fw, fh, pw, ph);
  if (pw < 1 || ph < 1) {
    Check(SameRect(mapped, RECT{0, 0, 0, 0}));
  } else if (same) {
    Check(SameRect(mapped, source));
  } else {
    CheckEdge(source.left, mapped.left, fw, pw);
    CheckEdge(source.right, mapped.right, fw, pw);
    CheckEdge(source.top, mapped.top, fh, ph);
    CheckEdge(source.bottom, mapped.bottom, fh, ph);
    // A non-negative scale keeps the edges in their order.
    if (fw >= 0 && source.left <= source.right) Check(mapped.left <= mapped.right);
    if (fh >= 0 && source.top <= source.bottom) Check(mapped.top <= mapped.bottom);
  }

  // The list: one for one, in order, from the frame rectangle's size alone.
  RegionList sources(in.Take(1) % 8);
  for (RECT& rc : sources) rc = FuzzRect(in);
  RECT frame = FuzzRect(in);
  if (in.Take(1) & 1) {
    // A frame exactly the picture's size, somewhere: every region maps to itself.
    pw = 1 + static_cast<LONG>(in.Take(2));
    ph = 1 + static_cast<LONG>(in.Take(2));
    const int64_t right = static_cast<int64_t>(frame.left) + pw;
    const int64_t bottom = static_cast<int64_t>(frame.top) + ph;
    if (right > INT32_MAX || bottom > INT32_MAX) return;
    frame.right = static_cast<LONG>(right);
    frame.bottom = static_cast<LONG>(bottom);
  }
  RegionList frameRegions(in.Take(1) % 8, RECT{7, 7, 7, 7});
  Check(MapRegions(sources, frame, pw, ph, &frameRegions) == S_OK);
  Check(frameRegions.size() == sources.size());
  const LONG frameW = FrameWidth(frame), frameH = FrameHeight(frame);
  for (size_t i = 0; i < sources.size(); ++i) {
    Check(SameRect(frameRegions[i], MapRegion(sources[i], frameW, frameH, pw, ph)));
    if (pw >= 1 && ph >= 1 && frameW == pw && frameH == ph)
      Check(SameRect(frameRegions[i], sources[i]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const FuzzType input(in);
  const FuzzType output(in);

  CheckType(input.type);
  CheckType(output.type);
  Check(CheckVideoType(nullptr) == VFW_E_TYPE_NOT_ACCEPTED);
  Check(FrameFamilyOf(nullptr) == FRAME_FAMILY_NONE);

  const HRESULT transform = CheckVideoTransform(&input.type, &output.type);
  const bool fits = CheckVideoType(&output.type) == S_OK && input.type.subtype == output.type.subtype;
  Check(transform == (fits ? S_OK : E_INVALIDARG));
  Check(CheckVideoTransform(nullptr, &output.type) == E_INVALIDARG);
  Check(CheckVideoTransform(&input.type, nullptr) == E_INVALIDARG);

  CheckGeometry(in, input.type);
  CheckGeometry(in, output.type);
  Check(ReadVideoGeometry(nullptr, nullptr, nullptr) == E_INVALIDARG);

  CheckRegions(in);
  return 0;
}
