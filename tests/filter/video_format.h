// Video media types with a real format block, for the filter's tests.
#pragma once

#include <windows.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <strmif.h>
#include <uuids.h>

#include <cstring>
#include <vector>

// Builds an AM_MEDIA_TYPE for video out of a few fields. Rgb fills the fields for the plain case,
// and VideoFormat writes them into a zeroed VIDEOINFOHEADER or VIDEOINFOHEADER2 that it owns. The
// type can be used only while its VideoFormat lives. Both members are public, so a test can spoil
// a correct format afterwards.
struct VideoFormatFields {
  GUID subtype;
  bool info2;           // FORMAT_VideoInfo2 instead of FORMAT_VideoInfo
  LONG width;
  LONG height;          // biHeight, sign kept
  WORD bitCount;
  RECT source;          // rcSource
  DWORD interlaceFlags; // FORMAT_VideoInfo2 only
};

// Owns the block that type.pbFormat points at.
class VideoFormat {
 public:
  explicit VideoFormat(const VideoFormatFields& layout) {
    std::memset(&type, 0, sizeof(type));
    type.majortype = MEDIATYPE_Video;
    type.subtype = layout.subtype;
    type.bFixedSizeSamples = TRUE;
    BITMAPINFOHEADER* header;
    if (layout.info2) {
      block.assign(sizeof(VIDEOINFOHEADER2), 0);
      auto* format = reinterpret_cast<VIDEOINFOHEADER2*>(block.data());
      format->rcSource = layout.source;
      format->dwInterlaceFlags = layout.interlaceFlags;
      header = &format->bmiHeader;
      type.formattype = FORMAT_VideoInfo2;
    } else {
      block.assign(sizeof(VIDEOINFOHEADER), 0);
      auto* format = reinterpret_cast<VIDEOINFOHEADER*>(block.data());
      format->rcSource = layout.source;
      header = &format->bmiHeader;
      type.formattype = FORMAT_VideoInfo;
    }
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = layout.width;
    header->biHeight = layout.height;
    header->biPlanes = 1;
    header->biBitCount = layout.bitCount;
    // Subtypes other than YUY2 get BI_RGB.
    header->biCompression = layout.subtype == MEDIASUBTYPE_YUY2 ? MAKEFOURCC('Y', 'U', 'Y', '2')
                                                              : BI_RGB;
    // A negative biHeight marks a top-down bitmap; the image size needs the plain row count.
    const LONG rows = layout.height < 0 ? -layout.height : layout.height;
    // Rows are padded to four bytes: 6 pixels at 24 bits are 18 bytes, (18 + 3) & ~3 = 20, and 8
    // rows make 160.
    header->biSizeImage = ((layout.width * layout.bitCount / 8 + 3) & ~3) * rows;
    type.lSampleSize = header->biSizeImage;
    type.cbFormat = static_cast<ULONG>(block.size());
    // Points into block, so resizing block later would leave this pointer dangling.
    type.pbFormat = block.data();
  }
  // A copy's pbFormat would still point into the original's block.
  VideoFormat(const VideoFormat&) = delete;
  VideoFormat& operator=(const VideoFormat&) = delete;

  // Goes by the current formattype, so call it before changing that field to something else.
  BITMAPINFOHEADER& header() {
    const size_t offset = type.formattype == FORMAT_VideoInfo2
                              ? offsetof(VIDEOINFOHEADER2, bmiHeader)
                              : offsetof(VIDEOINFOHEADER, bmiHeader);
    return *reinterpret_cast<BITMAPINFOHEADER*>(block.data() + offset);
  }

  AM_MEDIA_TYPE type;
  std::vector<BYTE> block;
};

inline VideoFormatFields Rgb(const GUID& subtype, LONG width, LONG height, WORD bitCount) {
  return {subtype, false, width, height, bitCount, {0, 0, 0, 0}, 0};
}
