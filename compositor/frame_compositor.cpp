// The picture into one frame, in place, under the picture lock.
#include "frame_compositor.h"

#include <new>

#include "blend/blend_image.h"
#include "blend/yuv420_overlay.h"
#include "blend/yuy2_overlay.h"
#include "scale/stretch_image.h"
#include "video_geometry.h"

namespace {

bool FitsLong(int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; }

// The header the YUY2 blend is given. Some sources leave biSizeImage 0; their rows are
// then 2 * biWidth bytes, which is what biSizeImage / |biHeight| must give. A size that
// does not fit the field stays 0, and such a frame is not drawn.
BITMAPINFOHEADER Yuy2FrameHeader(const BITMAPINFOHEADER& header) {
  BITMAPINFOHEADER sized = header;
  if (sized.biSizeImage == 0 && sized.biWidth > 0) {
    const int64_t bytes = 2 * static_cast<int64_t>(sized.biWidth) * AbsRows(sized.biHeight);
    if (bytes <= UINT32_MAX) sized.biSizeImage = static_cast<DWORD>(bytes);
  }
  return sized;
}

}  // namespace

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
  if (m_pOverlay && m_pUtility) {
    m_pUtility->FreeImage(m_pOverlay);
    m_pOverlay = nullptr;
  }
  delete m_pUtility;
  m_pUtility = nullptr;
  ReleaseOverlayPlanes(&m_Planes);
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
  m_FrameFormat = type.format;
  m_FrameFamily = FrameFamilyOfFormat(type.format);
}

FrameType FrameCompositor::CurrentFrameType() const {
  std::lock_guard<std::mutex> lock(m_csPicture);
  FrameType type;
  type.format = m_FrameFormat;
  type.rcFrame = m_rcFrame;
  type.bihFrame = m_bihFrame;
  return type;
}

bool FrameCompositor::HasPicture() const {
  std::lock_guard<std::mutex> lock(m_csPicture);
  return m_pPicture && m_pUtility;
}

bool FrameCompositor::BufferHoldsFrame(int64_t size, LONG fw) const {
  const int64_t rows = AbsRows(m_bihFrame.biHeight);
  if (size <= 0 || rows == 0) return false;
  switch (m_FrameFamily) {
    case FRAME_FAMILY_RGB: {
      // The RGB blend takes its row length from biWidth and biBitCount alone.
      const WORD bits = m_bihFrame.biBitCount;
      if ((bits != 24 && bits != 32) || m_bihFrame.biWidth <= 0) return false;
      return DibRowBytes(m_bihFrame.biWidth, bits) * rows <= size;
    }
    case FRAME_FAMILY_YUY2: {
      // The YUY2 blend takes its row length from biSizeImage; the frame's pixel pairs must
      // fit inside such a row, and all rows inside the buffer.
      const BITMAPINFOHEADER header = Yuy2FrameHeader(m_bihFrame);
      const int64_t stride = header.biSizeImage / rows;
      return header.biSizeImage <= size && 2 * static_cast<int64_t>(fw) <= stride;
    }
    case FRAME_FAMILY_YUV420: {
      // All planes, laid out from biWidth and biHeight, inside the buffer; biSizeImage is
      // not needed for the layout and not trusted.
      const uint64_t bytes = Yuv420FrameBytes(m_bihFrame);
      return bytes != 0 && bytes <= static_cast<uint64_t>(size);
    }
    case FRAME_FAMILY_NONE:
      break;
  }
  return false;
}

bool FrameCompositor::OverlayFitsFrame(LONG fw, LONG fh) const {
  // A switch of family at the same size needs the other family's overlay: the 32-bit
  // image, the packed planes or the 4:2:0 planes.
  if (m_OverlayFamily != m_FrameFamily) return false;
  if (m_OverlayFamily != FRAME_FAMILY_RGB) return m_Planes.width == fw && m_Planes.height == fh;
  BITMAPINFO info;
  if (!m_pOverlay || FAILED(m_pUtility->GetImageInfo(m_pOverlay, &info))) return false;
  const BITMAPINFOHEADER& h = info.bmiHeader;
  return h.biWidth == fw && AbsRows(h.biHeight) == fh;
}

void FrameCompositor::ReleaseOverlay() {
  if (m_pOverlay) m_pUtility->FreeImage(m_pOverlay);
  m_pOverlay = nullptr;
  m_OverlayFamily = FRAME_FAMILY_NONE;
}

HRESULT FrameCompositor::BuildOverlay(LONG fw, LONG fh) {
  BITMAPINFO picture = {};
  HRESULT hr = m_pUtility->GetImageInfo(m_pPicture, &picture);
  const LONG pw = picture.bmiHeader.biWidth;
  const int64_t ph = AbsRows(picture.bmiHeader.biHeight);
  if (m_FrameFamily == FRAME_FAMILY_RGB) {
    m_pOverlay = m_pUtility->CreateImage(fw, fh, 32);
    if (!m_pOverlay) return E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) {
      hr = FitsLong(ph) ? StretchImage(m_pUtility, m_pOverlay, 0, 0, fw, fh, m_pPicture, 0, 0, pw,
                                       static_cast<LONG>(ph), STRETCH_BILINEAR, 0)
                        : E_INVALIDARG;
    }
  } else if (SUCCEEDED(hr)) {
    // Planes of this size are written over rather than made again.
    hr = BuildOverlayPlanes(m_pPicture, fw, fh, m_FrameFamily == FRAME_FAMILY_YUV420, &m_Planes);
    // Out of memory: the next frame tries again instead of passing without the picture
    // until the frame size changes.
    if (hr == E_OUTOFMEMORY) return E_OUTOFMEMORY;
    if (hr != S_OK) hr = E_FAIL;
  }
  if (FAILED(hr)) {
    // The frame goes on unchanged; the next one tries again.
    ReleaseOverlay();
    return S_FALSE;
  }
  m_OverlayFamily = m_FrameFamily;
  if (FAILED(MapRegions(pw, static_cast<LONG>(ph)))) {
    ReleaseOverlay();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT FrameCompositor::ComposeFrame(const FrameType* changed, BYTE* frame, int64_t bytes) {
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

  if (!OverlayFitsFrame(fw, fh)) {
    ReleaseOverlay();
    const HRESULT hr = BuildOverlay(fw, fh);
    if (hr == S_FALSE) return S_OK;
    if (FAILED(hr)) return hr;
  }

  switch (m_FrameFamily) {
    case FRAME_FAMILY_RGB:
      for (const RECT& region : m_FrameRegions) {
        const int64_t w = static_cast<int64_t>(region.right) - region.left;
        const int64_t h = static_cast<int64_t>(region.bottom) - region.top;
        if (!FitsLong(w) || !FitsLong(h)) continue;
        // A region the blend refuses (one reaching beyond the overlay) is skipped.
        BlendImage(m_pUtility, frame, &m_bihFrame, region.left, region.top,
                   static_cast<LONG>(w), static_cast<LONG>(h), m_pOverlay, region.left,
                   region.top);
      }
      break;
    case FRAME_FAMILY_YUY2: {
      const BITMAPINFOHEADER header = Yuy2FrameHeader(m_bihFrame);
      BlendYuy2Regions(frame, &header, m_Planes.width, m_Planes.height, m_FrameRegions.data(),
                       m_FrameRegions.size(), m_Planes.packed, m_Planes.alpha,
                       m_FrameFormat == FRAME_UYVY ? PACKED_UYVY : PACKED_YUY2);
      break;
    }
    case FRAME_FAMILY_YUV420: {
      // Frames of one family share their planes; only where the chroma lies differs.
      const Yuv420Layout layout = m_FrameFormat == FRAME_NV12   ? YUV420_NV12
                                  : m_FrameFormat == FRAME_YV12 ? YUV420_YV12
                                                                : YUV420_I420;
      Yuv420Frame planes;
      if (LocateYuv420Frame(frame, m_bihFrame, layout, &planes))
        BlendYuv420Regions(planes, m_Planes.width, m_Planes.height, m_FrameRegions.data(),
                           m_FrameRegions.size(), m_Planes.alpha, m_Planes.yuv420);
      break;
    }
    case FRAME_FAMILY_NONE:
      break;
  }
  return S_OK;
}
