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
  // A record over the caller's bitmap; owns nothing but itself and never uses the handle.
  // Reads the header and, only where biCompression is BI_BITFIELDS, the first colour mask
  // after it.
  ImageRecord* CreateImageFromDib(HBITMAP bitmap, void* pixels, const BITMAPINFO* info);
  HRESULT FreeImageFromDib(ImageRecord* image);
  // Decodes a picture file into a 32-bit bottom-up record with straight alpha.
  ImageRecord* LoadImageFile(const WCHAR* path);

 private:
  ULONG_PTR m_gdiplusToken;  // 0 while no session runs
};

// Whether the rows a header describes (|biHeight| rows of its DIB row length) fit in the
// bitmap's own memory as GDI reports it, counted from pixels when pixels points into it.
// A host's header is not trusted to match the handle it comes with.
bool DibFitsBitmap(HBITMAP bitmap, const void* pixels, const BITMAPINFOHEADER& header);
