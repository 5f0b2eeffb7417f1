// Row kernels of the bilinear resampler (the scheme of platform/simd_row.h). The C rows are
// the reference arithmetic; every other variant gives the same bytes for every input.
// The vector rows run their last pixels on zero-padded copies of the positions (or block
// offsets): source column 0 with its next one (block 0) must be readable, as it is for
// every row of a rectangle with more than one column.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// One destination row of `count` pixels. Pixel m comes from the 2x2 block at source
// column positions[m] of row0 and row1 (row1 may be row0 itself, where the rectangle has
// no next row); that column must have a next one. fractions[m] weighs the next column,
// fy the next row.
using BilinearRowFn = void (*)(BYTE* out, const BYTE* row0, const BYTE* row1, int fy,
                               const LONG* positions, const BYTE* fractions, LONG count);
void BilinearRow_C(BYTE* out, const BYTE* row0, const BYTE* row1, int fy, const LONG* positions,
                   const BYTE* fractions, LONG count);
void BilinearRow_SSE2(BYTE* out, const BYTE* row0, const BYTE* row1, int fy,
                      const LONG* positions, const BYTE* fractions, LONG count);
void BilinearRow_AVX2(BYTE* out, const BYTE* row0, const BYTE* row1, int fy,
                      const LONG* positions, const BYTE* fractions, LONG count);

// The same pixels in two steps, for rows that enlarge, where each block serves several
// destination pixels. First the blocks of `count` consecutive source columns (each with a
// next column): per column the colours after substitution, interpolated between the two
// rows, for the column and for its next one, as 16-bit values B, B', G, G', R, R', A, A'.
// Columns come in groups of eight, the 128 bytes of a group holding the blocks of its
// columns 0 and 4, 1 and 5, 2 and 6, 3 and 7 (the order the vector row makes them in).
constexpr int kBilinearBlockValues = 8;
inline uint32_t BilinearBlockOffset(uint32_t column) {
  return (column & ~7u) * 16 + (column & 3u) * 32 + (column & 4u) * 4;
}
// The bytes the blocks of `count` columns take: whole groups.
inline size_t BilinearBlockBytes(LONG count) {
  return 2 * kBilinearBlockValues * ((static_cast<size_t>(count) + 7) & ~size_t{7});
}
void BilinearBlocksRow_C(uint16_t* blocks, const BYTE* row0, const BYTE* row1, int fy,
                         LONG count);
// The blocks of up to kBilinearBlockRows destination rows that share row0 and row1 (an
// enlarging picture height gives two or three such rows in a run), one set for each fy:
// the substitution and the differences between the rows are worked out once.
constexpr int kBilinearBlockRows = 4;
void BilinearBlocksRows_AVX2(uint16_t* const* blocks, const BYTE* row0, const BYTE* row1,
                             const int* fy, int rows, LONG count);
// Then destination pixel m from the block `offsets[m]` bytes past `blocks`, weighted by
// fractions[m].
void BilinearSpreadRow_C(BYTE* out, const uint16_t* blocks, const uint32_t* offsets,
                         const BYTE* fractions, LONG count);
// The same for up to kBilinearBlockRows rows at once, row r from the set blocks[r] into
// out[r]: the offsets and weights of a step serve every row.
void BilinearSpreadRows_AVX2(BYTE* const* out, const uint16_t* const* blocks,
                             const uint32_t* offsets, const BYTE* fractions, int rows,
                             LONG count);
