/*
 * Manages two kinds of image record. An owning record is a calloc'ed struct plus a DIB section,
 * and both go when it is released; a wrapping record borrows the caller's bitmap, so only the
 * struct is freed. The two release paths must not be mixed. Owning records pass through a
 * one-entry spare slot, filled by FreeImage and emptied by MakeImage, and a mutex guards each
 * exchange.
 */
#include "image_utility.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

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
  ReleaseRecord(m_pSpare);
  if (m_gdiplusToken != 0) GdiplusShutdown(m_gdiplusToken);
}

void CImageUtility::ReleaseRecord(ImageRecord* image) {
  if (!image) return;
  // The pixels belong to the section and go with it, so bits needs no free of its own.
  DeleteObject(image->bitmap);
  std::free(image);
}

ImageRecord* CImageUtility::CreateImage(LONG width, LONG height, WORD bitCount) {
  return MakeImage(width, height, bitCount, true, nullptr);
}

ImageRecord* CImageUtility::CreateImageToOverwrite(LONG width, LONG height, WORD bitCount,
                                                   ImageRecord** displaced) {
  if (displaced) *displaced = nullptr;
  return MakeImage(width, height, bitCount, false, displaced);
}

ImageRecord* CImageUtility::MakeImage(LONG width, LONG height, WORD bitCount, bool clear,
                                      ImageRecord** displaced) {
  if (bitCount != 24 && bitCount != 32) return nullptr;
  ImageRecord made = {};
  const int64_t rows = AbsRows(height);
  // A 24-bit row 5 pixels wide takes 15 bytes, padded to 16.
  made.stride = ImageRowBytes(width, bitCount);
  BITMAPINFOHEADER& h = made.info.bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = bitCount;
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(made.stride) * static_cast<DWORD>(rows);
  h.biXPelsPerMeter = 100;
  h.biYPelsPerMeter = 100;
  h.biClrUsed = 0;
  h.biClrImportant = 0;

  ImageRecord* spare = nullptr;
  {
    // Taking the spare out under the lock gives this thread sole ownership, so comparing, clearing
    // and releasing it can run unlocked.
    std::lock_guard<std::mutex> lock(m_spareLock);
    std::swap(spare, m_pSpare);
  }
  // The whole header must match, including the sign of biHeight and the resolution fields, so a
  // loaded file's record is reused only if its resolution is also 100 by 100.
  if (spare && std::memcmp(&spare->info, &made.info, sizeof(made.info)) == 0) {
    if (clear) std::memset(spare->bits, 0, h.biSizeImage);
    return spare;
  }
  // The caller owns the displaced record from here on, even when a later allocation fails and the
  // result is null.
  if (displaced) {
    *displaced = spare;
  } else {
    ReleaseRecord(spare);
  }

  auto* image = static_cast<ImageRecord*>(std::calloc(1, sizeof(ImageRecord)));
  if (!image) return nullptr;
  *image = made;
  HDC dc = GetDC(nullptr);
  void* bits = nullptr;
  image->bitmap = CreateDIBSection(dc, &image->info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!image->bitmap || !bits) {
    if (image->bitmap) DeleteObject(image->bitmap);
    std::free(image);
    if (dc) ReleaseDC(nullptr, dc);
    return nullptr;
  }
  image->bits = static_cast<BYTE*>(bits);
  if (clear) std::memset(image->bits, 0, h.biSizeImage);
  if (dc) ReleaseDC(nullptr, dc);
  return image;
}

HRESULT CImageUtility::FreeImage(ImageRecord* image) {
  if (!image) return E_INVALIDARG;
  {
    std::lock_guard<std::mutex> lock(m_spareLock);
    // After the swap, image holds the previous spare: freeing A and then B keeps B and releases A.
    std::swap(image, m_pSpare);
  }
  ReleaseRecord(image);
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

bool DibFitsBitmap(HBITMAP bitmap, const void* pixels, const BITMAPINFOHEADER& header) {
  BITMAP bm = {};
  if (!bitmap || GetObject(bitmap, sizeof(bm), &bm) != static_cast<int>(sizeof(bm))) return false;
  if (header.biWidth <= 0 || bm.bmWidthBytes <= 0) return false;
  const int64_t needed = DibRowBytes(header.biWidth, header.biBitCount) * AbsRows(header.biHeight);
  int64_t held = static_cast<int64_t>(bm.bmWidthBytes) * AbsRows(bm.bmHeight);
  // Pixels inside the section leave only what lies after them.
  const auto* start = static_cast<const BYTE*>(bm.bmBits);
  const auto* at = static_cast<const BYTE*>(pixels);
  // In a 4000-byte section with 400-byte rows, pixels starting 400 bytes in leave 3600, so nine
  // rows fit and ten do not.
  if (start && at >= start && at < start + held) held -= at - start;
  return needed <= held;
}

ImageRecord* CImageUtility::CreateImageFromDib(HBITMAP bitmap, void* pixels,
                                               const BITMAPINFO* info) {
  if (!bitmap || !pixels || !info) return nullptr;
  if (info->bmiHeader.biBitCount < 24) return nullptr;
  auto* image = static_cast<ImageRecord*>(std::calloc(1, sizeof(ImageRecord)));
  if (!image) return nullptr;
  image->stride = ImageRowBytes(info->bmiHeader.biWidth, info->bmiHeader.biBitCount);
  // A host with a 32-bit BI_RGB bitmap often hands over the bare 40-byte header.
  image->info.bmiHeader = info->bmiHeader;
  // The colour entry is read only for BI_BITFIELDS, since a bare header has no memory behind it to
  // read.
  if (info->bmiHeader.biCompression == BI_BITFIELDS) image->info.bmiColors[0] = info->bmiColors[0];
  image->bitmap = bitmap;
  image->bits = static_cast<BYTE*>(pixels);
  return image;
}

HRESULT CImageUtility::FreeImageFromDib(ImageRecord* image) {
  if (!image) return E_INVALIDARG;
  // The bitmap stays with the caller; FreeImage would end up deleting it.
  std::free(image);
  return S_OK;
}
