// A host's bitmap: a DIB section of one colour, as a host hands it to SetSubPicture.
#pragma once

#include <windows.h>

#include <cstring>

// Every pixel gets the first bitCount / 8 bytes of bgra.
class HostBitmap {
 public:
  HostBitmap(LONG width, LONG height, const BYTE bgra[4], WORD bitCount = 32) {
    std::memset(&info, 0, sizeof(info));
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A positive height makes memory row 0 the bottom line, a negative one the top line.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bitCount;
    info.bmiHeader.biCompression = BI_RGB;
    // The section owns the memory that bits points to; deleting the handle frees it.
    handle = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const LONG rows = height < 0 ? -height : height;
    const LONG bytes = bitCount / 8;
    // DIB rows are padded to 4 bytes: 5 pixels of 24 bits take 15 bytes, so the stride is 16.
    const LONG stride = (width * bytes + 3) & ~3;
    for (LONG r = 0; r < rows; ++r) {
      for (LONG x = 0; x < width; ++x) {
        std::memcpy(static_cast<BYTE*>(bits) + r * stride + x * bytes, bgra, bytes);
      }
    }
  }
  ~HostBitmap() {
    if (handle) DeleteObject(handle);
  }
  // A copy would delete the same handle twice.
  HostBitmap(const HostBitmap&) = delete;
  HostBitmap& operator=(const HostBitmap&) = delete;
  // Counts rows as stored: row 1 of a bottom-up picture 2 lines high is its top line. Neither
  // argument is range-checked.
  BYTE* Pixel(LONG memoryRow, LONG x) {
    const LONG bytes = info.bmiHeader.biBitCount / 8;
    const LONG stride = (info.bmiHeader.biWidth * bytes + 3) & ~3;
    return static_cast<BYTE*>(bits) + memoryRow * stride + x * bytes;
  }

  BITMAPINFO info;
  HBITMAP handle = nullptr;
  void* bits = nullptr;
};
