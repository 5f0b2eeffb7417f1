/*
 * Blends an overlay made at a box's own size into a frame with the box at an offset, for RGB,
 * packed YUV and 4:2:0 frames. Regions are read in box pixels, moved into frame coordinates and
 * clipped there, and the offset is taken off again to find the overlay's bytes. RGB rectangles go
 * to BlendImage, while both YUV families are walked row by row through ForEachPairRow and blended
 * by row functions picked once a call. The full level uses stored weights as they are; lower
 * levels take rows that scale the alphas first.
 */
#include "placed_blend.h"

#include <algorithm>

#include "alpha_level.h"
#include "blend_image.h"
#include "pair_regions.h"

namespace {

// The part [begin, end) of a run at `start` of `length` units that lies in [0, limit).
struct Span {
  int64_t begin, end;
  bool Empty() const { return end <= begin; }
};

// A run wholly outside keeps its end at or before its begin instead of being clamped to zero
// length: start 120, length 10 and limit 100 give [120, 100). Callers test Empty before taking end
// - begin as a size.
Span Clip(int64_t start, int64_t length, int64_t limit) {
  return {std::max<int64_t>(start, 0), std::min<int64_t>(start + length, limit)};
}

}  // namespace

void BlendRgbRegionsAt(BYTE* frame, const BITMAPINFOHEADER& frameHeader, LONG fw, LONG fh,
                       int64_t x0, int64_t y0, const RECT* regions, size_t regionCount,
                       const ImageRecord* overlay, int level) {
  if (!frame || !regions || !overlay) return;
  const int64_t bw = overlay->info.bmiHeader.biWidth;
  const int64_t bh = AbsRows(overlay->info.bmiHeader.biHeight);
  for (size_t i = 0; i < regionCount; ++i) {
    const RECT& rc = regions[i];
    // Right and bottom are exclusive here, whereas ForEachPairRow counts them as inside. The
    // arithmetic is in 64 bits, so extreme corners cannot wrap past the tests that follow.
    const int64_t w = int64_t{rc.right} - rc.left, h = int64_t{rc.bottom} - rc.top;
    // Whole inside the box or not at all, as the kernels take an overlay rectangle.
    if (w <= 0 || h <= 0 || rc.left < 0 || rc.top < 0 || rc.left + w > bw || rc.top + h > bh)
      continue;
    const Span cols = Clip(rc.left + x0, w, fw);
    const Span rows = Clip(rc.top + y0, h, fh);
    if (cols.Empty() || rows.Empty()) continue;
    // Every value now lies within the frame or the box: 32 bits hold it.
    BlendImage(nullptr, frame, &frameHeader, static_cast<LONG>(cols.begin),
               static_cast<LONG>(rows.begin), static_cast<LONG>(cols.end - cols.begin),
               static_cast<LONG>(rows.end - rows.begin), overlay,
               static_cast<LONG>(cols.begin - x0), static_cast<LONG>(rows.begin - y0), level);
  }
}

void BlendYuy2RegionsAt(BYTE* frame, const BITMAPINFOHEADER& frameHeader, LONG fw, LONG fh,
                        int64_t x0, int64_t y0, LONG bw, LONG bh, const RECT* regions,
                        size_t regionCount, const BYTE* packedOverlay, const BYTE* alphaPlane,
                        PackedYuvOrder order, int level) {
  // An odd x0 would lay a pixel pair, which shares one U and one V, across two pairs of the frame,
  // so nothing is drawn. A zero biHeight is refused because it divides biSizeImage below.
  if (!frame || !regions || frameHeader.biHeight == 0 || (x0 & 1)) return;
  if (!packedOverlay || !alphaPlane || bw <= 0 || bh <= 0 || fw <= 0 || fh <= 0) return;
  const int64_t frameRows = std::min<int64_t>(fh, AbsRows(frameHeader.biHeight));
  const size_t frameStride =
      frameHeader.biSizeImage / static_cast<DWORD>(AbsRows(frameHeader.biHeight));
  // Pairs that lie inside the frame's width and wholly inside one of its rows.
  const int64_t pairEnd =
      std::min<int64_t>(fw, static_cast<int64_t>(frameStride / 2)) & ~int64_t{1};
  const size_t w = static_cast<size_t>(bw);
  const BlendYuy2RowFunction blendRow = PickBlendYuy2Row(order);
  const BlendYuy2LevelRowFunction levelRow = PickBlendYuy2LevelRow(order);
  // The walk is bounded by the box, which keeps reads inside the planes; the frame's own limits
  // are applied in the lambda. Returning from it skips one row, not the region or the list.
  ForEachPairRow(regions, regionCount, bw, bh, bw, [&](size_t r, size_t x, size_t pairs) {
    const int64_t y = static_cast<int64_t>(r) + y0;
    if (y < 0 || y >= frameRows) return;
    // x, x0 and pairEnd are even, so both ends of the clipped run are too and n counts whole
    // pairs. With x0 = -6, x = 4 and 5 pairs the run starts at -2 and clips to [0, 8): ox is 6 and
    // n is 4.
    const Span cols = Clip(static_cast<int64_t>(x) + x0, 2 * static_cast<int64_t>(pairs), pairEnd);
    if (cols.Empty()) return;
    BYTE* out = frame + static_cast<size_t>(y) * frameStride + 2 * static_cast<size_t>(cols.begin);
    const size_t ox = static_cast<size_t>(cols.begin - x0);
    const BYTE* packed = packedOverlay + r * 2 * w + 2 * ox;
    const BYTE* alpha = alphaPlane + r * w + ox;
    const size_t n = static_cast<size_t>(cols.end - cols.begin) / 2;
    if (level == kFullAlphaLevel)
      blendRow(out, packed, alpha, n);
    else
      levelRow(out, packed, alpha, n, level);
  });
}

void BlendYuv420RegionsAt(const Yuv420Frame& frame, LONG fw, LONG fh, int64_t x0, int64_t y0,
                          LONG bw, LONG bh, const RECT* regions, size_t regionCount,
                          const BYTE* alphaPlane, const BYTE* planes, int level) {
  if (!frame.luma || !frame.u || !frame.v || frame.rows <= 0 || !regions || !alphaPlane ||
      !planes || bw <= 0 || bh <= 0 || fw <= 0 || fh <= 0 || (x0 & 1) || (y0 & 1))
    return;
  // Luma columns that a chroma row can serve: an interleaved row has two bytes for two columns, a
  // planar row one. Strides of 640 interleaved and 320 planar both give 640.
  const size_t chromaColumns = frame.interleaved ? frame.chromaStride : 2 * frame.chromaStride;
  const int64_t pairEnd =
      std::min<int64_t>(fw, static_cast<int64_t>(std::min(frame.lumaStride, chromaColumns))) &
      ~int64_t{1};
  const int64_t frameRows = std::min<int64_t>(fh, frame.rows);
  // Rounded down: a frame of 5 rows has chroma rows 0 and 1, so its row 4 gets luma but no chroma.
  const int64_t chromaRows = frame.rows / 2;

  const Yuv420PlaneLayout layout = Yuv420PlanesOf(bw, bh);
  const size_t w = static_cast<size_t>(bw);
  const BYTE* const luma = planes;
  const BYTE* const u = planes + layout.lumaBytes;
  const BYTE* const v = u + layout.blocks;
  const BYTE* const q = v + layout.blocks;
  const BlendYuvPlaneRowFunction planeRow = PickBlendYuvPlaneRow();
  const BlendNv12ChromaRowFunction nv12Row = PickBlendNv12ChromaRow();
  const BlendYuvPlaneLevelRowFunction planeLevelRow = PickBlendYuvPlaneLevelRow();
  const BlendNv12ChromaLevelRowFunction nv12LevelRow = PickBlendNv12ChromaLevelRow();
  const BlendPlanarChromaLevelRowFunction planarLevelRow = PickBlendPlanarChromaLevelRow();

  ForEachPairRow(regions, regionCount, bw, bh, bw, [&](size_t r, size_t x, size_t pairs) {
    const int64_t y = static_cast<int64_t>(r) + y0;
    if (y < 0 || y >= frameRows) return;
    const Span cols = Clip(static_cast<int64_t>(x) + x0, 2 * static_cast<int64_t>(pairs), pairEnd);
    if (cols.Empty()) return;
    const size_t fx = static_cast<size_t>(cols.begin);
    const size_t ox = static_cast<size_t>(cols.begin - x0);
    const size_t n = static_cast<size_t>(cols.end - cols.begin) / 2;
    BYTE* const lumaOut = frame.luma + static_cast<size_t>(y) * frame.lumaStride + fx;
    const BYTE* const lumaIn = luma + r * w + ox;
    const BYTE* const alpha = alphaPlane + r * w + ox;
    if (level == kFullAlphaLevel)
      planeRow(lumaOut, lumaIn, alpha, 2 * n);
    else
      planeLevelRow(lumaOut, lumaIn, alpha, 2 * n, level);
    // y0 is even: an even box row is an even frame row, the top of a block in both. Only
    // whole blocks of the box, as in a frame of its size: an odd box's last row is luma.
    if ((r & 1) || r / 2 >= static_cast<size_t>(bh / 2) || y / 2 >= chromaRows) return;
    const size_t fj = static_cast<size_t>(y / 2), fi = fx / 2;
    const size_t k = (r / 2) * layout.blocksPerRow + ox / 2;
    BYTE* const uOut = frame.u + fj * frame.chromaStride;
    BYTE* const vOut = frame.v + fj * frame.chromaStride;
    // Below the full level the block weight comes from the scaled alphas of its two rows.
    if (frame.interleaved) {
      // The whole-block test above leaves r + 1 below bh, so alpha + w is still a row of the box.
      if (level == kFullAlphaLevel)
        nv12Row(uOut + 2 * fi, u + k, v + k, q + k, n);
      else
        nv12LevelRow(uOut + 2 * fi, u + k, v + k, alpha, alpha + w, n, level);
    } else if (level == kFullAlphaLevel) {
      // A U or V plane has one byte and one weight a block, as luma has one of each a pixel, so
      // the luma row function serves here.
      planeRow(uOut + fi, u + k, q + k, n);
      planeRow(vOut + fi, v + k, q + k, n);
    } else {
      planarLevelRow(uOut + fi, vOut + fi, u + k, v + k, alpha, alpha + w, n, level);
    }
  });
}
