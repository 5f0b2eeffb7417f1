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

LONG FrameBytes(const VideoTypeSpec& spec) {
  const LONG stride = (spec.width * BitsPerPixel(*spec.subtype) / 8 + 3) & ~3;
  return stride * spec.height;
}

CMediaType MakeVideoType(const VideoTypeSpec& spec) {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(spec.subtype);
  mt.SetSampleSize(static_cast<ULONG>(FrameBytes(spec)));
  mt.SetTemporalCompression(FALSE);

  BITMAPINFOHEADER bih = {};
  bih.biSize = sizeof(BITMAPINFOHEADER);
  bih.biWidth = spec.width;
  bih.biHeight = spec.topDown ? -spec.height : spec.height;
  bih.biPlanes = 1;
  bih.biBitCount = BitsPerPixel(*spec.subtype);
  bih.biCompression = IsEqualGUID(*spec.subtype, MEDIASUBTYPE_YUY2)
                          ? MAKEFOURCC('Y', 'U', 'Y', '2')
                          : BI_RGB;
  bih.biSizeImage = static_cast<DWORD>(FrameBytes(spec));

  if (spec.videoInfo2) {
    VIDEOINFOHEADER2 vih = {};
    vih.AvgTimePerFrame = 400000;
    vih.dwPictAspectRatioX = static_cast<DWORD>(spec.width);
    vih.dwPictAspectRatioY = static_cast<DWORD>(spec.height);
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
