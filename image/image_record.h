// One picture in memory: a DIB header, the GDI section that holds the pixels, and where
// they are. The header comes first so that the record itself can be passed to GDI
// wherever it takes a BITMAPINFO.
#pragma once

#include <windows.h>

#include <cstdint>

struct ImageRecord {
  BITMAPINFO info;  // header plus one (unused) colour entry
  HBITMAP bitmap;   // owning record: its DIB section; wrapping record: the caller's handle
  BYTE* bits;       // memory row 0
  LONG stride;      // bytes from one memory row to the next
};

// Bytes per row as every consumer of a record computes it: 32-bit rows are 4 bytes a
// pixel; 24-bit rows are padded to whole 4-byte words.
// Unsigned arithmetic: a hostile width wraps instead of being undefined; callers that
// address memory check the width against the buffer first.
inline LONG ImageRowBytes(LONG width, WORD bitCount) {
  const DWORD w = static_cast<DWORD>(width);
  return static_cast<LONG>(bitCount == 32 ? w * 4u : (w * 3u + 3u) & ~3u);
}

// The DIB row length of any bit count, padded to whole 4-byte words, in 64 bits so that
// no header's width can wrap it; for checking a header against the memory it describes.
inline int64_t DibRowBytes(LONG width, WORD bitCount) {
  return (static_cast<int64_t>(width) * bitCount + 31) / 32 * 4;
}

// |value| without overflow for INT32_MIN.
inline int64_t AbsRows(LONG height) { return height < 0 ? -static_cast<int64_t>(height) : height; }
