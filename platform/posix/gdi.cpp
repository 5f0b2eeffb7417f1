// A minimal GDI for the native build: DIB sections in heap memory, laid out as GDI lays
// them out (rows padded to 4 bytes, order by the sign of biHeight).
#include <windows.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Backs bitmap handles with heap records: CreateDIBSection allocates the pixels and a record that
// owns them, and the HBITMAP it returns is that record's address. The other bitmap functions cast
// the handle straight back, so a non-null one must come from CreateDIBSection and not have been
// deleted yet. An atomic count follows the records from creation to deletion. The file attribute
// query shares none of this and rests on stat.
struct DibSection {
  BITMAP bitmap;
  // bmHeight is stored positive, so the row order survives only here; SetDIBits needs it to place
  // rows.
  bool topDown;
  size_t size;
};

std::atomic<long> g_liveSections{0};
char g_screenDc;  // GetDC hands out its address: a non-null handle that owns nothing

// Rounds a row's bits up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 is
// 3 words, so 12 bytes for 9 of colour.
LONG RowBytes(LONG width, WORD bitCount) {
  return static_cast<LONG>(((static_cast<int64_t>(width) * bitCount + 31) / 32) * 4);
}

}  // namespace

HDC GetDC(HWND) { return reinterpret_cast<HDC>(&g_screenDc); }

// There is nothing to release, so calls need not balance those of GetDC; the result only tells
// whether the handle was the one it gives.
int ReleaseDC(HWND, HDC dc) { return dc == reinterpret_cast<HDC>(&g_screenDc) ? 1 : 0; }

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE, DWORD) {
  // Cleared before the checks, so each failing return leaves the caller a null pointer.
  if (bits) *bits = nullptr;
  if (!info || usage != DIB_RGB_COLORS) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biCompression != BI_RGB) return nullptr;
  // INT32_MIN has no positive 32-bit counterpart, so the negation for bmHeight below would
  // overflow.
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return nullptr;
  if (h.biBitCount != 24 && h.biBitCount != 32) return nullptr;
  const int64_t rows = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
  const int64_t size = static_cast<int64_t>(RowBytes(h.biWidth, h.biBitCount)) * rows;
  // GDI refuses sections beyond what a 32-bit process could map.
  if (size <= 0 || size > (int64_t{1} << 31)) return nullptr;
  // Zeroed memory: a new section starts with all colour and alpha bytes 0.
  void* memory = std::calloc(1, static_cast<size_t>(size));
  if (!memory) return nullptr;
  auto* dib = new (std::nothrow) DibSection{};
  if (!dib) {
    std::free(memory);
    return nullptr;
  }
  dib->bitmap.bmType = 0;
  dib->bitmap.bmWidth = h.biWidth;
  dib->bitmap.bmHeight = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  dib->bitmap.bmWidthBytes = RowBytes(h.biWidth, h.biBitCount);
  dib->bitmap.bmPlanes = 1;
  dib->bitmap.bmBitsPixel = h.biBitCount;
  dib->bitmap.bmBits = memory;
  dib->topDown = h.biHeight < 0;
  dib->size = static_cast<size_t>(size);
  ++g_liveSections;
  // The caller only borrows this pointer: the section keeps ownership, and DeleteObject ends its
  // life.
  if (bits) *bits = memory;
  return reinterpret_cast<HBITMAP>(dib);
}

BOOL DeleteObject(HGDIOBJ object) {
  if (!object) return FALSE;
  auto* dib = reinterpret_cast<DibSection*>(object);
  // The pixels go first, since the record holds the only owning pointer to them.
  std::free(dib->bitmap.bmBits);
  delete dib;
  --g_liveSections;
  return TRUE;
}

int GetObjectW(HGDIOBJ object, int size, void* out) {
  if (!object) return 0;
  const auto* dib = reinterpret_cast<const DibSection*>(object);
  // With no buffer the call is a size query, and `size` is not looked at.
  if (!out) return sizeof(BITMAP);
  if (size < static_cast<int>(sizeof(BITMAP))) return 0;
  // Copies the description, not the pixels: bmBits in the copy points at the section's live
  // memory.
  std::memcpy(out, &dib->bitmap, sizeof(BITMAP));
  return sizeof(BITMAP);
}

int SetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, const void* bits,
              const BITMAPINFO* info, UINT usage) {
  if (!bitmap || !bits || !info || usage != DIB_RGB_COLORS) return 0;
  auto* dib = reinterpret_cast<DibSection*>(bitmap);
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // Only what the file loader needs: rows of the section's own depth and width.
  if (h.biBitCount != dib->bitmap.bmBitsPixel || h.biWidth != dib->bitmap.bmWidth) return 0;
  const LONG total = dib->bitmap.bmHeight;
  if (start >= static_cast<UINT>(total)) return 0;
  if (lines > static_cast<UINT>(total) - start) lines = static_cast<UINT>(total) - start;
  const LONG stride = dib->bitmap.bmWidthBytes;
  const bool sourceTopDown = h.biHeight < 0;
  auto* dst = static_cast<BYTE*>(dib->bitmap.bmBits);
  const auto* src = static_cast<const BYTE*>(bits);
  // Scan lines count from the bottom of the picture, as in GDI.
  for (UINT i = 0; i < lines; ++i) {
    const LONG lineFromBottom = static_cast<LONG>(start + i);
    const LONG srcRow = sourceTopDown ? static_cast<LONG>(lines) - 1 - static_cast<LONG>(i)
                                      : static_cast<LONG>(i);
    const LONG dstRow = dib->topDown ? total - 1 - lineFromBottom : lineFromBottom;
    // Equal width and depth give equal strides, so whole rows are copied, padding included; the
    // source must be padded to 4 bytes too.
    std::memcpy(dst + static_cast<size_t>(dstRow) * stride,
                src + static_cast<size_t>(srcRow) * stride, static_cast<size_t>(stride));
  }
  return static_cast<int>(lines);
}

DWORD GetFileAttributesW(LPCWSTR path) {
  if (!path) return INVALID_FILE_ATTRIBUTES;
  std::string utf8;
  for (const WCHAR* p = path; *p; ++p) {
    uint32_t c = *p;
    // Reading p[1] stays inside the string, as p[0] is not the terminator. The pair D83D DE00
    // gives 0x10000 + 0xF400 + 0x200 = 0x1F600, and the extra step skips its second half.
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(p[1]) - 0xDC00);
      ++p;
    }
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      // U+00E9 becomes C3 A9: the top bits 3 go in the lead byte, the low six, 0x29, in the next.
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (c >> 18));
      utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  struct stat st;
  // Any stat failure ends here, not only a missing file.
  if (stat(utf8.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
  return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

// Counts bitmap sections only; GetDC adds nothing to it.
long PosixLiveGdiObjects() { return g_liveSections.load(); }
