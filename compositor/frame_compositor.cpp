// The picture into one frame, in place, under the picture lock.
#include "frame_compositor.h"

#include <new>

#include "blend/alpha_level.h"

FrameCompositor::FrameCompositor() {
  m_szFileName[0] = 0;
  // Without one every picture call and every frame answers E_UNEXPECTED; the host says so.
  m_pUtility = new (std::nothrow) CImageUtility();
}

FrameCompositor::~FrameCompositor() {
  // Images first: the utility that made them ends the GDI+ session when it goes.
  if (m_pPicture && m_pUtility) {
    m_pUtility->FreeImage(m_pPicture);
    m_pPicture = nullptr;
  }
  if (m_Overlay.image && m_pUtility) {
    m_pUtility->FreeImage(m_Overlay.image);
    m_Overlay.image = nullptr;
  }
  delete m_pUtility;
  m_pUtility = nullptr;
  ReleaseOverlayPlanes(&m_Overlay.planes);
  RegionList().swap(m_FrameRegions);
  RegionList().swap(m_SourceRegions);
}

void FrameCompositor::SetFrameType(const FrameType& type) {
  std::lock_guard<std::mutex> lock(m_csPicture);
  TakeFrameType(type);
}

void FrameCompositor::TakeFrameType(const FrameType& type) {
  m_rcFrame = type.rcFrame;
  m_bihFrame = type.bihFrame;
  m_pFrameFormat = FindFrameFormat(type.format);
}

FrameType FrameCompositor::CurrentFrameType() const {
  std::lock_guard<std::mutex> lock(m_csPicture);
  FrameType type;
  type.format = m_pFrameFormat ? m_pFrameFormat->format : FRAME_FORMAT_NONE;
  type.rcFrame = m_rcFrame;
  type.bihFrame = m_bihFrame;
  return type;
}

bool FrameCompositor::HasPicture() const {
  std::lock_guard<std::mutex> lock(m_csPicture);
  return m_pPicture && m_pUtility;
}

FrameFamily FrameCompositor::Family() const {
  return m_pFrameFormat ? m_pFrameFormat->family : FRAME_FAMILY_NONE;
}

bool FrameCompositor::BufferHoldsFrame(int64_t size, LONG fw) const {
  if (!m_pFrameFormat || size <= 0 || AbsRows(m_bihFrame.biHeight) == 0) return false;
  const uint64_t bytes = m_pFrameFormat->frameBytes(m_bihFrame, fw);
  return bytes != 0 && bytes <= static_cast<uint64_t>(size);
}

bool FrameCompositor::OverlayFitsBox(LONG bw, LONG bh) const {
  // A switch of family at the same size needs the other family's overlay: the 32-bit
  // image, the packed planes or the 4:2:0 planes.
  if (m_OverlayFamily != Family()) return false;
  if (!m_Overlay.image) return m_Overlay.planes.width == bw && m_Overlay.planes.height == bh;
  BITMAPINFO info;
  if (FAILED(m_pUtility->GetImageInfo(m_Overlay.image, &info))) return false;
  const BITMAPINFOHEADER& h = info.bmiHeader;
  return h.biWidth == bw && AbsRows(h.biHeight) == bh;
}

void FrameCompositor::ReleaseOverlay() {
  if (m_Overlay.image) m_pUtility->FreeImage(m_Overlay.image);
  m_Overlay.image = nullptr;
  m_OverlayFamily = FRAME_FAMILY_NONE;
}

HRESULT FrameCompositor::BuildOverlay(LONG bw, LONG bh) {
  // The box, which is the frame under KVSP_STRETCH.
  m_rcBox = RECT{0, 0, bw, bh};
  BITMAPINFO picture = {};
  HRESULT hr = m_pUtility->GetImageInfo(m_pPicture, &picture);
  if (SUCCEEDED(hr)) {
    hr = m_pFrameFormat->buildOverlay(m_pUtility, m_pPicture, picture.bmiHeader, bw, bh,
                                      &m_Overlay);
    if (hr == E_OUTOFMEMORY) return E_OUTOFMEMORY;
  }
  if (hr != S_OK) {
    // The frame goes on unchanged; the next one tries again.
    ReleaseOverlay();
    return S_FALSE;
  }
  m_OverlayFamily = m_pFrameFormat->family;
  const LONG pw = picture.bmiHeader.biWidth;
  const LONG ph = static_cast<LONG>(AbsRows(picture.bmiHeader.biHeight));
  if (FAILED(MapRegions(pw, ph))) {
    ReleaseOverlay();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT FrameCompositor::ComposeFrame(const FrameType* changed, BYTE* frame, int64_t bytes,
                                      const REFERENCE_TIME* time) {
  // One frame's composition only: a host hands the frame on after this returns.
  std::lock_guard<std::mutex> lock(m_csPicture);
  if (!m_pPicture || !m_pUtility) return E_UNEXPECTED;
  if (!frame) return E_INVALIDARG;
  if (changed) TakeFrameType(*changed);

  const LONG fw = FrameWidth(m_rcFrame);
  const LONG fh = FrameHeight(m_rcFrame);
  // A frame without a pixel to draw (a YUY2 header of width 0, a source rectangle too tall
  // for 32 bits), or a header that promises more than the buffer holds: the frame goes on
  // untouched.
  if (fw <= 0 || fh <= 0 || !BufferHoldsFrame(bytes, fw)) return S_OK;

  // Outside the window no pixel is written; a frame without a time is at full level.
  int fade = 255;
  if (time) {
    if (!InTimeWindow(m_Window, *time)) return S_OK;
    fade = FadeLevel(m_Window, *time);
  }
  const int level = FrameLevel(m_Placement.dwOpacity, fade);

  BITMAPINFO picture = {};
  if (FAILED(m_pUtility->GetImageInfo(m_pPicture, &picture))) return S_OK;
  const int64_t ph = AbsRows(picture.bmiHeader.biHeight);
  if (ph > INT32_MAX) return S_OK;
  const PlacedBox box = PlaceBox(m_Placement, fw, fh, picture.bmiHeader.biWidth,
                                 static_cast<LONG>(ph), Family());
  // A box of no pixels draws nothing; one beyond 32 bits could never be made.
  if (box.width <= 0 || box.height <= 0 || box.width > INT32_MAX || box.height > INT32_MAX)
    return S_OK;
  const LONG bw = static_cast<LONG>(box.width), bh = static_cast<LONG>(box.height);

  if (!OverlayFitsBox(bw, bh)) {
    ReleaseOverlay();
    const HRESULT hr = BuildOverlay(bw, bh);
    if (hr == S_FALSE) return S_OK;
    if (FAILED(hr)) return hr;
  }

  if (m_Placement.dwMode != KVSP_STRETCH || level != kFullAlphaLevel) {
    m_pFrameFormat->blendPlaced(frame, m_bihFrame, fw, fh, box.x, box.y, level, m_Overlay,
                                m_FrameRegions);
    return S_OK;
  }
  // The picture over the whole frame at full level: the blend IKVSubPic always drew.
  m_pFrameFormat->blend(m_pUtility, frame, m_bihFrame, m_Overlay, m_FrameRegions);
  return S_OK;
}
