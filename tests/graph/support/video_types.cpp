#include "video_types.h"

#include <cstring>

#include <dvdmedia.h>

WORD BitsPerPixel(const GUID& subtype) {
  if (IsEqualGUID(subtype, MEDIASUBTYPE_RGB24)) return 24;
  if (IsEqualGUID(subtype, MEDIASUBTYPE_RGB32) || IsEqualGUID(subtype, MEDIASUBTYPE_ARGB32))
    return 32;
  if (IsEqualGUID(subtype, MEDIASUBTYPE_YUY2)) return 16;
  return 0;
}

LONG FrameBytes(const VideoLayout& layout) {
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
  bih.biHeight = layout.topDown ? -layout.height : layout.height;
  bih.biPlanes = 1;
  bih.biBitCount = BitsPerPixel(*layout.subtype);
  bih.biCompression = IsEqualGUID(*layout.subtype, MEDIASUBTYPE_YUY2)
                          ? MAKEFOURCC('Y', 'U', 'Y', '2')
                          : BI_RGB;
  bih.biSizeImage = static_cast<DWORD>(FrameBytes(layout));

  if (layout.videoInfo2) {
    VIDEOINFOHEADER2 vih = {};
    vih.AvgTimePerFrame = 400000;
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
