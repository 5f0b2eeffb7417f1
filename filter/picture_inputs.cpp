// The host's entry points for the picture and the regions. Each holds the receive lock
// from entry to return, so a frame never sees a half-replaced picture.
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>

#include "kvsubpic_filter.h"
#include "scale/stretch_image.h"

namespace {

// A name that could not be handed back whole is refused before anything is loaded.
const int kMaxFileNameLength = MAX_PATH - 1;

}  // namespace

void KVSubPic::ReleasePictureAndOverlay() {
  if (m_pPicture) m_pUtility->FreeImage(m_pPicture);
  m_pPicture = nullptr;
  ReleaseOverlay();
}

HRESULT KVSubPic::MapRegions(LONG pw, LONG ph) {
  return ::MapRegions(m_SourceRegions, m_rcFrame, pw, ph, &m_FrameRegions);
}

STDMETHODIMP KVSubPic::SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE*) {
  CAutoLock lock(&m_csReceive);
  if (!m_pUtility) return E_UNEXPECTED;
  if (fileName && lstrlenW(fileName) > kMaxFileNameLength) return E_INVALIDARG;
  ImageRecord* picture = m_pUtility->LoadImageFile(fileName);
  if (!picture) return E_INVALIDARG;
  BITMAPINFO info;
  m_pUtility->GetImageInfo(picture, &info);
  RegionList regions;
  try {
    regions.push_back(FullPictureRegion(info.bmiHeader));
  } catch (const std::bad_alloc&) {
    m_pUtility->FreeImage(picture);
    return E_OUTOFMEMORY;
  }

  ReleasePictureAndOverlay();
  m_pPicture = picture;
  // The frame regions are mapped by the overlay that the next frame builds.
  m_SourceRegions.swap(regions);
  std::memcpy(m_szFileName, fileName, (lstrlenW(fileName) + 1) * sizeof(WCHAR));
  return S_OK;
}

STDMETHODIMP KVSubPic::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) {
  CAutoLock lock(&m_csReceive);
  if (!fileName) return E_POINTER;
  *fileName = nullptr;
  const size_t bytes = (lstrlenW(m_szFileName) + 1) * sizeof(WCHAR);
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (copy) {
    std::memcpy(copy, m_szFileName, bytes);
    *fileName = copy;
  }
  if (type) std::memset(type, 0, sizeof(*type));
  return S_OK;
}

STDMETHODIMP KVSubPic::SetSubPicture(HBITMAP bitmap, void* pixels, BITMAPINFO* info) {
  CAutoLock lock(&m_csReceive);
  if (!info || !pixels) return E_INVALIDARG;
  if (!m_pUtility) return E_UNEXPECTED;
  ImageRecord* wrapped = m_pUtility->CreateImageFromDib(bitmap, pixels, info);
  if (!wrapped) return E_OUTOFMEMORY;
  const LONG w = info->bmiHeader.biWidth;
  const int64_t rows = AbsRows(info->bmiHeader.biHeight);
  ImageRecord* picture = rows <= INT32_MAX ? m_pUtility->CreateImage(w, static_cast<LONG>(rows), 32)
                                           : nullptr;
  if (!picture) {
    m_pUtility->FreeImageFromDib(wrapped);
    return E_OUTOFMEMORY;
  }
  const LONG h = static_cast<LONG>(rows);

  ReleasePictureAndOverlay();
  m_pPicture = picture;
  // Same reset as SetRegions without an array; the lock is re-entrant.
  const HRESULT reset = SetRegions(nullptr, 0);
  const HRESULT copied = CopyImage(m_pUtility, m_pPicture, 0, 0, w, h, wrapped, 0, 0);
  m_pUtility->FreeImageFromDib(wrapped);
  return FAILED(reset) ? reset : copied;
}

STDMETHODIMP KVSubPic::SetRegions(RECT* regions, int count) {
  CAutoLock lock(&m_csReceive);
  if (!m_pPicture || !m_pUtility) return E_UNEXPECTED;
  BITMAPINFO info;
  m_pUtility->GetImageInfo(m_pPicture, &info);
  RegionList sourceRegions;
  try {
    if (!regions) {
      sourceRegions.push_back(FullPictureRegion(info.bmiHeader));
    } else if (count > 0) {
      sourceRegions.assign(regions, regions + count);
    }
    // Room for the mapping too, so nothing below can fail half-way.
    m_FrameRegions.reserve(sourceRegions.size());
  } catch (const std::exception&) {
    // No memory for the list, or a count no list could hold.
    return E_OUTOFMEMORY;
  }
  m_SourceRegions.swap(sourceRegions);
  const RECT full = FullPictureRegion(info.bmiHeader);
  return MapRegions(full.right, full.bottom);
}
