// The one table of frame formats: for every subtype the module takes, what a frame of it
// needs and how the picture is drawn into it. The compositor dispatches through it, the
// pins accept and register from it; a new format is one entry and its kernels.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "blend/overlay_planes.h"
#include "image/image_utility.h"
#include "region_list.h"

// Frames of one family share one overlay, made from the picture at the frame size.
enum FrameFamily {
  FRAME_FAMILY_NONE,    // no type, or one the module does not take
  FRAME_FAMILY_RGB,     // RGB24, RGB32, ARGB32: blended from the 32-bit overlay
  FRAME_FAMILY_YUY2,    // packed 4:2:2 (YUY2, UYVY), top-down: blended from the YUY2 planes
  FRAME_FAMILY_YUV420,  // planar 4:2:0 (NV12, YV12, IYUV, I420), top-down: from the alpha
                        // plane and the 4:2:0 block planes
};

// The layout within the family: one per accepted subtype.
enum FrameFormat {
  FRAME_FORMAT_NONE,
  FRAME_ARGB32,
  FRAME_RGB32,
  FRAME_RGB24,
  FRAME_YUY2,
  FRAME_NV12,
  FRAME_YV12,
  FRAME_IYUV,
  FRAME_I420,
  FRAME_UYVY,
};

// How a frame region (frame pixels, after the mapping from picture pixels) is read at its
// edges; include/kvsubpic.h tells hosts the same beside SetRegions.
enum RegionRule {
  // BlendImage's: the pixels [left, right) x [top, bottom). A region that reaches outside
  // the frame rectangle's size on any side is not drawn at all (never cut); one with no
  // pixels is skipped, and the regions after it are still drawn.
  REGION_RULE_HALF_OPEN,
  // ForEachPairRow's (blend/pair_regions.h): the columns from left rounded toward zero to
  // an even column through right inclusive, rounded up to whole pixel pairs, and the rows
  // top through bottom inclusive; the part outside the frame is cut off. A region that
  // comes out without a column or a row ends the list. 4:2:0 chroma: the 2 x 2 blocks
  // whose top-left pixel's luma is drawn.
  REGION_RULE_PIXEL_PAIRS,
};

// The overlay of one family: the 32-bit image (RGB) or the planes (YUV).
struct FrameOverlay {
  ImageRecord* image = nullptr;  // bottom-up, the box's size (the frame's when stretched)
  // Of a YUV build; a frame's build of the same size writes over the ones it replaces.
  OverlayPlanes planes;
};

struct AcceptedSubtype {
  const GUID* subtype;  // the DirectShow subtype (for FOURCC formats also Media Foundation's)
  FrameFormat format;
  FrameFamily family;
  // Bytes a frame with this header needs in a sample of `available` bytes, fw x fh (above
  // 0) the frame rectangle's size; 0 when the header gives no frame that can be drawn. The
  // rows of a 4:2:0 frame may be padded beyond what the header says, which only the
  // sample's size tells (FindYuv420Frame).
  uint64_t (*frameBytes)(const BITMAPINFOHEADER& header, LONG fw, LONG fh, uint64_t available);
  // The family's overlay, fw x fh, from the whole picture (its header given). S_OK;
  // S_FALSE when the picture cannot be scaled; E_OUTOFMEMORY (nothing made).
  HRESULT (*buildOverlay)(CImageUtility* utility, const ImageRecord* picture,
                          const BITMAPINFOHEADER& pictureHeader, LONG fw, LONG fh,
                          FrameOverlay* overlay);
  // The overlay into a frame in a sample of `available` bytes that frameBytes accepted,
  // inside each frame region in list order.
  void (*blend)(CImageUtility* utility, BYTE* frame, uint64_t available,
                const BITMAPINFOHEADER& header, const FrameOverlay& overlay,
                const RegionList& regions);
  RegionRule regionRule;
  // The overlay, made at a box's size, into a frame of fw x fh with the box's top-left at
  // (x0, y0) (rounded as the family needs), at frame level `level`: blend/placed_blend.h.
  // The frame in a sample of `available` bytes that frameBytes accepted.
  void (*blendPlaced)(BYTE* frame, uint64_t available, const BITMAPINFOHEADER& header, LONG fw,
                      LONG fh, int64_t x0, int64_t y0, int level, const FrameOverlay& overlay,
                      const RegionList& regions);
};

// The I420 FOURCC subtype (the layout of MEDIASUBTYPE_IYUV), which the stream headers do
// not name.
extern const GUID KV_MEDIASUBTYPE_I420;

// In the order the pins compare and register them: the original four first.
constexpr size_t kAcceptedSubtypeCount = 9;
extern const AcceptedSubtype kAcceptedSubtypes[kAcceptedSubtypeCount];

// The entry of a subtype or a format; null for one not in the table.
const AcceptedSubtype* FindAcceptedSubtype(const GUID& subtype);
const AcceptedSubtype* FindFrameFormat(FrameFormat format);
