#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "blend/yuy2_convert.h"
#include "support/cpu_levels.h"
#include "support/row_levels.h"
#include "support/guarded_buffer.h"
#include "support/row_check.h"

namespace {

using Bgra = std::array<BYTE, 4>;
using Macropixel = std::array<int, 4>;  // Y0, U, Y1, V

Macropixel ConvertPair(const Bgra& p0, const Bgra& p1) {
  GuardedBuffer src(8), dst(4, 0xEE);
  std::memcpy(src.data(), p0.data(), 4);
  std::memcpy(src.data() + 4, p1.data(), 4);
  ConvertToYuy2(dst.data(), src.data(), 2, 1, 4, 8);
  return {dst[0], dst[1], dst[2], dst[3]};
}

::testing::Message Describe(const Bgra& p0, const Bgra& p1) {
  ::testing::Message m;
  m << "BGRA " << +p0[0] << "," << +p0[1] << "," << +p0[2] << "," << +p0[3] << " beside "
    << +p1[0] << "," << +p1[1] << "," << +p1[2] << "," << +p1[3];
  return m;
}

struct ReferenceColour {
  BYTE r, g, b;
  BYTE y, u, v;
};

// The BT.601 reference table: an opaque pair of one colour gives Y0 = Y1.
const ReferenceColour kReference[] = {
    {0, 0, 0, 16, 128, 128},     {255, 255, 255, 234, 128, 128}, {255, 0, 0, 81, 90, 239},
    {0, 255, 0, 144, 54, 34},    {0, 0, 255, 40, 239, 109},      {255, 255, 0, 209, 16, 146},
};

TEST(ConvertToYuy2, ReferenceColoursForEveryEqualAlpha) {
  // Equal alphas weigh 0.5 each, and c * 0.5 + c * 0.5 is c exactly: the table holds for
  // opaque, faint and fully transparent pairs alike.
  for (const auto& c : kReference) {
    for (BYTE alpha : {255, 128, 1, 0}) {
      const Bgra px = {c.b, c.g, c.r, alpha};
      SCOPED_TRACE(Describe(px, px));
      EXPECT_EQ(ConvertPair(px, px), (Macropixel{c.y, c.u, c.y, c.v}));
    }
  }
}

struct PairCase {
  const char* what;
  Bgra p0, p1;
  Macropixel expected;
};

TEST(ConvertToYuy2, PairsOfUnequalAlpha) {
  const PairCase cases[] = {
      {"opaque red beside transparent blue: red's luma twice, red's chroma",
       {0, 0, 255, 255}, {255, 0, 0, 0}, {81, 90, 81, 239}},
      {"transparent blue beside opaque red, mirrored",
       {255, 0, 0, 0}, {0, 0, 255, 255}, {81, 90, 81, 239}},
      {"transparent black beside transparent white: own lumas, chroma of the mean 127",
       {0, 0, 0, 0}, {255, 255, 255, 0}, {16, 128, 234, 128}},
      // w0 = 1/3, w1 = 2/3: chroma colour (R, G, B) = 43, 73, 136.
      {"alphas 1 and 2", {10, 20, 30, 1}, {200, 100, 50, 2}, {34, 159, 98, 110}},
      // Weights 0.5: red's 255 and black's 0 give 127.5, truncated to 127, so
      // V = (28672 * 127 >> 16) + 128 = 55 + 128 = 183 (184 if rounded to 128);
      // U = (-9691 * 127 >> 16) + 128 = -19 + 128 = 109.
      {"opaque red beside opaque black: plain mean truncated",
       {0, 0, 255, 255}, {0, 0, 0, 255}, {81, 109, 16, 183}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ConvertPair(c.p0, c.p1), c.expected);
  }
}

TEST(ConvertToYuy2, ChromaMeansAreSinglePrecisionTruncated) {
  // Blue 255 in both pixels: in float the weighted sum falls just short of 255 and
  // truncates to 254, while double, x87 extended and exact arithmetic all give 255 and
  // one more unit of U. First case by hand: alphas 114 and 59, s = 173,
  // w0 = float(114/173) = 0.65895951, w1 = float(59/173) = 0.34104046;
  // 255 * w1 = 86.965317, 255 * w0 = 168.03467, float sum 254.99998 -> Bm 254.
  // U = ((28672*254 - 9691*86 - 18981*64) >> 16) + 128 = (5234478 >> 16) + 128 = 207
  // (208 with Bm = 255); V = (-251766 >> 16) + 128 = -4 + 128 = 124.
  const PairCase cases[] = {
      {"alphas 114, 59", {255, 64, 0, 114}, {255, 64, 255, 59}, {73, 207, 138, 124}},
      {"alphas 30, 194", {255, 0, 0, 30}, {255, 0, 128, 194}, {40, 222, 73, 158}},
      // Here green is the channel that lands on 254; V moves by one.
      {"alphas 112, 199", {128, 255, 128, 112}, {255, 255, 0, 199}, {189, 139, 168, 40}},
      // 255 at alphas 1 and 24 gives 254 in every channel; grey, so U and V stay 128.
      {"alphas 1, 24 white", {255, 255, 255, 1}, {255, 255, 255, 24}, {234, 128, 234, 128}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ConvertPair(c.p0, c.p1), c.expected);
  }
}

TEST(ConvertToYuy2, ColourUnderAlphaZeroBesideVisiblePixelIsIgnored) {
  // The visible pixel's colour gives both lumas and the chroma (weights 0 and 1 are exact),
  // whatever the hidden pixel holds and whatever the visible pixel's alpha.
  const Bgra hidden[] = {{0, 0, 0, 0}, {255, 255, 255, 0}, {17, 200, 93, 0}};
  for (const auto& c : kReference) {
    for (BYTE alpha : {1, 128, 255}) {
      const Bgra visible = {c.b, c.g, c.r, alpha};
      for (const auto& h : hidden) {
        const Macropixel expected = {c.y, c.u, c.y, c.v};
        SCOPED_TRACE(Describe(visible, h));
        EXPECT_EQ(ConvertPair(visible, h), expected);
        EXPECT_EQ(ConvertPair(h, visible), expected);
      }
    }
  }
}

TEST(ConvertToYuy2, GreysGiveNeutralChromaAndStudioLuma) {
  // The luma weights add up to 56064 = 219 * 256 and each chroma row's weights to 0, so a
  // grey g gives Y = 219 * g / 256 (rounded down) + 16 and U = V = 128, for any alphas
  // (none here hides one pixel behind the other, so each keeps its own luma).
  const BYTE alphas[][2] = {{255, 255}, {1, 254}, {0, 0}, {200, 3}};
  for (int g0 = 0; g0 < 256; ++g0) {
    const int g1 = 255 - g0;
    for (const auto& a : alphas) {
      const Bgra p0 = {BYTE(g0), BYTE(g0), BYTE(g0), a[0]};
      const Bgra p1 = {BYTE(g1), BYTE(g1), BYTE(g1), a[1]};
      SCOPED_TRACE(Describe(p0, p1));
      const Macropixel m = ConvertPair(p0, p1);
      EXPECT_EQ(m[1], 128);
      EXPECT_EQ(m[3], 128);
      EXPECT_EQ(m[0], 219 * g0 / 256 + 16);
      EXPECT_EQ(m[2], 219 * g1 / 256 + 16);
    }
  }
}

TEST(ConvertToYuy2, RowsKeepTheirOrderAndStridesLeavePaddingAlone) {
  // Two rows of two pixels, row 0 red, row 1 white: with padding (source rows 12 bytes
  // apart, 4 of padding; destination rows 7 apart, 3 of padding) and end to end.
  struct Layout {
    LONG srcStride, dstStride;
  };
  for (const Layout& layout : {Layout{12, 7}, Layout{8, 4}}) {
    SCOPED_TRACE(testing::Message() << "strides " << layout.srcStride << ", " << layout.dstStride);
    GuardedBuffer src(layout.srcStride * 2, 0x5A), dst(layout.dstStride * 2, 0xEE);
    const Bgra red = {0, 0, 255, 255}, white = {255, 255, 255, 255};
    std::memcpy(src.data() + 0, red.data(), 4);
    std::memcpy(src.data() + 4, red.data(), 4);
    std::memcpy(src.data() + layout.srcStride, white.data(), 4);
    std::memcpy(src.data() + layout.srcStride + 4, white.data(), 4);
    ConvertToYuy2(dst.data(), src.data(), 2, 2, layout.dstStride, layout.srcStride);
    std::vector<BYTE> expected(dst.size(), 0xEE);
    const BYTE redPair[4] = {81, 90, 81, 239}, whitePair[4] = {234, 128, 234, 128};
    std::memcpy(expected.data(), redPair, 4);
    std::memcpy(expected.data() + layout.dstStride, whitePair, 4);
    EXPECT_EQ(std::vector<BYTE>(dst.data(), dst.data() + dst.size()), expected);
  }
}

TEST(ConvertToYuy2, NoPairNoWrite) {
  struct Size {
    LONG width, height;
  };
  const Size sizes[] = {{0, 2}, {2, 0}, {-2, 2}, {2, -1}, {1, 1}, {1, 3}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
    GuardedBuffer src(8 * 3, 0x80), dst(4 * 3, 0xEE);
    ConvertToYuy2(dst.data(), src.data(), s.width, s.height, 4, 8);
    for (size_t i = 0; i < dst.size(); ++i) EXPECT_EQ(dst[i], 0xEE) << "byte " << i;
  }
}

TEST(ConvertToYuy2, OddAndEvenWidthsStayInsideTightBuffers) {
  // Buffers exactly width * 4 by height and 2 * width by height, with faulting memory on
  // either side. An odd width converts its whole pairs; the last pixel's two destination
  // bytes stay as they were. Every pixel red: each pair gives 81, 90, 81, 239.
  for (GuardSide side : {GuardSide::After, GuardSide::Before}) {
    for (LONG width : {1, 2, 3, 5, 6}) {
      const LONG height = 3;
      SCOPED_TRACE(testing::Message() << "width " << width
                                      << (side == GuardSide::After ? " guard after" : " guard before"));
      GuardedBuffer src(static_cast<size_t>(4 * width * height), 0, side);
      GuardedBuffer dst(static_cast<size_t>(2 * width * height), 0xEE, side);
      for (LONG i = 0; i < width * height; ++i) {
        src[4 * i + 2] = 255;
        src[4 * i + 3] = 255;
      }
      ConvertToYuy2(dst.data(), src.data(), width, height, 2 * width, 4 * width);
      const BYTE pair[4] = {81, 90, 81, 239};
      for (LONG r = 0; r < height; ++r) {
        for (LONG b = 0; b < 2 * width; ++b) {
          const BYTE want = b < width / 2 * 4 ? pair[b % 4] : 0xEE;
          EXPECT_EQ(dst[2 * width * r + b], want) << "row " << r << " byte " << b;
        }
      }
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The SIMD rows against the C reference, one level a case.

// The row each level picks, by level C, SSE2, SSSE3, AVX2, AVX512: no row of its own for
// SSSE3.
const ConvertToYuy2RowFunction kRows[] = {ConvertToYuy2Row_C, ConvertToYuy2Row_SSE2,
                                          ConvertToYuy2Row_SSE2, ConvertToYuy2Row_AVX2,
                                          ConvertToYuy2Row_AVX512};
const ConvertToYuy2AlphaRowFunction kAlphaRows[] = {
    ConvertToYuy2AlphaRow_C, ConvertToYuy2AlphaRow_SSE2, ConvertToYuy2AlphaRow_SSE2,
    ConvertToYuy2AlphaRow_AVX2, ConvertToYuy2AlphaRow_AVX512};

KV_ROW_LEVEL_SUITE(ConvertToYuy2RowLevels);

TEST_P(ConvertToYuy2RowLevels, GivesTheReferenceBytes) {
  KV_ROW_OR_SKIP(row, kRows);
  KV_ROW_OR_SKIP(alphaRow, kAlphaRows);
  ExpectRowMatchesReference({4, 8}, ConvertToYuy2Row_C, row);
  ExpectRowMatchesReference({4, 2, 8}, ConvertToYuy2AlphaRow_C, alphaRow);
}

TEST_P(ConvertToYuy2RowLevels, EveryPairOfAlphas) {
  KV_ROW_OR_SKIP(row, kRows);
  KV_ROW_OR_SKIP(alphaRow, kAlphaRows);
  // The weights' quotients and the means' rounding depend on the two alphas: all 65536
  // pairs, under colours leaning to 0 and 255, in one row through both rows (the other
  // row tests end before a loop with several steps in flight settles).
  std::mt19937 random(5);
  std::vector<BYTE> src(8 * 256 * 256);
  for (size_t i = 0; i < src.size(); ++i) src[i] = EdgeLeaningByte(random);
  for (size_t k = 0; k < 256 * 256; ++k) {
    src[8 * k + 3] = static_cast<BYTE>(k >> 8);
    src[8 * k + 7] = static_cast<BYTE>(k);
  }
  std::vector<BYTE> expected(4 * 256 * 256);
  ConvertToYuy2Row_C(expected.data(), src.data(), 256 * 256);
  std::vector<BYTE> packed(expected.size()), alpha(2 * 256 * 256);
  alphaRow(packed.data(), alpha.data(), src.data(), 256 * 256);
  ASSERT_EQ(packed, expected);
  for (size_t x = 0; x < alpha.size(); ++x) ASSERT_EQ(alpha[x], src[4 * x + 3]) << x;
  std::vector<BYTE> plain(expected.size());
  row(plain.data(), src.data(), 256 * 256);
  ASSERT_EQ(plain, expected);
}

TEST_P(ConvertToYuy2RowLevels, RunsOfStepsWithEqualAlphasBetweenOthers) {
  KV_ROW_OR_SKIP(row, kRows);
  KV_ROW_OR_SKIP(alphaRow, kAlphaRows);
  // Pictures are mostly clear or opaque areas, whose pairs have equal alphas, with edges
  // between them: runs of 1 to 4 eight-pair steps whose every pair has two equal alphas
  // (random ones, 0 and 255 among them) between runs of steps with unequal pairs, through
  // both rows, ending within a step and on one.
  std::mt19937 random(77);
  for (size_t pairs : {size_t{8}, size_t{13}, size_t{200}, size_t{803}, size_t{1024}}) {
    std::vector<BYTE> src(8 * pairs);
    for (size_t i = 0; i < src.size(); ++i) src[i] = EdgeLeaningByte(random);
    for (size_t step = 0; step * 8 < pairs;) {
      const size_t run = 1 + random() % 4;
      const bool equal = random() % 2;
      for (size_t k = 8 * step; k < std::min(pairs, 8 * (step + run)); ++k) {
        if (equal) src[8 * k + 7] = src[8 * k + 3];
        else if (src[8 * k + 7] == src[8 * k + 3]) src[8 * k + 7] ^= 0x10;
      }
      step += run;
    }
    std::vector<BYTE> expected(4 * pairs);
    ConvertToYuy2Row_C(expected.data(), src.data(), pairs);
    std::vector<BYTE> packed(expected.size()), alpha(2 * pairs), plain(expected.size());
    alphaRow(packed.data(), alpha.data(), src.data(), pairs);
    row(plain.data(), src.data(), pairs);
    ASSERT_EQ(packed, expected) << pairs << " pairs";
    ASSERT_EQ(plain, expected) << pairs << " pairs";
    for (size_t x = 0; x < alpha.size(); ++x) ASSERT_EQ(alpha[x], src[4 * x + 3]) << x;
  }
}

TEST(ConvertToYuy2Rows, ALimitedLevelPicksThatLevelsRow) {
  ForEachCpuLevel([&](CpuLevel level) {
    EXPECT_EQ(PickConvertToYuy2Row(), kRows[level]) << CpuLevelName(level);
    EXPECT_EQ(PickConvertToYuy2AlphaRow(), kAlphaRows[level]) << CpuLevelName(level);
  });
}
