/*
 * Turns a VideoLayout into a complete CMediaType. The subtype picks the bit depth, and FrameBytes
 * turns depth and size into one byte count, which MakeVideoType writes to both the sample size and
 * biSizeImage so the two agree.
 */
#include "video_types.h"

#include <cstring>

#include <dvdmedia.h>

namespace {

// These subtypes need BI_RGB in the header, as their first field is no FOURCC.
bool IsRgb(const GUID& subtype) {
  return IsEqualGUID(subtype, MEDIASUBTYPE_RGB24) || IsEqualGUID(subtype, MEDIASUBTYPE_RGB32) ||
         IsEqualGUID(subtype, MEDIASUBTYPE_ARGB32);
}

}  // namespace

// Past the FOURCC, the fields are the fixed tail that FOURCC subtypes share.
const GUID MEDIASUBTYPE_I420_FOURCC = {
    MAKEFOURCC('I', '4', '2', '0'), 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

bool IsPlanar420(const GUID& subtype) {
  return IsEqualGUID(subtype, MEDIASUBTYPE_NV12) || IsEqualGUID(subtype, MEDIASUBTYPE_YV12) ||
         IsEqualGUID(subtype, MEDIASUBTYPE_IYUV) || IsEqualGUID(subtype, MEDIASUBTYPE_I420_FOURCC);
}

WORD BitsPerPixel(const GUID& subtype) {
  if (IsEqualGUID(subtype, MEDIASUBTYPE_RGB24)) return 24;
  if (IsEqualGUID(subtype, MEDIASUBTYPE_RGB32) || IsEqualGUID(subtype, MEDIASUBTYPE_ARGB32))
    return 32;
  if (IsEqualGUID(subtype, MEDIASUBTYPE_YUY2) || IsEqualGUID(subtype, MEDIASUBTYPE_UYVY))
    return 16;
  // Eight bits of luma plus two chroma planes at quarter resolution: 8 + 2 + 2 = 12.
  if (IsPlanar420(subtype)) return 12;
  return 0;
}

LONG FrameBytes(const VideoLayout& layout) {
  // Planar rows are biWidth bytes, the chroma planes half as much again in all.
  if (IsPlanar420(*layout.subtype)) return layout.width * layout.height * 3 / 2;
  // RGB24 at width 5 gives 15 bytes, padded to 16. A subtype of unknown depth gives stride 0 and
  // so a frame of 0 bytes.
  const LONG stride = (layout.width * BitsPerPixel(*layout.subtype) / 8 + 3) & ~3;
  return stride * layout.height;
}

CMediaType MakeVideoType(const VideoLayout& layout) {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(layout.subtype);
  mt.SetSampleSize(static_cast<ULONG>(FrameBytes(layout)));
  mt.SetTemporalCompression(FALSE);

  BITMAPINFOHEADER bih = {};
  bih.biSize = sizeof(BITMAPINFOHEADER);
  bih.biWidth = layout.width;
  // The sign lives in the header alone; FrameBytes takes the positive height, so sizes stay
  // positive for top-down layouts.
  bih.biHeight = layout.topDown ? -layout.height : layout.height;
  bih.biPlanes = 1;
  bih.biBitCount = BitsPerPixel(*layout.subtype);
  // A FOURCC subtype carries its FOURCC in its first field.
  bih.biCompression = IsRgb(*layout.subtype) ? BI_RGB : layout.subtype->Data1;
  bih.biSizeImage = static_cast<DWORD>(FrameBytes(layout));

  if (layout.videoInfo2) {
    VIDEOINFOHEADER2 vih = {};
    // In units of 100 ns: 40 ms a frame, 25 frames per second.
    vih.AvgTimePerFrame = 400000;
    // The picture aspect equals the frame's size ratio, which means square pixels.
    vih.dwPictAspectRatioX = static_cast<DWORD>(layout.width);
    vih.dwPictAspectRatioY = static_cast<DWORD>(layout.height);
    vih.bmiHeader = bih;
    mt.SetFormatType(&FORMAT_VideoInfo2);
    mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
  } else {
    VIDEOINFOHEADER vih = {};
    vih.AvgTimePerFrame = 400000;
    vih.bmiHeader = bih;
    mt.SetFormatType(&FORMAT_VideoInfo);
    mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
  }
  return mt;
}
