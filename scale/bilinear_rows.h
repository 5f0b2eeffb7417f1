// Row kernels of the bilinear resampler (the scheme of simd/simd_row.h). The C rows are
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
void BilinearRow_AVX512(BYTE* out, const BYTE* row0, const BYTE* row1, int fy,
                        const LONG* positions, const BYTE* fractions, LONG count);
// Two destination rows that take the same row0 and row1, with their own fy0 and fy1 (an
// enlarging picture height gives such rows): the blocks are fetched and substituted once.
using BilinearRowPairFn = void (*)(BYTE* out0, BYTE* out1, const BYTE* row0, const BYTE* row1,
                                   int fy0, int fy1, const LONG* positions,
                                   const BYTE* fractions, LONG count);
void BilinearRowPair_AVX2(BYTE* out0, BYTE* out1, const BYTE* row0, const BYTE* row1, int fy0,
                          int fy1, const LONG* positions, const BYTE* fractions, LONG count);
void BilinearRowPair_AVX512(BYTE* out0, BYTE* out1, const BYTE* row0, const BYTE* row1, int fy0,
                            int fy1, const LONG* positions, const BYTE* fractions, LONG count);
// The direct row of this processor's level (the pair rows go with it from AVX2 on).
BilinearRowFn PickBilinearRow();

// The direct rows' pixels for rows that share source rows with the rows before them (an
// enlarging height): each source row is fetched once. First a gathered row, in
// BilinearGatheredBytes(count) bytes: per step of eight destination pixels the source
// pixels at their positions, then those pixels' next ones (each byte less 128, as the
// rows work). The positions never decrease; the last step's missing ones repeat the last.
constexpr size_t BilinearGatheredBytes(LONG count) {
  return 64 * ((static_cast<size_t>(count) + 7) / 8);
}
void BilinearGatherRow_AVX2(BYTE* gathered, const BYTE* row, const LONG* positions, LONG count);
// Then one or two destination rows of the source rows gathered into gathered0 and
// gathered1 (the same one where there is no next row), row r with fy[r] into out[r]: the
// blocks are substituted once for both. With gathered2 (two rows only) the second row
// takes gathered1 and gathered2 instead: consecutive source row pairs.
void BilinearGatheredRows_AVX2(BYTE* const* out, const BYTE* gathered0, const BYTE* gathered1,
                               const BYTE* gathered2, const int* fy, int rows,
                               const BYTE* fractions, LONG count);

// The same pixels in two steps, for rows that enlarge, where each block serves several
// destination pixels. First the blocks of `count` consecutive source columns (each with a
// next column): per column the colours after substitution, interpolated between the two
// rows, for the column and for its next one, as 16-bit values B, B', G, G', R, R', A, A'.
// Blocks come in pairs, those of two destination rows side by side: column x's block at
// BilinearBlockOffset(x) bytes for the first row, 16 bytes on for the second.
constexpr int kBilinearBlockValues = 8;
constexpr uint32_t BilinearBlockOffset(uint32_t column) { return 32 * column; }
// One row's blocks, in the first place of each pair (the second stays as it was).
void BilinearBlocksRow_C(uint16_t* blocks, const BYTE* row0, const BYTE* row1, int fy,
                         LONG count);
// The blocks of up to kBilinearBlockRows destination rows that share row0 and row1 (an
// enlarging picture height gives two or three such rows in a run), one for each fy, rows
// 2q and 2q + 1 paired in pairs[q]; an odd last row takes the first place of its pairs
// only. The substitution and the pairing of the two rows' bytes are worked out once.
// With lastReplicated the last column is the source's last: it takes itself as its next
// column, and only `count` pixels of each row are read.
constexpr int kBilinearBlockRows = 4;
constexpr int kBilinearBlockPairs = kBilinearBlockRows / 2;
void BilinearBlocksRows_AVX2(uint16_t* const* pairs, const BYTE* row0, const BYTE* row1,
                             const int* fy, int rows, LONG count, bool lastReplicated);
// Then destination pixel m from the block `offsets[m]` bytes past `blocks`, weighted by
// fractions[m].
void BilinearSpreadRow_C(BYTE* out, const uint16_t* blocks, const uint32_t* offsets,
                         const BYTE* fractions, LONG count);
// The same for up to kBilinearBlockRows rows at once from pairs as made above, row r into
// out[r], with weights[m] = BilinearPairWeights(fractions[m]): the multiply-add's
// weights (256 - f, f) of the block's two values.
inline uint32_t BilinearPairWeights(BYTE f) {
  return static_cast<uint32_t>(256 - f) | static_cast<uint32_t>(f) << 16;
}
void BilinearSpreadRows_AVX2(BYTE* const* out, const uint16_t* const* pairs,
                             const uint32_t* offsets, const uint32_t* weights, int rows,
                             LONG count);
