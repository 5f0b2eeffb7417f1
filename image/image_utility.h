// Makes and releases image records, decodes picture files, and holds the process's GDI+
// session for as long as it lives.
#pragma once

#include <windows.h>

#include <mutex>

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
  // As CreateImage, for a caller that writes every pixel byte before one is read: the
  // bytes are not cleared (a kept record keeps its old pixels). A fresh section's memory
  // is then first touched by the caller's writes, which may run in bands side by side,
  // rather than by one thread's clear of the whole image.
  // A kept record of another geometry, which it releases first, goes to *displaced
  // instead where that is given (null when there is none), for the caller to release
  // with ReleaseImage beside the work that fills the new record.
  ImageRecord* CreateImageToOverwrite(LONG width, LONG height, WORD bitCount,
                                      ImageRecord** displaced = nullptr);
  // Releases an owning record. The last one released is kept, section and all, for the
  // next CreateImage of the same geometry: a new picture at the frame size it replaces
  // then costs no fresh memory, whose first touch is the slow part of an overlay build.
  // Any thread; the utility's destructor releases what is kept.
  HRESULT FreeImage(ImageRecord* image);
  // Releases an owning record at once, keeping nothing. Any thread.
  void ReleaseImage(ImageRecord* image) { ReleaseRecord(image); }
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
  static void ReleaseRecord(ImageRecord* image);
  ImageRecord* MakeImage(LONG width, LONG height, WORD bitCount, bool clear,
                         ImageRecord** displaced);

  ULONG_PTR m_gdiplusToken;  // 0 while no session runs
  std::mutex m_spareLock;
  ImageRecord* m_pSpare = nullptr;  // the last owning record released, or null
};

// Whether the rows a header describes (|biHeight| rows of its DIB row length) fit in the
// bitmap's own memory as GDI reports it, counted from pixels when pixels points into it.
// A host's header is not trusted to match the handle it comes with.
bool DibFitsBitmap(HBITMAP bitmap, const void* pixels, const BITMAPINFOHEADER& header);
