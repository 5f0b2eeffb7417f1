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

// Bits per pixel of the four uncompressed subtypes the tests use (0 for others).
WORD BitsPerPixel(const GUID& subtype);
// Bytes of one frame: rows padded to 4 bytes.
LONG FrameBytes(const VideoLayout& layout);
// MEDIATYPE_Video with a VIDEOINFOHEADER(2) format block for layout.
CMediaType MakeVideoType(const VideoLayout& layout);
