// Video media types for graph tests.
#pragma once

#include "platform/baseclasses/streams.h"

struct VideoLayout {
  const GUID* subtype;
  LONG width;
  LONG height;       // positive: as given below
  bool topDown;      // negative biHeight
  bool videoInfo2;   // FORMAT_VideoInfo2 instead of FORMAT_VideoInfo
};

// The I420 FOURCC subtype, which the stream headers do not name.
extern const GUID MEDIASUBTYPE_I420_FOURCC;
// NV12, YV12, IYUV, I420.
bool IsPlanar420(const GUID& subtype);
// Bits per pixel of the uncompressed subtypes the tests use (0 for others).
WORD BitsPerPixel(const GUID& subtype);
// Bytes of one frame: rows padded to 4 bytes; planar 4:2:0 frames width * height * 3 / 2.
LONG FrameBytes(const VideoLayout& layout);
// MEDIATYPE_Video with a VIDEOINFOHEADER(2) format block for layout.
CMediaType MakeVideoType(const VideoLayout& layout);
