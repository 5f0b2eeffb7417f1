#include "yuy2_overlay.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "alpha_level.h"
#include "byte_blend.h"
#include "pair_regions.h"
#include "simd/simd_row.h"
#include "yuy2_convert.h"

// One run of macropixels, each byte by byte_blend.h's rule: a luma byte weighed by its
// pixel's alpha, both chroma bytes by the pair weight (a0 + a1) >> 1. A UYVY frame is
// blended exactly as the YUY2 frame its bytes reorder to: only the frame offsets of the
// overlay's bytes differ. kScaled: the alphas scaled by level first.
template <PackedYuvOrder kOrder, bool kScaled>
void BlendPackedRow_C(BYTE* __restrict frame, const BYTE* __restrict packed,
                      const BYTE* __restrict alpha, size_t pairs, int level) {
  // Frame offsets of the overlay's Y0 and U; Y1 and V follow two bytes later.
  constexpr size_t y = kOrder == PACKED_UYVY ? 1 : 0;
  constexpr size_t c = 1 - y;
  for (size_t k = 0; k < pairs; ++k) {
    BYTE* f = frame + 4 * k;
    const BYTE* s = packed + 4 * k;
    unsigned a0 = alpha[2 * k], a1 = alpha[2 * k + 1];
    if (kScaled) {
      a0 = static_cast<unsigned>(ScaleAlpha(static_cast<int>(a0), level));
      a1 = static_cast<unsigned>(ScaleAlpha(static_cast<int>(a1), level));
    }
    const unsigned p = (a0 + a1) >> 1;
    f[y] = BlendByte(a0, s[0], f[y]);
    f[c] = BlendByte(p, s[1], f[c]);
    f[y + 2] = BlendByte(a1, s[2], f[y + 2]);
    f[c + 2] = BlendByte(p, s[3], f[c + 2]);
  }
}

void BlendYuy2Row_C(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs) {
  BlendPackedRow_C<PACKED_YUY2, false>(frame, packed, alpha, pairs, kFullAlphaLevel);
}

void BlendUyvyRow_C(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs) {
  BlendPackedRow_C<PACKED_UYVY, false>(frame, packed, alpha, pairs, kFullAlphaLevel);
}

void BlendYuy2LevelRow_C(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs,
                         int level) {
  BlendPackedRow_C<PACKED_YUY2, true>(frame, packed, alpha, pairs, level);
}

void BlendUyvyLevelRow_C(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs,
                         int level) {
  BlendPackedRow_C<PACKED_UYVY, true>(frame, packed, alpha, pairs, level);
}

void ReleasePlane(BYTE** plane) {
  delete[] *plane;
  *plane = nullptr;
}

BlendYuy2RowFunction PickBlendYuy2Row(PackedYuvOrder order) {
  if (order == PACKED_UYVY)
    return PickRow<BlendYuy2RowFunction>(BlendUyvyRow_C, BlendUyvyRow_SSE2, nullptr,
                                         BlendUyvyRow_AVX2, BlendUyvyRow_AVX512);
  return PickRow<BlendYuy2RowFunction>(BlendYuy2Row_C, BlendYuy2Row_SSE2, nullptr,
                                       BlendYuy2Row_AVX2, BlendYuy2Row_AVX512);
}

BlendYuy2LevelRowFunction PickBlendYuy2LevelRow(PackedYuvOrder order) {
  if (order == PACKED_UYVY)
    return PickRow<BlendYuy2LevelRowFunction>(BlendUyvyLevelRow_C, BlendUyvyLevelRow_SSE2, nullptr,
                                              BlendUyvyLevelRow_AVX2, BlendUyvyLevelRow_AVX512);
  return PickRow<BlendYuy2LevelRowFunction>(BlendYuy2LevelRow_C, BlendYuy2LevelRow_SSE2, nullptr,
                                            BlendYuy2LevelRow_AVX2, BlendYuy2LevelRow_AVX512);
}

bool Yuy2PlaneBytes(LONG width, LONG height, size_t* packedBytes, size_t* alphaBytes) {
  if (width <= 0 || height <= 0) return false;
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const uint64_t packed = 2 * pixels;  // below 2^63: cannot wrap
  if (packed > static_cast<uint64_t>(PTRDIFF_MAX)) return false;
  if (packedBytes) *packedBytes = static_cast<size_t>(packed);
  if (alphaBytes) *alphaBytes = static_cast<size_t>(pixels);
  return true;
}

void Yuy2PlaneRows(const BYTE* rows, size_t stride, LONG width, LONG count, BYTE* packed,
                   BYTE* alpha) {
  if (!rows || !packed || !alpha || width <= 0 || count <= 0) return;
  // Both planes in one pass over the overlay.
  const ConvertToYuy2AlphaRowFunction row = PickConvertToYuy2AlphaRow();
  const size_t w = static_cast<size_t>(width);
  const size_t pairs = w / 2;
  for (size_t r = 0; r < static_cast<size_t>(count); ++r) {
    const BYTE* in = rows + r * stride;
    BYTE* packedRow = packed + r * 2 * w;
    BYTE* alphaRow = alpha + r * w;
    row(packedRow, alphaRow, in, pairs);
    // The unpaired last pixel of an odd row keeps its alpha; its packed bytes are never
    // blended and are kept defined.
    if (width & 1) {
      alphaRow[w - 1] = in[4 * (w - 1) + 3];
      packedRow[2 * w - 2] = 0;
      packedRow[2 * w - 1] = 0;
    }
  }
}

void BlendYuy2Regions(BYTE* frame, const BITMAPINFOHEADER* frameHeader, LONG width,
                      LONG height, const RECT* regions, size_t regionCount,
                      const BYTE* packedOverlay, const BYTE* alphaPlane, PackedYuvOrder order) {
  // No frame stride can be derived from a biHeight of 0; without a plane nothing is drawn.
  if (!frame || !frameHeader || !regions || frameHeader->biHeight == 0) return;
  if (!packedOverlay || !alphaPlane || width <= 0 || height <= 0) return;

  const int64_t frameRows = AbsRows(frameHeader->biHeight);
  const size_t frameStride = frameHeader->biSizeImage / static_cast<DWORD>(frameRows);
  // What may be drawn: rows present in the planes and in the frame, and pairs that lie
  // inside the planes' width and wholly inside one frame row (a peer's header may give
  // rows shorter than 2 * width bytes). Rows below frameRows end within biSizeImage.
  const int64_t rowLimit = std::min<int64_t>(height, frameRows);
  const int64_t columns = std::min<int64_t>(width, static_cast<int64_t>(frameStride / 2));
  const size_t packedStride = 2 * static_cast<size_t>(width);
  const size_t alphaStride = static_cast<size_t>(width);
  const BlendYuy2RowFunction blendRow = PickBlendYuy2Row(order);
  ForEachPairRow(regions, regionCount, width, rowLimit, columns,
                 [&](size_t r, size_t x, size_t pairs) {
                   blendRow(frame + r * frameStride + 2 * x, packedOverlay + r * packedStride + 2 * x,
                            alphaPlane + r * alphaStride + x, pairs);
                 });
}
