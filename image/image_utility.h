// Makes and releases image records, decodes picture files, and holds the process's GDI+
// session for as long as it lives.
#pragma once

#include <windows.h>

#include "image_record.h"

class CImageUtility {
 public:
  CImageUtility();
  virtual ~CImageUtility();

  CImageUtility(const CImageUtility&) = delete;
  CImageUtility& operator=(const CImageUtility&) = delete;

  // New owning record, every pixel byte zero; null for a bit count other than 24 or 32
  // or when GDI refuses the section.
  ImageRecord* CreateImage(LONG width, LONG height, WORD bitCount);
  HRESULT FreeImage(ImageRecord* image);
  // Copies the header and the one colour entry.
  HRESULT GetImageInfo(const ImageRecord* image, BITMAPINFO* info) const;
  HBITMAP GetImageBitmap(const ImageRecord* image) const;
  // A record over the caller's bitmap; owns nothing but itself.
  ImageRecord* CreateImageFromDib(HBITMAP bitmap, void* pixels, const BITMAPINFO* info);
  HRESULT FreeImageFromDib(ImageRecord* image);
  // Decodes a picture file into a 32-bit bottom-up record with straight alpha.
  ImageRecord* LoadImageFile(const WCHAR* path);

 private:
  ULONG_PTR m_gdiplusToken;  // 0 while no session runs
};
