// Declarations of the GDI+ flat functions the image loader uses, for the native build,
// where Debian's libgdiplus implements them. Written from the documented flat API.
#pragma once

#include <windows.h>

// A bitmap is an image, as in the Windows headers, so it converts where an image is taken.
struct GpImage {};
struct GpBitmap : GpImage {};

extern "C" {

typedef float REAL;
typedef DWORD ARGB;
typedef int PixelFormat;

enum Status {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  FileNotFound = 10,
  UnknownImageFormat = 13,
  GdiplusNotInitialized = 18
};
typedef Status GpStatus;

enum InterpolationMode { InterpolationModeHighQualityBicubic = 7 };
enum ImageLockMode { ImageLockModeRead = 1 };
#define PixelFormat32bppARGB 0x0026200A

struct GpGraphics;

struct GdiplusStartupInput {
  UINT GdiplusVersion;
  void* DebugEventCallback;
  BOOL SuppressBackgroundThread;
  BOOL SuppressExternalCodecs;
};

struct GpRect {
  INT X;
  INT Y;
  INT Width;
  INT Height;
};
typedef GpRect Rect;

// libgdiplus's BitmapData is longer than the Windows one; callers reserve room for it.
struct BitmapData {
  UINT Width;
  UINT Height;
  INT Stride;
  PixelFormat PixelFormat;
  void* Scan0;
  ULONG_PTR Reserved;
};

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, void* output);
void GdiplusShutdown(ULONG_PTR token);

void* GdipAlloc(size_t size);
void GdipFree(void* ptr);

GpStatus GdipCreateBitmapFromFile(const WCHAR* filename, GpBitmap** bitmap);
GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, PixelFormat format,
                                   BYTE* scan0, GpBitmap** bitmap);
GpStatus GdipGetImageWidth(GpImage* image, UINT* width);
GpStatus GdipGetImageHeight(GpImage* image, UINT* height);
GpStatus GdipGetImageHorizontalResolution(GpImage* image, REAL* resolution);
GpStatus GdipGetImageVerticalResolution(GpImage* image, REAL* resolution);
GpStatus GdipBitmapSetResolution(GpBitmap* bitmap, REAL xdpi, REAL ydpi);
GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics);
GpStatus GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode);
GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width,
                            INT height);
GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags, PixelFormat format,
                            BitmapData* locked);
GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* locked);
GpStatus GdipDeleteGraphics(GpGraphics* graphics);
GpStatus GdipDisposeImage(GpImage* image);

}  // extern "C"
