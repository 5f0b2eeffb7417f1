#include <algorithm>
#include <cstdint>
#include <cstring>

#include "scale_kernels.h"
#include "stretch_setup.h"

namespace {

// Which fetched pixel each of p00, p01, p10, p11 takes its colour from.
struct ColourSources {
  uint8_t from[4];
};

// The colour hidden under alpha 0 is whatever the picture's author left there (often
// black); blending it in would darken the rim of every visible shape. So a transparent
// pixel borrows a visible neighbour's colour, in this order, each step seeing the
// colours the earlier ones left.
constexpr ColourSources SubstituteColours(unsigned transparent) {
  ColourSources s = {{0, 1, 2, 3}};
  const bool t00 = transparent & 1, t01 = transparent & 2, t10 = transparent & 4,
             t11 = transparent & 8;
  if (t01) {
    s.from[1] = s.from[0];
  } else if (t00) {
    s.from[0] = s.from[1];
  }
  if (t10) {
    s.from[2] = s.from[0];
  } else if (t01) {
    s.from[1] = s.from[2];
    if (t00) s.from[0] = s.from[2];
  }
  if (t11) {
    s.from[3] = s.from[2];
  } else if (t10) {
    s.from[2] = s.from[3];
    if (t01) {
      s.from[1] = s.from[3];
      if (t00) s.from[0] = s.from[3];
    }
  }
  return s;
}

struct SubstitutionTable {
  ColourSources pattern[16];  // bit 0: p00 transparent, 1: p01, 2: p10, 3: p11
};

constexpr SubstitutionTable MakeSubstitutionTable() {
  SubstitutionTable table = {};
  for (unsigned p = 0; p < 16; ++p) table.pattern[p] = SubstituteColours(p);
  return table;
}

constexpr SubstitutionTable kSubstitution = MakeSubstitutionTable();

// The shift must floor negative products: (-161 * 64) >> 8 is -41.
static_assert((-161 * 64) >> 8 == -41, "arithmetic right shift expected");

inline int Lerp(int a, int b, int weight) { return a + (((b - a) * weight) >> 8); }

// Between the two memory rows first, then between the two columns.
inline BYTE Bilinear(int c00, int c01, int c10, int c11, int fx, int fy) {
  return static_cast<BYTE>(Lerp(Lerp(c00, c10, fy), Lerp(c01, c11, fy), fx));
}

inline void BilinearPixel(const BYTE* a00, const BYTE* a01, const BYTE* a10, const BYTE* a11,
                          int fx, int fy, BYTE* out) {
  // Local copies, so that substitution never touches the source and replicated
  // neighbours stay independent.
  BYTE p[4][4];
  std::memcpy(p[0], a00, 4);
  std::memcpy(p[1], a01, 4);
  std::memcpy(p[2], a10, 4);
  std::memcpy(p[3], a11, 4);
  const unsigned transparent = (p[0][3] == 0 ? 1u : 0u) | (p[1][3] == 0 ? 2u : 0u) |
                               (p[2][3] == 0 ? 4u : 0u) | (p[3][3] == 0 ? 8u : 0u);
  const ColourSources& s = kSubstitution.pattern[transparent];
  const BYTE* c00 = p[s.from[0]];
  const BYTE* c01 = p[s.from[1]];
  const BYTE* c10 = p[s.from[2]];
  const BYTE* c11 = p[s.from[3]];
  BYTE result[4];
  for (int ch = 0; ch < 3; ++ch) result[ch] = Bilinear(c00[ch], c01[ch], c10[ch], c11[ch], fx, fy);
  result[3] = Bilinear(p[0][3], p[1][3], p[2][3], p[3][3], fx, fy);
  std::memcpy(out, result, 4);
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
