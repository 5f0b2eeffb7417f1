#include "image_utility.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/gdiplus_flat.h"

CImageUtility::CImageUtility() : m_gdiplusToken(0) {
  GdiplusStartupInput input;
  input.GdiplusVersion = 1;
  input.DebugEventCallback = nullptr;
  input.SuppressBackgroundThread = FALSE;
  input.SuppressExternalCodecs = FALSE;
  // A session that does not start only makes LoadImageFile fail later.
  if (GdiplusStartup(&m_gdiplusToken, &input, nullptr) != Ok) m_gdiplusToken = 0;
}

CImageUtility::~CImageUtility() {
  if (m_gdiplusToken != 0) GdiplusShutdown(m_gdiplusToken);
}

ImageRecord* CImageUtility::CreateImage(LONG width, LONG height, WORD bitCount) {
  if (bitCount != 24 && bitCount != 32) return nullptr;
  auto* image = static_cast<ImageRecord*>(std::calloc(1, sizeof(ImageRecord)));
  if (!image) return nullptr;

  HDC dc = GetDC(nullptr);
  const int64_t rows = AbsRows(height);
  image->stride = ImageRowBytes(width, bitCount);
  BITMAPINFOHEADER& h = image->info.bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = bitCount;
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(image->stride) * static_cast<DWORD>(rows);
  h.biXPelsPerMeter = 100;
  h.biYPelsPerMeter = 100;
  h.biClrUsed = 0;
  h.biClrImportant = 0;

  void* bits = nullptr;
  image->bitmap = CreateDIBSection(dc, &image->info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!image->bitmap || !bits) {
    if (image->bitmap) DeleteObject(image->bitmap);
    std::free(image);
    if (dc) ReleaseDC(nullptr, dc);
    return nullptr;
  }
  image->bits = static_cast<BYTE*>(bits);
  std::memset(image->bits, 0, h.biSizeImage);
  if (dc) ReleaseDC(nullptr, dc);
  return image;
}

HRESULT CImageUtility::FreeImage(ImageRecord* image) {
  if (!image) return E_INVALIDARG;
  DeleteObject(image->bitmap);
  std::free(image);
  return S_OK;
}

HRESULT CImageUtility::GetImageInfo(const ImageRecord* image, BITMAPINFO* info) const {
  if (!image || !info) return E_INVALIDARG;
  std::memcpy(info, &image->info, sizeof(BITMAPINFO));
  return S_OK;
}

HBITMAP CImageUtility::GetImageBitmap(const ImageRecord* image) const {
  return image ? image->bitmap : nullptr;
}

ImageRecord* CImageUtility::CreateImageFromDib(HBITMAP bitmap, void* pixels,
                                               const BITMAPINFO* info) {
  if (!bitmap || !pixels || !info) return nullptr;
  if (info->bmiHeader.biBitCount < 24) return nullptr;
  auto* image = static_cast<ImageRecord*>(std::calloc(1, sizeof(ImageRecord)));
  if (!image) return nullptr;
  image->stride = ImageRowBytes(info->bmiHeader.biWidth, info->bmiHeader.biBitCount);
  std::memcpy(&image->info, info, sizeof(BITMAPINFO));
  image->bitmap = bitmap;
  image->bits = static_cast<BYTE*>(pixels);
  return image;
}

HRESULT CImageUtility::FreeImageFromDib(ImageRecord* image) {
  if (!image) return E_INVALIDARG;
  std::free(image);
  return S_OK;
}
