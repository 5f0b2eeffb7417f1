// The vector rows of the bilinear resampler against the C rows, which are the reference:
// random rows leaning to the bytes 0, 1, 2, 254 and 255 (and the rest of row_check's), every count from 1 to 67, every
// byte alignment, the last byte read right before a guard page.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "simd/cpu_features.h"
#include "scale/bilinear_rows.h"
#include "support/cpu_levels.h"
#include "support/row_levels.h"
#include "support/guarded_buffer.h"
#include "support/row_check.h"

namespace {

class Bytes {
 public:
  explicit Bytes(uint32_t seed) : m_random(seed) {}
  uint32_t Next() { return m_random(); }
  BYTE Byte() { return EdgeLeaningByte(m_random); }
  void Fill(BYTE* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = Byte();
  }

 private:
  std::mt19937 m_random;
};

// Non-decreasing positions below `columns - 1` (every one has a next column), in steps of
// 0 to maxStep: enlarging, keeping and shrinking rows (by up to about 4.5 on average).
std::vector<LONG> Positions(Bytes& r, LONG count, LONG maxStep, LONG* columns) {
  std::vector<LONG> p(static_cast<size_t>(count));
  LONG x = static_cast<LONG>(r.Next() % 3);
  for (LONG m = 0; m < count; ++m) {
    p[static_cast<size_t>(m)] = x;
    x += static_cast<LONG>(r.Next() % static_cast<uint32_t>(maxStep + 1));
  }
  *columns = p.back() + 2;
  return p;
}

// A source row of `columns` pixels whose last byte lies right before the guard page,
// starting `misalign` bytes past a pixel boundary of the buffer.
struct GuardedRow {
  GuardedRow(Bytes& r, LONG columns, int misalign)
      : buffer(4 * static_cast<size_t>(columns) + static_cast<size_t>(misalign)) {
    r.Fill(buffer.data(), buffer.size());
    pixels = buffer.data() + misalign;
  }
  GuardedBuffer buffer;
  BYTE* pixels;
};

}  // namespace

// The row and the row pair of each level, by level C, SSE2, SSSE3, AVX2, AVX512: no SSSE3
// row of its own, no row pair below AVX2.
const BilinearRowFn kRows[] = {BilinearRow_C, BilinearRow_SSE2, BilinearRow_SSE2,
                               BilinearRow_AVX2, BilinearRow_AVX512};
const BilinearRowPairFn kPairs[] = {nullptr, nullptr, nullptr, BilinearRowPair_AVX2,
                                    BilinearRowPair_AVX512};

KV_ROW_LEVEL_SUITE(BilinearRowLevels);

TEST_P(BilinearRowLevels, MatchesTheCRow) {
  KV_ROW_OR_SKIP(row, kRows);
  Bytes r(7);
  for (LONG count = 1; count <= 67; ++count) {
    for (LONG maxStep : {0, 1, 3, 5, 9}) {
      for (int misalign = 0; misalign < 4; ++misalign) {
        SCOPED_TRACE(testing::Message() << count << " pixels, steps up to " << maxStep
                                        << ", misaligned by " << misalign);
        LONG columns;
        const std::vector<LONG> pos = Positions(r, count, maxStep, &columns);
        std::vector<BYTE> frac(static_cast<size_t>(count));
        r.Fill(frac.data(), frac.size());
        GuardedRow row0(r, columns, misalign), row1(r, columns, misalign);
        const int fy = r.Byte();
        GuardedBuffer want(4 * static_cast<size_t>(count)), got(4 * static_cast<size_t>(count));
        BilinearRow_C(want.data(), row0.pixels, row1.pixels, fy, pos.data(), frac.data(), count);
        row(got.data(), row0.pixels, row1.pixels, fy, pos.data(), frac.data(), count);
        ASSERT_EQ(0, std::memcmp(want.data(), got.data(), want.size()));
        // A row without a next memory row passes its own row twice.
        BilinearRow_C(want.data(), row0.pixels, row0.pixels, fy, pos.data(), frac.data(), count);
        row(got.data(), row0.pixels, row0.pixels, fy, pos.data(), frac.data(), count);
        ASSERT_EQ(0, std::memcmp(want.data(), got.data(), want.size()));
      }
    }
  }
}

// Two destination rows of one source row pair against the C row for each, with fy 0
// (the row pass on row 0 alone) on either, both or neither of them.
TEST_P(BilinearRowLevels, RowPairMatchesTheCRowForEach) {
  KV_ROW_OR_SKIP(pair, kPairs);
  Bytes r(19);
  for (LONG count = 1; count <= 67; ++count) {
    for (LONG maxStep : {0, 1, 3, 5, 9}) {
      LONG columns;
      const std::vector<LONG> pos = Positions(r, count, maxStep, &columns);
      std::vector<BYTE> frac(static_cast<size_t>(count));
      r.Fill(frac.data(), frac.size());
      GuardedRow row0(r, columns, 0), row1(r, columns, 0);
      const int a = 1 + static_cast<int>(r.Next() % 255), b = 1 + static_cast<int>(r.Next() % 255);
      for (const auto& fy : {std::pair<int, int>{a, b}, {0, b}, {a, 0}, {0, 0}}) {
        SCOPED_TRACE(testing::Message() << count << " pixels, steps up to " << maxStep
                                        << ", fy " << fy.first << " and " << fy.second);
        const size_t bytes = 4 * static_cast<size_t>(count);
        GuardedBuffer want0(bytes), want1(bytes), got0(bytes), got1(bytes);
        BilinearRow_C(want0.data(), row0.pixels, row1.pixels, fy.first, pos.data(), frac.data(), count);
        BilinearRow_C(want1.data(), row0.pixels, row1.pixels, fy.second, pos.data(), frac.data(), count);
        pair(got0.data(), got1.data(), row0.pixels, row1.pixels, fy.first, fy.second, pos.data(),
             frac.data(), count);
        ASSERT_EQ(0, std::memcmp(want0.data(), got0.data(), bytes));
        ASSERT_EQ(0, std::memcmp(want1.data(), got1.data(), bytes));
      }
    }
  }
}

// Random rows seldom give a block with three or four clear pixels: a row whose blocks hold
// each of the sixteen patterns, every block under the fractions 0, 1, 128 and 255, for fy
// at the ends of its range and between.
TEST_P(BilinearRowLevels, EveryPatternOfClearPixelsMatchesTheCRow) {
  KV_ROW_OR_SKIP(row, kRows);
  Bytes r(17);
  constexpr LONG kBlocks = 16, kFractions = 4, count = kBlocks * kFractions;
  const BYTE fractions[kFractions] = {0, 1, 128, 255};
  std::vector<LONG> pos(count);
  std::vector<BYTE> frac(count);
  for (LONG m = 0; m < count; ++m) {
    pos[static_cast<size_t>(m)] = 2 * (m / kFractions);
    frac[static_cast<size_t>(m)] = fractions[m % kFractions];
  }
  GuardedRow row0(r, 2 * kBlocks, 0), row1(r, 2 * kBlocks, 0);
  // Block k: bit 0 clears p00, bit 1 p01, bit 2 p10, bit 3 p11; any other alpha is visible.
  for (LONG k = 0; k < kBlocks; ++k) {
    BYTE* alphas[4] = {row0.pixels + 8 * k + 3, row0.pixels + 8 * k + 7, row1.pixels + 8 * k + 3,
                       row1.pixels + 8 * k + 7};
    for (int i = 0; i < 4; ++i)
      *alphas[i] = (k >> i & 1) ? 0 : static_cast<BYTE>(1 + r.Next() % 255);
  }
  for (int fy : {0, 1, 128, 255}) {
    SCOPED_TRACE(testing::Message() << "fy " << fy);
    std::vector<BYTE> want(4 * count), got(4 * count);
    BilinearRow_C(want.data(), row0.pixels, row1.pixels, fy, pos.data(), frac.data(), count);
    row(got.data(), row0.pixels, row1.pixels, fy, pos.data(), frac.data(), count);
    EXPECT_EQ(want, got);
  }
}

namespace {

TEST(BilinearRows, BlocksAndSpreadMatchTheCRows) {
  if (GetCpuLevel() < CPU_LEVEL_AVX2) GTEST_SKIP() << "no AVX2 on this processor";
  Bytes r(11);
  // Bytes no row writes: the second places of an odd last row's pairs keep them.
  const BYTE kUntouched = 0xA5;
  for (LONG count = 1; count <= 67; ++count) {
    for (int misalign = 0; misalign < 4; ++misalign) {
      SCOPED_TRACE(testing::Message() << count << " columns, misaligned by " << misalign);
      // Blocks of `count` columns read count + 1 pixels of each row; up to four rows of
      // blocks at once, each against the C row with its own fy in its place of the pairs.
      GuardedRow row0(r, count + 1, misalign), row1(r, count + 1, misalign);
      // With the last column replicated only `count` pixels are read: rows that end there,
      // against the C row over the same pixels with the last one repeated.
      GuardedRow last0(r, count, misalign), last1(r, count, misalign);
      std::vector<BYTE> repeated0(last0.pixels, last0.pixels + 4 * count),
          repeated1(last1.pixels, last1.pixels + 4 * count);
      repeated0.insert(repeated0.end(), repeated0.end() - 4, repeated0.end());
      repeated1.insert(repeated1.end(), repeated1.end() - 4, repeated1.end());
      const size_t bytes = BilinearBlockOffset(static_cast<uint32_t>(count));
      const size_t place = kBilinearBlockValues;  // the second row's, in 16-bit values
      for (bool replicated : {false, true}) {
        for (int rows = 1; rows <= kBilinearBlockRows; ++rows) {
          const BYTE* read0 = replicated ? last0.pixels : row0.pixels;
          const BYTE* read1 = replicated ? last1.pixels : row1.pixels;
          const BYTE* c0 = replicated ? repeated0.data() : row0.pixels;
          const BYTE* c1 = replicated ? repeated1.data() : row1.pixels;
          int weights[kBilinearBlockRows];
          for (int i = 0; i < rows; ++i) weights[i] = r.Byte();
          std::vector<std::unique_ptr<GuardedBuffer>> pairs;
          std::vector<std::vector<uint16_t>> want;
          uint16_t* got[kBilinearBlockPairs];
          for (int q = 0; 2 * q < rows; ++q) {
            pairs.push_back(std::make_unique<GuardedBuffer>(bytes, kUntouched));
            got[q] = reinterpret_cast<uint16_t*>(pairs.back()->data());
            want.emplace_back(bytes / sizeof(uint16_t), static_cast<uint16_t>(kUntouched * 0x101));
          }
          for (int i = 0; i < rows; ++i)
            BilinearBlocksRow_C(want[i / 2].data() + place * (i % 2), c0, c1, weights[i], count);
          BilinearBlocksRows_AVX2(got, read0, read1, weights, rows, count, replicated);
          for (size_t q = 0; q < want.size(); ++q)
            ASSERT_EQ(0, std::memcmp(want[q].data(), got[q], bytes))
                << "pairs " << q << ", " << rows << " rows, last column replicated: " << replicated;
        }
      }

      // Spread over destination rows that use such pairs, up to four rows at once. The
      // vector rows read whole pairs; the last byte lies right before the guard page.
      std::vector<std::unique_ptr<GuardedBuffer>> pairs;
      const uint16_t* pairPointers[kBilinearBlockPairs];
      for (int q = 0; q < kBilinearBlockPairs; ++q) {
        pairs.push_back(std::make_unique<GuardedBuffer>(bytes));
        uint16_t* blocks = reinterpret_cast<uint16_t*>(pairs.back()->data());
        for (int i = 0; i < 2; ++i)
          BilinearBlocksRow_C(blocks + place * i, row0.pixels, row1.pixels, r.Byte(), count);
        pairPointers[q] = blocks;
      }
      for (LONG dstCount : {count, 3 * count + 1}) {
        // Byte offsets of the blocks a destination row of dstCount pixels uses.
        std::vector<uint32_t> offsets(static_cast<size_t>(dstCount)), weights(offsets.size());
        std::vector<BYTE> frac(offsets.size());
        r.Fill(frac.data(), frac.size());
        for (size_t m = 0; m < offsets.size(); ++m) {
          offsets[m] = BilinearBlockOffset(static_cast<uint32_t>(int64_t(m) * count / dstCount));
          weights[m] = BilinearPairWeights(frac[m]);
        }
        const size_t outBytes = 4 * static_cast<size_t>(dstCount);
        for (int rows = 1; rows <= kBilinearBlockRows; ++rows) {
          std::vector<std::unique_ptr<GuardedBuffer>> outs;
          BYTE* got[kBilinearBlockRows];
          for (int i = 0; i < rows; ++i) {
            outs.push_back(std::make_unique<GuardedBuffer>(outBytes));
            got[i] = outs.back()->data();
          }
          BilinearSpreadRows_AVX2(got, pairPointers, offsets.data(), weights.data(), rows, dstCount);
          for (int i = 0; i < rows; ++i) {
            std::vector<BYTE> one(outBytes);
            BilinearSpreadRow_C(one.data(), pairPointers[i / 2] + place * (i % 2), offsets.data(),
                                frac.data(), dstCount);
            ASSERT_EQ(0, std::memcmp(one.data(), got[i], outBytes))
                << dstCount << " destination pixels, row " << i << " of " << rows;
          }
        }
      }
    }
  }
}

// Gathered source rows give the C rows: each row gathered once and used as the first or
// the second row, one or two destination rows at a time (the second on the same rows or
// on the pair one row on), fy 0 among them, the last read column right before the guard
// page (a window that reads one column too far faults).
TEST(BilinearRows, GatheredRowsMatchTheCRow) {
  if (GetCpuLevel() < CPU_LEVEL_AVX2) GTEST_SKIP() << "no AVX2 on this processor";
  Bytes r(23);
  for (LONG count = 1; count <= 67; ++count) {
    for (LONG maxStep : {0, 1, 2, 3, 9}) {
      for (int misalign = 0; misalign < 4; misalign += 3) {
        SCOPED_TRACE(testing::Message() << count << " pixels, steps up to " << maxStep
                                        << ", misaligned by " << misalign);
        LONG columns;
        const std::vector<LONG> pos = Positions(r, count, maxStep, &columns);
        std::vector<BYTE> frac(static_cast<size_t>(count));
        r.Fill(frac.data(), frac.size());
        GuardedRow row0(r, columns, misalign), row1(r, columns, misalign),
            row2(r, columns, misalign);
        std::vector<BYTE> g0(BilinearGatheredBytes(count)), g1(g0.size()), g2(g0.size());
        BilinearGatherRow_AVX2(g0.data(), row0.pixels, pos.data(), count);
        BilinearGatherRow_AVX2(g1.data(), row1.pixels, pos.data(), count);
        BilinearGatherRow_AVX2(g2.data(), row2.pixels, pos.data(), count);
        const int a = r.Byte(), b = 1 + static_cast<int>(r.Next() % 255);
        const size_t bytes = 4 * static_cast<size_t>(count);
        struct Use {
          const BYTE *first, *second;     // the rows as the C row takes them
          const BYTE *gFirst, *gSecond;   // and as gathered
        } uses[] = {{row0.pixels, row1.pixels, g0.data(), g1.data()},
                    {row1.pixels, row0.pixels, g1.data(), g0.data()},
                    {row0.pixels, row0.pixels, g0.data(), g0.data()}};
        for (const Use& use : uses) {
          for (const auto& fy : {std::pair<int, int>{a, b}, {0, b}, {b, 0}, {0, 0}}) {
            // 1 and 2: one or two rows of the same pair; 3: the second row one pair on.
            for (int mode = 1; mode <= 3; ++mode) {
              SCOPED_TRACE(testing::Message() << "mode " << mode << ", fy " << fy.first
                                              << " and " << fy.second);
              const int rows = mode == 1 ? 1 : 2;
              const bool next = mode == 3;
              const int fys[2] = {fy.first, fy.second};
              GuardedBuffer want(bytes), got0(bytes), got1(bytes);
              BYTE* const got[2] = {got0.data(), got1.data()};
              BilinearGatheredRows_AVX2(got, use.gFirst, use.gSecond, next ? g2.data() : nullptr,
                                        fys, rows, frac.data(), count);
              for (int i = 0; i < rows; ++i) {
                const BYTE* first = next && i == 1 ? use.second : use.first;
                const BYTE* second = next && i == 1 ? row2.pixels : use.second;
                BilinearRow_C(want.data(), first, second, fys[i], pos.data(), frac.data(), count);
                ASSERT_EQ(0, std::memcmp(want.data(), got[i], bytes)) << "row " << i;
              }
            }
          }
        }
      }
    }
  }
}

// The blocks are the row passes of the C pixel: spread over the identity map they give
// the C row.
TEST(BilinearRows, BlocksSpreadGiveTheDirectRow) {
  Bytes r(13);
  const LONG count = 40;
  GuardedRow row0(r, count + 1, 0), row1(r, count + 1, 0);
  std::vector<LONG> pos(count);
  std::vector<uint32_t> offsets(count);
  std::vector<BYTE> frac(count);
  for (LONG m = 0; m < count; ++m) {
    pos[static_cast<size_t>(m)] = m;
    offsets[static_cast<size_t>(m)] = BilinearBlockOffset(static_cast<uint32_t>(m));
  }
  r.Fill(frac.data(), frac.size());
  std::vector<uint16_t> blocks(BilinearBlockOffset(count) / sizeof(uint16_t));
  std::vector<BYTE> direct(4 * count), spread(4 * count);
  BilinearBlocksRow_C(blocks.data(), row0.pixels, row1.pixels, 77, count);
  BilinearSpreadRow_C(spread.data(), blocks.data(), offsets.data(), frac.data(), count);
  BilinearRow_C(direct.data(), row0.pixels, row1.pixels, 77, pos.data(), frac.data(), count);
  EXPECT_EQ(direct, spread);
}

}  // namespace
