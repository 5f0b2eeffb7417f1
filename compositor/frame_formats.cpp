#include "frame_formats.h"

#include <uuids.h>

#include "blend/blend_image.h"
#include "blend/placed_blend.h"
#include "blend/yuv420_overlay.h"
#include "blend/yuy2_overlay.h"
#include "scale/stretch_image.h"

// FOURCC 'I420' in the subtype form of every FOURCC: XXXXXXXX-0000-0010-8000-00AA00389B71.
const GUID KV_MEDIASUBTYPE_I420 = {
    0x30323449, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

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

// The RGB blend takes its row length from biWidth and biBitCount alone.
uint64_t RgbFrameBytes(const BITMAPINFOHEADER& header, LONG, LONG, uint64_t) {
  const WORD bits = header.biBitCount;
  if ((bits != 24 && bits != 32) || header.biWidth <= 0) return 0;
  return static_cast<uint64_t>(DibRowBytes(header.biWidth, bits)) * AbsRows(header.biHeight);
}

// The YUY2 blend takes its row length from biSizeImage; the frame's pixel pairs must fit
// inside such a row, and all rows inside the buffer.
uint64_t PackedFrameBytes(const BITMAPINFOHEADER& frameHeader, LONG fw, LONG, uint64_t) {
  const BITMAPINFOHEADER header = Yuy2FrameHeader(frameHeader);
  const int64_t rows = AbsRows(header.biHeight);
  if (rows == 0 || 2 * static_cast<int64_t>(fw) > header.biSizeImage / rows) return 0;
  return header.biSizeImage;
}

// All planes, laid out from biWidth and biHeight, or where the sample's size says the
// rows are padded, by that padding; biSizeImage is not needed for the layout and not
// trusted.
template <Yuv420Layout layout>
uint64_t PlanarFrameBytes(const BITMAPINFOHEADER& header, LONG fw, LONG fh, uint64_t available) {
  return FindYuv420Frame(nullptr, available, header, fw, fh, layout, nullptr);
}

HRESULT BuildImageOverlay(CImageUtility* utility, const ImageRecord* picture,
                          const BITMAPINFOHEADER&, LONG fw, LONG fh, FrameOverlay* overlay) {
  // Not cleared: the stretch writes every byte, in bands, which also first touch a fresh
  // section's pages side by side. An overlay that fails is never blended. A kept record of
  // another size (the last overlay, after a size change) is released beside the bands:
  // releasing an 8K section costs about as long as building a 4K overlay.
  ImageRecord* displaced = nullptr;
  overlay->image = utility->CreateImageToOverwrite(fw, fh, 32, &displaced);
  const auto releaseDisplaced = [utility, &displaced] {
    if (displaced) utility->ReleaseImage(displaced);
    displaced = nullptr;
  };
  // Short of memory with the kept record held: once more without it.
  if (!overlay->image && displaced) {
    releaseDisplaced();
    overlay->image = utility->CreateImageToOverwrite(fw, fh, 32);
  }
  if (!overlay->image) return E_OUTOFMEMORY;
  return FAILED(StretchWholeImage(overlay->image, picture, 0, releaseDisplaced)) ? S_FALSE : S_OK;
}

// Planes of this size (a frame's build, over the planes it replaces) are written over
// rather than made again.
template <bool yuv420>
HRESULT BuildPlaneOverlay(CImageUtility*, const ImageRecord* picture, const BITMAPINFOHEADER&,
                          LONG fw, LONG fh, FrameOverlay* overlay) {
  const HRESULT hr = BuildOverlayPlanes(picture, fw, fh, yuv420, &overlay->planes);
  // Out of memory: the next frame tries again instead of passing without the picture
  // until the frame size changes.
  if (hr == E_OUTOFMEMORY) return E_OUTOFMEMORY;
  return hr == S_OK ? S_OK : S_FALSE;
}

void BlendRgbFrame(CImageUtility* utility, BYTE* frame, uint64_t, const BITMAPINFOHEADER& header,
                   const FrameOverlay& overlay, const RegionList& regions) {
  for (const RECT& region : regions) {
    const int64_t w = static_cast<int64_t>(region.right) - region.left;
    const int64_t h = static_cast<int64_t>(region.bottom) - region.top;
    if (!FitsLong(w) || !FitsLong(h)) continue;
    // A region the blend refuses (one reaching beyond the overlay) is skipped.
    BlendImage(utility, frame, &header, region.left, region.top, static_cast<LONG>(w),
               static_cast<LONG>(h), overlay.image, region.left, region.top);
  }
}

template <PackedYuvOrder order>
void BlendPackedFrame(CImageUtility*, BYTE* frame, uint64_t, const BITMAPINFOHEADER& frameHeader,
                      const FrameOverlay& overlay, const RegionList& regions) {
  const BITMAPINFOHEADER header = Yuy2FrameHeader(frameHeader);
  const OverlayPlanes& planes = overlay.planes;
  BlendYuy2Regions(frame, &header, planes.width, planes.height, regions.data(), regions.size(),
                   planes.packed, planes.alpha, order);
}

// Frames of one family share their planes; only where the chroma lies differs.
template <Yuv420Layout layout>
void BlendPlanarFrame(CImageUtility*, BYTE* frame, uint64_t available,
                      const BITMAPINFOHEADER& header, const FrameOverlay& overlay,
                      const RegionList& regions) {
  const OverlayPlanes& planes = overlay.planes;
  Yuv420Frame located;
  if (FindYuv420Frame(frame, available, header, planes.width, planes.height, layout, &located))
    BlendYuv420Regions(located, planes.width, planes.height, regions.data(), regions.size(),
                       planes.alpha, planes.yuv420);
}

void BlendRgbPlaced(BYTE* frame, uint64_t, const BITMAPINFOHEADER& header, LONG fw, LONG fh, int64_t x0,
                    int64_t y0, int level, const FrameOverlay& overlay, const RegionList& regions) {
  BlendRgbRegionsAt(frame, header, fw, fh, x0, y0, regions.data(), regions.size(), overlay.image,
                    level);
}

template <PackedYuvOrder order>
void BlendPackedPlaced(BYTE* frame, uint64_t, const BITMAPINFOHEADER& header, LONG fw, LONG fh, int64_t x0,
                       int64_t y0, int level, const FrameOverlay& overlay,
                       const RegionList& regions) {
  const OverlayPlanes& planes = overlay.planes;
  BlendYuy2RegionsAt(frame, Yuy2FrameHeader(header), fw, fh, x0, y0, planes.width, planes.height,
                     regions.data(), regions.size(), planes.packed, planes.alpha, order, level);
}

template <Yuv420Layout layout>
void BlendPlanarPlaced(BYTE* frame, uint64_t available, const BITMAPINFOHEADER& header, LONG fw,
                       LONG fh, int64_t x0, int64_t y0, int level, const FrameOverlay& overlay,
                       const RegionList& regions) {
  const OverlayPlanes& planes = overlay.planes;
  Yuv420Frame located;
  if (FindYuv420Frame(frame, available, header, fw, fh, layout, &located))
    BlendYuv420RegionsAt(located, fw, fh, x0, y0, planes.width, planes.height, regions.data(),
                         regions.size(), planes.alpha, planes.yuv420, level);
}

}  // namespace

const AcceptedSubtype kAcceptedSubtypes[kAcceptedSubtypeCount] = {
    {&MEDIASUBTYPE_ARGB32, FRAME_ARGB32, FRAME_FAMILY_RGB, RgbFrameBytes, BuildImageOverlay,
     BlendRgbFrame, REGION_RULE_HALF_OPEN, BlendRgbPlaced},
    {&MEDIASUBTYPE_RGB32, FRAME_RGB32, FRAME_FAMILY_RGB, RgbFrameBytes, BuildImageOverlay,
     BlendRgbFrame, REGION_RULE_HALF_OPEN, BlendRgbPlaced},
    {&MEDIASUBTYPE_RGB24, FRAME_RGB24, FRAME_FAMILY_RGB, RgbFrameBytes, BuildImageOverlay,
     BlendRgbFrame, REGION_RULE_HALF_OPEN, BlendRgbPlaced},
    {&MEDIASUBTYPE_YUY2, FRAME_YUY2, FRAME_FAMILY_YUY2, PackedFrameBytes, BuildPlaneOverlay<false>,
     BlendPackedFrame<PACKED_YUY2>, REGION_RULE_PIXEL_PAIRS, BlendPackedPlaced<PACKED_YUY2>},
    {&MEDIASUBTYPE_NV12, FRAME_NV12, FRAME_FAMILY_YUV420, PlanarFrameBytes<YUV420_NV12>,
     BuildPlaneOverlay<true>, BlendPlanarFrame<YUV420_NV12>, REGION_RULE_PIXEL_PAIRS,
     BlendPlanarPlaced<YUV420_NV12>},
    {&MEDIASUBTYPE_YV12, FRAME_YV12, FRAME_FAMILY_YUV420, PlanarFrameBytes<YUV420_YV12>,
     BuildPlaneOverlay<true>, BlendPlanarFrame<YUV420_YV12>, REGION_RULE_PIXEL_PAIRS,
     BlendPlanarPlaced<YUV420_YV12>},
    {&MEDIASUBTYPE_IYUV, FRAME_IYUV, FRAME_FAMILY_YUV420, PlanarFrameBytes<YUV420_I420>,
     BuildPlaneOverlay<true>, BlendPlanarFrame<YUV420_I420>, REGION_RULE_PIXEL_PAIRS,
     BlendPlanarPlaced<YUV420_I420>},
    {&KV_MEDIASUBTYPE_I420, FRAME_I420, FRAME_FAMILY_YUV420, PlanarFrameBytes<YUV420_I420>,
     BuildPlaneOverlay<true>, BlendPlanarFrame<YUV420_I420>, REGION_RULE_PIXEL_PAIRS,
     BlendPlanarPlaced<YUV420_I420>},
    {&MEDIASUBTYPE_UYVY, FRAME_UYVY, FRAME_FAMILY_YUY2, PackedFrameBytes, BuildPlaneOverlay<false>,
     BlendPackedFrame<PACKED_UYVY>, REGION_RULE_PIXEL_PAIRS, BlendPackedPlaced<PACKED_UYVY>},
};

const AcceptedSubtype* FindAcceptedSubtype(const GUID& subtype) {
  for (const AcceptedSubtype& accepted : kAcceptedSubtypes) {
    if (subtype == *accepted.subtype) return &accepted;
  }
  return nullptr;
}

const AcceptedSubtype* FindFrameFormat(FrameFormat format) {
  for (const AcceptedSubtype& accepted : kAcceptedSubtypes) {
    if (accepted.format == format) return &accepted;
  }
  return nullptr;
}
