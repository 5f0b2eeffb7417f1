// The overlay for 4:2:0 planar frames (NV12, YV12, I420) and its blend into them, beside
// the YUY2 planes it is made from: luma per pixel as in YUY2 frames, chroma per 2 x 2
// block from a plane of block values made once per overlay.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

enum Yuv420Layout {
  YUV420_NV12,  // luma, then rows of interleaved U, V pairs
  YUV420_YV12,  // luma, then the V plane, then the U plane
  YUV420_I420,  // luma, then the U plane, then the V plane (also IYUV)
};

// Where the planes of one 4:2:0 frame lie. For NV12 v is u + 1 and both step by 2.
struct Yuv420Frame {
  BYTE* luma;
  BYTE* u;
  BYTE* v;
  size_t lumaStride;    // bytes from one luma row to the next: biWidth
  size_t chromaStride;  // NV12: biWidth; YV12 and I420: biWidth / 2
  LONG rows;            // luma rows: |biHeight|; the chroma planes have half as many
  bool interleaved;     // NV12
};

// Bytes of all planes of a 4:2:0 frame with this header (biWidth x |biHeight| luma, half
// as much chroma), top-down whatever the sign of biHeight. 0 when the header gives no
// such frame: a biWidth or biHeight of zero, a negative biWidth, or an odd biWidth or
// biHeight, for which the layouts have no agreed chroma size.
uint64_t Yuv420FrameBytes(const BITMAPINFOHEADER& header);

// The planes of the frame at `frame` with that header. False where Yuv420FrameBytes is 0.
bool LocateYuv420Frame(BYTE* frame, const BITMAPINFOHEADER& header, Yuv420Layout layout,
                       Yuv420Frame* planes);

// The planes of a 4:2:0 frame of width x height visible pixels in a sample of `bytes`,
// for a header that may not tell its rows' length:
// - the header's layout (Windows' contract: biWidth the luma stride in pixels, the visible
//   area rcSource's) where the sample holds exactly that;
// - else, for a header whose biWidth and |biHeight| are the visible size, GStreamer's
//   layout where the sample holds exactly that (Wine's decoders pad the rows so and say
//   nothing): each plane's rows rounded up to 4 bytes, chroma ceil(width / 2) samples
//   wide (NV12: pairs on rows as long as the luma's), the luma rows rounded up to even;
// - else the header's layout where the sample holds at least that.
// The bytes of the layout found, 0 when none fits. With planes null, only which one fits
// (frame may be null too).
uint64_t FindYuv420Frame(BYTE* frame, uint64_t bytes, const BITMAPINFOHEADER& header, LONG width,
                         LONG height, Yuv420Layout layout, Yuv420Frame* planes);

// Bytes of a width x height 4:2:0 frame with its rows packed: chroma ceil(width / 2) by
// ceil(height / 2), as FindYuv420Frame's planes are copied out by PackYuv420Frame.
uint64_t PackedYuv420Bytes(LONG width, LONG height);
// The visible width x height of planes copied, rows packed, into out (PackedYuv420Bytes),
// planes in the layout's own order.
void PackYuv420Frame(const Yuv420Frame& planes, LONG width, LONG height, Yuv420Layout layout,
                     BYTE* out);

// Where the 4:2:0 planes lie in their one buffer, for a width x height overlay: the luma
// plane, then U, V and weight planes of blocks each.
struct Yuv420PlaneLayout {
  size_t lumaBytes;     // width x height
  size_t blocksPerRow;  // width / 2
  size_t blocks;        // blocksPerRow x (height + 1) / 2
};
Yuv420PlaneLayout Yuv420PlanesOf(LONG width, LONG height);

// Bytes of the 4:2:0 planes for a width x height overlay; false when none can be made.
bool Yuv420PlaneBytes(LONG width, LONG height, size_t* bytes);

// The 4:2:0 planes of the band of overlay rows [first, first + count) of a width x height
// overlay: their luma rows (the packed overlay's Y bytes) and the block rows they make up
// (U, V and weight of each 2 x 2 block), written into `planes`, one buffer laid out for the
// whole overlay as Yuv420PlanesOf gives it: the luma plane, then the U, V and weight planes.
// overlay and packedOverlay point at the band's first row (rows overlayStride and 2 * width
// bytes apart). first is even, and count too unless the band ends the overlay, so no block
// straddles two bands; any other band writes nothing.
void Yuv420PlaneRows(const BYTE* overlay, size_t overlayStride, const BYTE* packedOverlay,
                     LONG width, LONG height, LONG first, LONG count, BYTE* planes);

// Blends the planes (of a width x height overlay) and the alpha plane into a 4:2:0 frame
// inside each region, in list order: luma of exactly the pixels a YUY2 frame would have
// drawn, and the chroma of each 2 x 2 block whose top-left pixel's luma is drawn. Nothing
// outside the frame's rows, its luma row length and the planes is read or written; a
// missing plane draws nothing.
void BlendYuv420Regions(const Yuv420Frame& frame, LONG width, LONG height, const RECT* regions,
                        size_t regionCount, const BYTE* alphaPlane, const BYTE* planes);

// The row kernels, for tests and benchmarks. The plane row blends `count` bytes of dst
// with src by one weight byte each (luma by alpha, a planar chroma row by block weight);
// the NV12 row blends `blocks` U, V pairs of dst with one U, one V and one weight byte
// each. The C rows are the reference; the others give the same bytes.
typedef void (*BlendYuvPlaneRowFunction)(BYTE* dst, const BYTE* src, const BYTE* weight,
                                         size_t count);
typedef void (*BlendNv12ChromaRowFunction)(BYTE* dst, const BYTE* srcU, const BYTE* srcV,
                                           const BYTE* weight, size_t blocks);
void BlendYuvPlaneRow_C(BYTE* dst, const BYTE* src, const BYTE* weight, size_t count);
void BlendYuvPlaneRow_SSE2(BYTE* dst, const BYTE* src, const BYTE* weight, size_t count);
void BlendYuvPlaneRow_AVX2(BYTE* dst, const BYTE* src, const BYTE* weight, size_t count);
void BlendNv12ChromaRow_C(BYTE* dst, const BYTE* srcU, const BYTE* srcV, const BYTE* weight,
                          size_t blocks);
void BlendNv12ChromaRow_SSE2(BYTE* dst, const BYTE* srcU, const BYTE* srcV, const BYTE* weight,
                             size_t blocks);
void BlendNv12ChromaRow_AVX2(BYTE* dst, const BYTE* srcU, const BYTE* srcV, const BYTE* weight,
                             size_t blocks);

// The block chroma row under the 4:2:0 planes: `blocks` 2 x 2 blocks, block i of pixels
// 2i and 2i + 1 of `upper` and of `lower` (B, G, R, A each), into U, V and weight byte i.
// The C row is the reference; the others give the same bytes.
typedef void (*Yuv420ChromaRowFunction)(BYTE* u, BYTE* v, BYTE* weight, const BYTE* upper,
                                        const BYTE* lower, size_t blocks);
void Yuv420ChromaRow_C(BYTE* u, BYTE* v, BYTE* weight, const BYTE* upper, const BYTE* lower,
                       size_t blocks);
void Yuv420ChromaRow_SSE2(BYTE* u, BYTE* v, BYTE* weight, const BYTE* upper, const BYTE* lower,
                          size_t blocks);
void Yuv420ChromaRow_AVX2(BYTE* u, BYTE* v, BYTE* weight, const BYTE* upper, const BYTE* lower,
                          size_t blocks);
Yuv420ChromaRowFunction PickYuv420ChromaRow();

// The luma row under the 4:2:0 planes: the Y byte of each of `pixels` pixels of a packed
// YUY2 row (2 bytes a pixel). The C row is the reference; the SSE2 row gives the same bytes.
typedef void (*Yuv420LumaRowFunction)(BYTE* luma, const BYTE* packed, size_t pixels);
void Yuv420LumaRow_C(BYTE* luma, const BYTE* packed, size_t pixels);
void Yuv420LumaRow_SSE2(BYTE* luma, const BYTE* packed, size_t pixels);
Yuv420LumaRowFunction PickYuv420LumaRow();

// The rows BlendYuv420Regions runs at GetCpuLevel().
BlendYuvPlaneRowFunction PickBlendYuvPlaneRow();
BlendNv12ChromaRowFunction PickBlendNv12ChromaRow();

// The blend rows on alphas scaled by level (alpha_level.h), each vector row scaling them
// where it loads them. The plane row blends `count` luma bytes by their own A'. The chroma
// rows blend `blocks` blocks by (A0' + A1' + A2' + A3') >> 2, block i's alphas being bytes
// 2i and 2i + 1 of the `upper` and `lower` alpha rows: the NV12 row into U, V pairs, the
// planar row into both chroma planes. The C rows are the reference.
typedef void (*BlendYuvPlaneLevelRowFunction)(BYTE* dst, const BYTE* src, const BYTE* alpha,
                                              size_t count, int level);
typedef void (*BlendNv12ChromaLevelRowFunction)(BYTE* dst, const BYTE* srcU, const BYTE* srcV,
                                                const BYTE* upper, const BYTE* lower,
                                                size_t blocks, int level);
typedef void (*BlendPlanarChromaLevelRowFunction)(BYTE* dstU, BYTE* dstV, const BYTE* srcU,
                                                  const BYTE* srcV, const BYTE* upper,
                                                  const BYTE* lower, size_t blocks, int level);
void BlendYuvPlaneLevelRow_C(BYTE* dst, const BYTE* src, const BYTE* alpha, size_t count,
                             int level);
void BlendYuvPlaneLevelRow_SSE2(BYTE* dst, const BYTE* src, const BYTE* alpha, size_t count,
                                int level);
void BlendYuvPlaneLevelRow_AVX2(BYTE* dst, const BYTE* src, const BYTE* alpha, size_t count,
                                int level);
void BlendNv12ChromaLevelRow_C(BYTE* dst, const BYTE* srcU, const BYTE* srcV, const BYTE* upper,
                               const BYTE* lower, size_t blocks, int level);
void BlendNv12ChromaLevelRow_SSE2(BYTE* dst, const BYTE* srcU, const BYTE* srcV,
                                  const BYTE* upper, const BYTE* lower, size_t blocks, int level);
void BlendNv12ChromaLevelRow_AVX2(BYTE* dst, const BYTE* srcU, const BYTE* srcV,
                                  const BYTE* upper, const BYTE* lower, size_t blocks, int level);
void BlendPlanarChromaLevelRow_C(BYTE* dstU, BYTE* dstV, const BYTE* srcU, const BYTE* srcV,
                                 const BYTE* upper, const BYTE* lower, size_t blocks, int level);
void BlendPlanarChromaLevelRow_SSE2(BYTE* dstU, BYTE* dstV, const BYTE* srcU, const BYTE* srcV,
                                    const BYTE* upper, const BYTE* lower, size_t blocks,
                                    int level);
void BlendPlanarChromaLevelRow_AVX2(BYTE* dstU, BYTE* dstV, const BYTE* srcU, const BYTE* srcV,
                                    const BYTE* upper, const BYTE* lower, size_t blocks,
                                    int level);
BlendYuvPlaneLevelRowFunction PickBlendYuvPlaneLevelRow();
BlendNv12ChromaLevelRowFunction PickBlendNv12ChromaLevelRow();
BlendPlanarChromaLevelRowFunction PickBlendPlanarChromaLevelRow();
