// Decoding a picture file into a 32-bit bottom-up record with straight alpha. GDI+ does the
// decoding and the conversion to 32-bit ARGB; GDI moves the rows into a DIB section.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "image_utility.h"
#include "platform/gdiplus_flat.h"

namespace {

// The decoded picture's handle lives in an object from GDI+'s own heap, the way the GDI+
// class wrappers hold theirs.
struct DecodedPicture {
  GpBitmap* bitmap;
};

// libgdiplus writes its longer private lock record into the caller's structure.
struct LockedPixels {
  BitmapData data;
  BYTE room[256];
};

// GDI+ reports dots per inch; the record keeps them truncated, unconverted. Out-of-range
// values (a failed query leaves 0) must not reach a float-to-integer conversion.
LONG TruncatedResolution(REAL dpi) {
  return dpi >= 0.0f && dpi < 2147483520.0f ? static_cast<LONG>(dpi) : 0;
}

void ReleaseDecoded(DecodedPicture* decoded) {
  if (decoded->bitmap) GdipDisposeImage(decoded->bitmap);
  GdipFree(decoded);
}

}  // namespace

ImageRecord* CImageUtility::LoadImageFile(const WCHAR* path) {
  if (!path) return nullptr;
  // A missing file is answered by the file system, without waking a decoder.
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return nullptr;

  void* carrier = GdipAlloc(sizeof(DecodedPicture));
  if (!carrier) return nullptr;
  auto* decoded = new (carrier) DecodedPicture{nullptr};
  if (GdipCreateBitmapFromFile(path, &decoded->bitmap) != Ok) {
    ReleaseDecoded(decoded);
    return nullptr;
  }

  auto* image = static_cast<ImageRecord*>(std::calloc(1, sizeof(ImageRecord)));
  if (!image) {
    ReleaseDecoded(decoded);
    return nullptr;
  }

  UINT width = 0;
  UINT height = 0;
  GdipGetImageWidth(decoded->bitmap, &width);
  GdipGetImageHeight(decoded->bitmap, &height);
  // 64-bit so that no picture size wraps biSizeImage; what does not fit a header field
  // is a size no section could hold.
  const uint64_t sizeImage = uint64_t{width} * 4u * height;
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX ||
      sizeImage > UINT32_MAX) {
    std::free(image);
    ReleaseDecoded(decoded);
    return nullptr;
  }
  BITMAPINFOHEADER& header = image->info.bmiHeader;
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biHeight = static_cast<LONG>(height);
  header.biWidth = static_cast<LONG>(width);
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(sizeImage);
  header.biClrUsed = 0;
  header.biClrImportant = 0;

  GpBitmap* working = nullptr;
  if (GdipCreateBitmapFromScan0(header.biWidth, header.biHeight, 0, PixelFormat32bppARGB,
                                nullptr, &working) != Ok ||
      !working) {
    std::free(image);
    ReleaseDecoded(decoded);
    return nullptr;
  }

  REAL xdpi = 0.0f;
  REAL ydpi = 0.0f;
  GdipGetImageHorizontalResolution(decoded->bitmap, &xdpi);
  GdipGetImageVerticalResolution(decoded->bitmap, &ydpi);
  GdipBitmapSetResolution(working, xdpi, ydpi);
  header.biXPelsPerMeter = TruncatedResolution(xdpi);
  header.biYPelsPerMeter = TruncatedResolution(ydpi);

  // A picture that was not drawn is a transparent one that only looks loaded.
  GpGraphics* graphics = nullptr;
  bool drawn = GdipGetImageGraphicsContext(working, &graphics) == Ok && graphics;
  if (drawn) {
    GdipSetInterpolationMode(graphics, InterpolationModeHighQualityBicubic);
    // Same size in and out: this converts the decoded format to 32-bit ARGB, no scaling.
    drawn = GdipDrawImageRectI(graphics, decoded->bitmap, 0, 0, header.biWidth,
                               header.biHeight) == Ok;
  }

  HDC dc = GetDC(nullptr);
  void* bits = nullptr;
  image->bitmap = CreateDIBSection(dc, &image->info, DIB_RGB_COLORS, &bits, nullptr, 0);
  image->bits = static_cast<BYTE*>(bits);

  bool copied = false;
  if (drawn && image->bitmap && image->bits) {
    LockedPixels locked;
    std::memset(&locked, 0, sizeof(locked));
    const GpRect whole = {0, 0, header.biWidth, header.biHeight};
    if (GdipBitmapLockBits(working, &whole, ImageLockModeRead, PixelFormat32bppARGB,
                           &locked.data) == Ok) {
      // SetDIBits reads rows of biWidth * 4 bytes; a lock laid out any other way cannot
      // be copied as one block of top-down rows.
      if (locked.data.Scan0 && locked.data.Stride == header.biWidth * 4) {
        image->stride = locked.data.Stride;
        BITMAPINFO topDown = image->info;
        topDown.bmiHeader.biHeight = -header.biHeight;
        copied = SetDIBits(dc, image->bitmap, 0, static_cast<UINT>(header.biHeight),
                           locked.data.Scan0, &topDown, DIB_RGB_COLORS) == header.biHeight;
      }
      GdipBitmapUnlockBits(working, &locked.data);
    }
  }

  if (dc) ReleaseDC(nullptr, dc);
  if (graphics) GdipDeleteGraphics(graphics);
  GdipDisposeImage(working);
  ReleaseDecoded(decoded);

  if (!copied) {
    if (image->bitmap) DeleteObject(image->bitmap);
    std::free(image);
    return nullptr;
  }
  return image;
}
