#include <algorithm>
#include <cstdint>
#include <cstring>

#include "scale_kernels.h"
#include "stretch_setup.h"

namespace {

// The shift must floor negative products: (-161 * 64) >> 8 is -41.
static_assert((-161 * 64) >> 8 == -41, "arithmetic right shift expected");

inline int Lerp(int a, int b, int weight) { return a + (((b - a) * weight) >> 8); }

// Between the two memory rows first, then between the two columns.
inline BYTE Bilinear(int c00, int c01, int c10, int c11, int fx, int fy) {
  return static_cast<BYTE>(Lerp(Lerp(c00, c10, fy), Lerp(c01, c11, fy), fx));
}

inline int Channel(uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

inline void BilinearPixel(const BYTE* a00, const BYTE* a01, const BYTE* a10, const BYTE* a11,
                          int fx, int fy, BYTE* out) {
  // Pixels as values (memory order blue, green, red, alpha from the low byte), so that
  // substitution never touches the source and replicated neighbours stay independent.
  uint32_t p[4];
  std::memcpy(&p[0], a00, 4);
  std::memcpy(&p[1], a01, 4);
  std::memcpy(&p[2], a10, 4);
  std::memcpy(&p[3], a11, 4);
  // The colour hidden under alpha 0 is whatever the picture's author left there (often
  // black); blending it in would darken the rim of every visible shape. So a clear pixel
  // borrows a visible neighbour's colour, in this order, each step seeing the colours the
  // earlier ones left. Plain selects rather than branches: along every edge of a shape
  // the pattern changes from pixel to pixel.
  const bool t00 = p[0] >> 24 == 0, t01 = p[1] >> 24 == 0, t10 = p[2] >> 24 == 0,
             t11 = p[3] >> 24 == 0;
  uint32_t c00 = p[0], c01 = p[1], c10 = p[2], c11 = p[3];
  // First step: between the two columns of the first row.
  c00 = !t01 && t00 ? c01 : c00;
  c01 = t01 ? c00 : c01;
  // Second step: the next row's first pixel.
  const bool second = !t10 && t01;
  c10 = t10 ? c00 : c10;
  c01 = second ? c10 : c01;
  c00 = second && t00 ? c10 : c00;
  // Third step: the diagonal.
  const bool third = !t11 && t10;
  c11 = t11 ? c10 : c11;
  c10 = third ? c11 : c10;
  c01 = third && t01 ? c11 : c01;
  c00 = third && t01 && t00 ? c11 : c00;
  uint32_t result = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    result |= uint32_t{Bilinear(Channel(c00, shift), Channel(c01, shift), Channel(c10, shift),
                                Channel(c11, shift), fx, fy)}
              << shift;
  }
  result |= uint32_t{Bilinear(Channel(p[0], 24), Channel(p[1], 24), Channel(p[2], 24),
                              Channel(p[3], 24), fx, fy)}
            << 24;
  std::memcpy(out, &result, 4);
}

// Destination columns [begin, end) of one walked row. row1 is the next source memory row,
// or row0 itself where the rectangle has none. With kEdges false every column is known
// to have a next source column.
template <bool kEdges>
void BilinearSpan(BYTE* out, const BYTE* row0, const BYTE* row1, int fy, const ScaleMap& map,
                  LONG lastColumn, LONG begin, LONG end) {
  for (LONG m = begin; m < end; ++m) {
    const ptrdiff_t x = 4 * ptrdiff_t{map.positions[m]};
    const ptrdiff_t next = !kEdges || map.positions[m] < lastColumn ? 4 : 0;
    BilinearPixel(row0 + x, row0 + x + next, row1 + x, row1 + x + next, map.fractions[m], fy,
                  out + 4 * ptrdiff_t{m});
  }
}

// Entries [0, count) whose source index has a next one form a prefix, as positions never
// decrease; the index of its last entry, or -1.
LONG LastWithNext(const ScaleMap& map, LONG lastIndex) {
  LONG i = map.count - 1;
  while (i >= 0 && map.positions[i] >= lastIndex) --i;
  return i;
}

}  // namespace

HRESULT StretchBilinear32(BYTE* dstPixels, const ImageRecord* dst, LONG dx, LONG dy, LONG dw,
                          LONG dh, const BYTE* srcPixels, const ImageRecord* src, LONG sx,
                          LONG sy, LONG sw, LONG sh) {
  StretchSetup setup;
  const HRESULT hr = setup.Begin(dstPixels, dst, dx, dy, dw, dh, srcPixels, src, sx, sy, sw, sh);
  if (FAILED(hr)) return hr;
  const RectangleWalk& walk = setup.walk;
  if (walk.rows == 0) return S_OK;

  const ScaleMap& h = *setup.horizontal;
  const ScaleMap& v = *setup.vertical;
  const LONG lastColumn = setup.srcWidth - 1;
  const LONG lastRow = setup.srcHeight - 1;

  // The interior block needs no edge test: its columns all have a next source column
  // and its rows a next source row. Its width is a multiple of 8 and its height of 2,
  // the grain a vector version works in. Map indices, so the rows skipped by clipping
  // count too.
  const LONG interiorCols = std::min<LONG>(std::max<LONG>(LastWithNext(h, lastColumn), 0) / 8 * 8, walk.cols);
  const LONG firstRow = walk.skippedRows;
  const LONG endRow = walk.skippedRows + walk.rows;
  const LONG interiorEnd =
      std::max<LONG>(std::min<LONG>(std::max<LONG>(LastWithNext(v, lastRow), 0) / 2 * 2, endRow), firstRow);

  auto sourceRows = [&](LONG k, const BYTE** row0, const BYTE** row1) {
    *row0 = walk.srcRow + v.positions[k] * walk.srcRowBytes;
    *row1 = v.positions[k] < lastRow ? *row0 + walk.srcRowBytes : *row0;
  };
  auto destination = [&](LONG k) { return walk.dstRow + (k - firstRow) * walk.dstRowStep; };

  for (LONG k = firstRow; k < interiorEnd; ++k) {
    const BYTE* row0 = walk.srcRow + v.positions[k] * walk.srcRowBytes;
    BilinearSpan<false>(destination(k), row0, row0 + walk.srcRowBytes, v.fractions[k], h,
                        lastColumn, 0, interiorCols);
  }
  // The right strip, over every row.
  for (LONG k = firstRow; k < endRow; ++k) {
    const BYTE *row0, *row1;
    sourceRows(k, &row0, &row1);
    BilinearSpan<true>(destination(k), row0, row1, v.fractions[k], h, lastColumn, interiorCols,
                       walk.cols);
  }
  // The bottom strip, under the interior block.
  for (LONG k = interiorEnd; k < endRow; ++k) {
    const BYTE *row0, *row1;
    sourceRows(k, &row0, &row1);
    BilinearSpan<true>(destination(k), row0, row1, v.fractions[k], h, lastColumn, 0,
                       interiorCols);
  }
  return S_OK;
}
