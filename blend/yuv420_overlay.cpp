// 4:2:0 frames get the YUY2 overlay's values, resampled for their chroma:
//
// - Luma, per pixel, exactly as in a YUY2 frame: byte_blend.h's rule with d the frame's
//   luma byte, s the packed overlay's luma byte of the pixel and w its alpha. The luma plane
//   of a 4:2:0 frame thus comes out equal to the luma bytes of the same frame blended as YUY2.
// - Chroma, per 2 x 2 block with overlay pixels p0 = (2i, 2j), p1 = (2i + 1, 2j),
//   p2 = (2i, 2j + 1), p3 = (2i + 1, 2j + 1) (column, row): the source colour is the
//   alpha-weighted mean of the four, computed as the YUY2 conversion does it for a pair:
//   s = A0 + A1 + A2 + A3, wk = Ak / s in single precision (all 0.25 when s = 0), per
//   channel m = ((C3 w3 + C2 w2) + C1 w1) + C0 w0 with every product and sum rounded to
//   single precision, then truncated toward zero; Us and Vs from (Rm, Gm, Bm) by the
//   conversion's formulas. The block weight is q = s >> 2, and U and V are blended by the
//   same rule with weight q.
// - An overlay of odd height has a last block row with one overlay row: its lower pixels
//   repeat the upper ones (p2 = p0, p3 = p1), so its weight is the pair weight of YUY2.
//   An odd width leaves the last column unpaired; it is never drawn, as in YUY2 frames.
// - A block's chroma is drawn exactly when its top-left pixel's luma is drawn.
//
// Us, Vs and q are kept in planes made once per overlay, beside the packed overlay.
#include "yuv420_overlay.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <new>

#include "byte_blend.h"
#include "image/image_record.h"
#include "pair_regions.h"
#include "simd/simd_row.h"
#include "yuy2_convert.h"
#include "yuy2_overlay.h"

#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "The 4:2:0 chroma means need single-precision float evaluation (-msse2 -mfpmath=sse)"
#endif

namespace {

struct BlockChroma {
  BYTE u, v, weight;
};

// Each product and each partial sum is a float of its own: the order and the rounding
// are part of the result (this file is built without fused multiply-adds).
inline int32_t BlockMean(int c, const BYTE* p0, const BYTE* p1, const BYTE* p2,
                         const BYTE* p3, const float w[4]) {
  const float c3 = static_cast<float>(p3[c]) * w[3];
  const float c2 = static_cast<float>(p2[c]) * w[2];
  float sum = c3 + c2;
  const float c1 = static_cast<float>(p1[c]) * w[1];
  sum = sum + c1;
  const float c0 = static_cast<float>(p0[c]) * w[0];
  sum = sum + c0;
  return static_cast<int32_t>(sum);
}

BlockChroma ChromaOfBlock(const BYTE* p0, const BYTE* p1, const BYTE* p2, const BYTE* p3) {
  const int s = p0[3] + p1[3] + p2[3] + p3[3];
  float w[4] = {0.25f, 0.25f, 0.25f, 0.25f};
  if (s > 0) {
    const float total = static_cast<float>(s);
    w[0] = static_cast<float>(p0[3]) / total;
    w[1] = static_cast<float>(p1[3]) / total;
    w[2] = static_cast<float>(p2[3]) / total;
    w[3] = static_cast<float>(p3[3]) / total;
  }
  const int32_t bm = BlockMean(0, p0, p1, p2, p3, w);
  const int32_t gm = BlockMean(1, p0, p1, p2, p3, w);
  const int32_t rm = BlockMean(2, p0, p1, p2, p3, w);
  return {ChromaU(rm, gm, bm), ChromaV(rm, gm, bm), static_cast<BYTE>(s >> 2)};
}

struct PlaneSizes {
  size_t luma, blocksPerRow, blockRows;
};

PlaneSizes SizesOf(LONG width, LONG height) {
  return {static_cast<size_t>(width) * static_cast<size_t>(height),
          static_cast<size_t>(width / 2), static_cast<size_t>(height / 2 + (height & 1))};
}

}  // namespace

Yuv420PlaneLayout Yuv420PlanesOf(LONG width, LONG height) {
  const PlaneSizes sizes = SizesOf(width, height);
  return {sizes.luma, sizes.blocksPerRow, sizes.blocksPerRow * sizes.blockRows};
}

uint64_t Yuv420FrameBytes(const BITMAPINFOHEADER& header) {
  const int64_t rows = AbsRows(header.biHeight);
  if (header.biWidth <= 0 || rows == 0 || rows > INT32_MAX || (header.biWidth & 1) || (rows & 1))
    return 0;
  const uint64_t luma = static_cast<uint64_t>(header.biWidth) * static_cast<uint64_t>(rows);
  return luma + luma / 2;
}

bool LocateYuv420Frame(BYTE* frame, const BITMAPINFOHEADER& header, Yuv420Layout layout,
                       Yuv420Frame* planes) {
  // A frame this process could not address cannot be there either.
  const uint64_t bytes = Yuv420FrameBytes(header);
  if (!frame || !planes || bytes == 0 || bytes > static_cast<uint64_t>(PTRDIFF_MAX)) return false;
  const size_t width = static_cast<size_t>(header.biWidth);
  const size_t rows = static_cast<size_t>(AbsRows(header.biHeight));
  BYTE* chroma = frame + width * rows;
  const size_t planarBytes = width / 2 * (rows / 2);
  planes->luma = frame;
  planes->lumaStride = width;
  planes->rows = static_cast<LONG>(rows);
  planes->interleaved = layout == YUV420_NV12;
  if (layout == YUV420_NV12) {
    planes->u = chroma;
    planes->v = chroma + 1;
    planes->chromaStride = width;
  } else {
    planes->u = layout == YUV420_I420 ? chroma : chroma + planarBytes;
    planes->v = layout == YUV420_I420 ? chroma + planarBytes : chroma;
    planes->chromaStride = width / 2;
  }
  return true;
}

namespace {

// GStreamer's default layout of a 4:2:0 frame, which Wine's decoders hand on while the
// type gives the visible width as biWidth: each plane's rows a multiple of 4 bytes, chroma
// ceil(width / 2) samples wide (NV12: its pairs on rows as long as the luma's), the luma
// plane as many rows as the next even number.
struct PaddedLayout {
  uint64_t lumaStride, chromaStride, chromaRows, lumaBytes, chromaPlaneBytes, total;
};

PaddedLayout GStreamerLayout(uint64_t width, uint64_t height, Yuv420Layout layout) {
  PaddedLayout l;
  const uint64_t evenRows = height + (height & 1);
  l.lumaStride = (width + 3) & ~3ull;
  l.chromaStride = layout == YUV420_NV12 ? l.lumaStride : (((width + 1) / 2) + 3) & ~3ull;
  l.chromaRows = evenRows / 2;
  l.lumaBytes = l.lumaStride * evenRows;
  l.chromaPlaneBytes = l.chromaStride * l.chromaRows;
  l.total = l.lumaBytes + (layout == YUV420_NV12 ? 1 : 2) * l.chromaPlaneBytes;
  return l;
}

}  // namespace

uint64_t FindYuv420Frame(BYTE* frame, uint64_t bytes, const BITMAPINFOHEADER& header, LONG width,
                         LONG height, Yuv420Layout layout, Yuv420Frame* planes) {
  if (width <= 0 || height <= 0) return 0;
  const uint64_t documented = Yuv420FrameBytes(header);
  const bool fitsDocumented = documented != 0 && width <= header.biWidth &&
                              height <= AbsRows(header.biHeight);
  // The documented layout where the sample holds exactly that.
  if (fitsDocumented && bytes == documented)
    return !planes || LocateYuv420Frame(frame, header, layout, planes) ? documented : 0;
  // Rows longer than the header says, which only the sample's size tells.
  if (header.biWidth == width && AbsRows(header.biHeight) == height) {
    const PaddedLayout l = GStreamerLayout(static_cast<uint64_t>(width),
                                           static_cast<uint64_t>(height), layout);
    if (bytes == l.total && l.total <= static_cast<uint64_t>(PTRDIFF_MAX)) {
      if (!planes) return l.total;
      if (!frame) return 0;
      BYTE* chroma = frame + l.lumaBytes;
      BYTE* second = chroma + l.chromaPlaneBytes;
      planes->luma = frame;
      planes->lumaStride = static_cast<size_t>(l.lumaStride);
      planes->chromaStride = static_cast<size_t>(l.chromaStride);
      planes->rows = height;
      planes->interleaved = layout == YUV420_NV12;
      planes->u = layout == YUV420_YV12 ? second : chroma;
      planes->v = layout == YUV420_NV12 ? chroma + 1 : layout == YUV420_YV12 ? chroma : second;
      return l.total;
    }
  }
  // Otherwise the documented layout, where the sample holds it.
  if (!fitsDocumented || bytes < documented) return 0;
  return !planes || LocateYuv420Frame(frame, header, layout, planes) ? documented : 0;
}

uint64_t PackedYuv420Bytes(LONG width, LONG height) {
  if (width <= 0 || height <= 0) return 0;
  const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
}

void PackYuv420Frame(const Yuv420Frame& planes, LONG width, LONG height, Yuv420Layout layout,
                     BYTE* out) {
  if (width <= 0 || height <= 0 || out == nullptr) return;
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  for (size_t y = 0; y < h; ++y, out += w) std::memcpy(out, planes.luma + y * planes.lumaStride, w);
  if (planes.interleaved) {
    for (size_t y = 0; y < ch; ++y, out += 2 * cw)
      std::memcpy(out, planes.u + y * planes.chromaStride, 2 * cw);
    return;
  }
  // In the layout's own order: U then V for I420, V then U for YV12.
  const BYTE* first = layout == YUV420_YV12 ? planes.v : planes.u;
  const BYTE* second = layout == YUV420_YV12 ? planes.u : planes.v;
  for (const BYTE* plane : {first, second})
    for (size_t y = 0; y < ch; ++y, out += cw) std::memcpy(out, plane + y * planes.chromaStride, cw);
}

bool Yuv420PlaneBytes(LONG width, LONG height, size_t* bytes) {
  if (width <= 0 || height <= 0) return false;
  const uint64_t luma = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const uint64_t blockRows = static_cast<uint64_t>(height / 2 + (height & 1));
  const uint64_t blocks = static_cast<uint64_t>(width / 2) * blockRows;
  const uint64_t total = luma + 3 * blocks;  // below 2^63: cannot wrap
  if (total > static_cast<uint64_t>(PTRDIFF_MAX)) return false;
  if (bytes) *bytes = static_cast<size_t>(total);
  return true;
}

void Yuv420PlaneRows(const BYTE* overlay, size_t overlayStride, const BYTE* packedOverlay,
                     LONG width, LONG height, LONG first, LONG count, BYTE* planes) {
  if (!overlay || !packedOverlay || !planes || width <= 0 || height <= 0 || first < 0 ||
      (first & 1) || count <= 0 || count > height - first || ((count & 1) && first + count < height))
    return;
  const PlaneSizes sizes = SizesOf(width, height);
  const size_t w = static_cast<size_t>(width);
  const size_t rows = static_cast<size_t>(count);
  const Yuv420LumaRowFunction lumaRow = PickYuv420LumaRow();
  for (size_t r = 0; r < rows; ++r)
    lumaRow(planes + (static_cast<size_t>(first) + r) * w, packedOverlay + r * 2 * w, w);
  const size_t blocks = sizes.blocksPerRow * sizes.blockRows;
  BYTE* u = planes + sizes.luma;
  BYTE* v = u + blocks;
  BYTE* q = v + blocks;
  // The band's block rows; an odd count only ends the overlay, with one overlay row.
  const Yuv420ChromaRowFunction chromaRow = PickYuv420ChromaRow();
  for (size_t j = 0; 2 * j < rows; ++j) {
    const BYTE* upper = overlay + 2 * j * overlayStride;
    const BYTE* lower = 2 * j + 1 < rows ? upper + overlayStride : upper;
    const size_t k = (static_cast<size_t>(first) / 2 + j) * sizes.blocksPerRow;
    chromaRow(u + k, v + k, q + k, upper, lower, sizes.blocksPerRow);
  }
}

void Yuv420ChromaRow_C(BYTE* u, BYTE* v, BYTE* weight, const BYTE* upper, const BYTE* lower,
                       size_t blocks) {
  for (size_t i = 0; i < blocks; ++i) {
    const BlockChroma c =
        ChromaOfBlock(upper + 8 * i, upper + 8 * i + 4, lower + 8 * i, lower + 8 * i + 4);
    u[i] = c.u;
    v[i] = c.v;
    weight[i] = c.weight;
  }
}

void Yuv420LumaRow_C(BYTE* luma, const BYTE* packed, size_t pixels) {
  for (size_t x = 0; x < pixels; ++x) luma[x] = packed[2 * x];
}

Yuv420LumaRowFunction PickYuv420LumaRow() {
  return PickRow<Yuv420LumaRowFunction>(Yuv420LumaRow_C, Yuv420LumaRow_SSE2, nullptr, nullptr);
}

Yuv420ChromaRowFunction PickYuv420ChromaRow() {
  return PickRow<Yuv420ChromaRowFunction>(Yuv420ChromaRow_C, Yuv420ChromaRow_SSE2, nullptr,
                                          Yuv420ChromaRow_AVX2);
}

void BlendYuvPlaneRow_C(BYTE* __restrict dst, const BYTE* __restrict src,
                        const BYTE* __restrict weight, size_t count) {
  for (size_t x = 0; x < count; ++x) dst[x] = BlendByte(weight[x], src[x], dst[x]);
}

void BlendNv12ChromaRow_C(BYTE* __restrict dst, const BYTE* __restrict srcU,
                          const BYTE* __restrict srcV, const BYTE* __restrict weight,
                          size_t blocks) {
  for (size_t i = 0; i < blocks; ++i) {
    dst[2 * i] = BlendByte(weight[i], srcU[i], dst[2 * i]);
    dst[2 * i + 1] = BlendByte(weight[i], srcV[i], dst[2 * i + 1]);
  }
}

BlendYuvPlaneRowFunction PickBlendYuvPlaneRow() {
  return PickRow<BlendYuvPlaneRowFunction>(BlendYuvPlaneRow_C, BlendYuvPlaneRow_SSE2, nullptr,
                                           BlendYuvPlaneRow_AVX2);
}

BlendNv12ChromaRowFunction PickBlendNv12ChromaRow() {
  return PickRow<BlendNv12ChromaRowFunction>(BlendNv12ChromaRow_C, BlendNv12ChromaRow_SSE2,
                                             nullptr, BlendNv12ChromaRow_AVX2);
}

void BlendYuv420Regions(const Yuv420Frame& frame, LONG width, LONG height, const RECT* regions,
                        size_t regionCount, const BYTE* alphaPlane, const BYTE* planes) {
  if (!frame.luma || !frame.u || !frame.v || frame.rows <= 0 || !regions || !alphaPlane ||
      !planes || width <= 0 || height <= 0)
    return;
  // A pair is drawn only where its luma and its block's chroma both lie inside the rows
  // the frame's strides give.
  const size_t chromaColumns = frame.interleaved ? frame.chromaStride : 2 * frame.chromaStride;
  const int64_t columns = std::min<int64_t>(
      width, static_cast<int64_t>(std::min(frame.lumaStride, chromaColumns)));
  const int64_t rowLimit = std::min<LONG>(height, frame.rows);
  const size_t chromaRows = static_cast<size_t>(frame.rows) / 2;

  const PlaneSizes sizes = SizesOf(width, height);
  const size_t w = static_cast<size_t>(width);
  const size_t blocks = sizes.blocksPerRow * sizes.blockRows;
  const BYTE* const luma = planes;
  const BYTE* const u = planes + sizes.luma;
  const BYTE* const v = u + blocks;
  const BYTE* const q = v + blocks;
  const BlendYuvPlaneRowFunction planeRow = PickBlendYuvPlaneRow();
  const BlendNv12ChromaRowFunction nv12Row = PickBlendNv12ChromaRow();
  ForEachPairRow(regions, regionCount, width, rowLimit, columns,
                 [&](size_t r, size_t x, size_t pairs) {
                   planeRow(frame.luma + r * frame.lumaStride + x, luma + r * w + x,
                            alphaPlane + r * w + x, 2 * pairs);
                   if ((r & 1) || r / 2 >= chromaRows) return;
                   const size_t j = r / 2, i = x / 2;
                   const size_t k = j * sizes.blocksPerRow + i;
                   BYTE* const uRow = frame.u + j * frame.chromaStride;
                   if (frame.interleaved) {
                     nv12Row(uRow + 2 * i, u + k, v + k, q + k, pairs);
                     return;
                   }
                   planeRow(uRow + i, u + k, q + k, pairs);
                   planeRow(frame.v + j * frame.chromaStride + i, v + k, q + k, pairs);
                 });
}
