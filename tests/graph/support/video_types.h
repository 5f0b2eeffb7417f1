// Video media types for graph tests.
#pragma once

#include "platform/baseclasses/streams.h"

struct VideoTypeSpec {
  const GUID* subtype;
  LONG width;
  LONG height;       // positive: as given below
  bool topDown;      // negative biHeight
  bool videoInfo2;   // FORMAT_VideoInfo2 instead of FORMAT_VideoInfo
};

// Bits per pixel of the four uncompressed subtypes the tests use (0 for others).
WORD BitsPerPixel(const GUID& subtype);
// Bytes of one frame: rows padded to 4 bytes.
LONG FrameBytes(const VideoTypeSpec& spec);
// MEDIATYPE_Video with a VIDEOINFOHEADER(2) format block for spec.
CMediaType MakeVideoType(const VideoTypeSpec& spec);
