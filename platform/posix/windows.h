// The slice of the Win32 API that the pixel code touches, for the native (Linux) build.
// Layouts match the Windows structures field for field; handles are opaque pointers.
#pragma once

#include <cstddef>
#include <cstdint>

// Supplies the types, handles, result codes and structures that let code written for Win32 compile
// natively, with size checks on some of the structures. Rectangle and GUID helpers are complete
// here, while the GDI calls are only declared. Bitmap handles start at CreateDIBSection and must
// end in DeleteObject, which frees the pixels as well.
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
// Not long, which has 64 bits on 64-bit Linux and would double the size of RECT.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int32_t BOOL;
typedef int32_t HRESULT;
// wchar_t has 4 bytes on Linux; char16_t keeps the 16-bit units, so literals need the u prefix,
// not L.
typedef char16_t WCHAR;
typedef const WCHAR* LPCWSTR;
typedef WCHAR* LPWSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef uintptr_t ULONG_PTR;
typedef void* HANDLE;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

#define WINAPI
#define STDMETHODCALLTYPE

// Tags without a definition here make each handle its own pointer type, so the compiler rejects an
// HDC where an HWND is expected.
struct HDC__;
struct HGDIOBJ__;
typedef HDC__* HDC;
typedef HGDIOBJ__* HGDIOBJ;
// The same type as HGDIOBJ, so a bitmap goes to DeleteObject and GetObjectW without a cast.
typedef HGDIOBJ HBITMAP;
struct HWND__;
typedef HWND__* HWND;

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_POINTER ((HRESULT)0x80004003)
#define E_FAIL ((HRESULT)0x80004005)
#define E_UNEXPECTED ((HRESULT)0x8000FFFF)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
// Failure codes have the top bit set and turn negative as a signed HRESULT, so the sign decides;
// S_FALSE is 1 and counts as success.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  // The sign gives the row order, negative for top row first; the row count is the magnitude.
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // One entry is part of the struct, so sizeof(BITMAPINFO) is 44 while biSize describes the
  // 40-byte header alone.
  RGBQUAD bmiColors[1];
};

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  // Pointer alignment puts this at offset 24 in 64-bit builds and 20 in 32-bit ones, so pass
  // sizeof(BITMAP) to GetObjectW, not a fixed number.
  LPVOID bmBits;
};

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
typedef const GUID& REFGUID;

inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline BOOL IsEqualGUID(const GUID& a, const GUID& b) { return a == b ? TRUE : FALSE; }

static_assert(sizeof(RECT) == 16, "RECT layout");
static_assert(sizeof(GUID) == 16, "GUID layout");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER layout");
static_assert(sizeof(BITMAPINFO) == 44, "BITMAPINFO layout");

typedef int64_t LONGLONG;

// The first character takes the lowest byte: 'Y', 'U', 'Y', '2' gives 0x32595559. The BYTE casts
// keep a negative char from spreading its sign into the higher bytes.
#define MAKEFOURCC(a, b, c, d)                                              \
  ((DWORD)(BYTE)(a) | ((DWORD)(BYTE)(b) << 8) | ((DWORD)(BYTE)(c) << 16) | \
   ((DWORD)(BYTE)(d) << 24))

// Empty where it has no area: right <= left or bottom <= top.
inline BOOL IsRectEmpty(const RECT* rect) {
  // A null rectangle counts as empty, so a FALSE result also means the pointer can be read.
  return !rect || rect->right <= rect->left || rect->bottom <= rect->top ? TRUE : FALSE;
}
// Stores the edges as given, without sorting them; a reversed pair makes a rectangle that
// IsRectEmpty calls empty.
inline BOOL SetRect(RECT* rect, int left, int top, int right, int bottom) {
  if (!rect) return FALSE;
  rect->left = left;
  rect->top = top;
  rect->right = right;
  rect->bottom = bottom;
  return TRUE;
}

#define BI_RGB 0
#define BI_BITFIELDS 3
#define DIB_RGB_COLORS 0
// Has every bit set, the directory bit too, so compare with this value before testing
// FILE_ATTRIBUTE_DIRECTORY.
#define INVALID_FILE_ATTRIBUTES ((DWORD)0xFFFFFFFF)
#define FILE_ATTRIBUTE_DIRECTORY 0x10
#define FILE_ATTRIBUTE_NORMAL 0x80

HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                         HANDLE section, DWORD offset);
BOOL DeleteObject(HGDIOBJ object);
int GetObjectW(HGDIOBJ object, int size, void* out);
// A macro, so it also renames a member called GetObject in code that includes this header.
#define GetObject GetObjectW
int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits,
              const BITMAPINFO* info, UINT usage);
DWORD GetFileAttributesW(LPCWSTR path);

// Not Win32: how many bitmap sections are alive, so native tests can see leaks.
long PosixLiveGdiObjects();
