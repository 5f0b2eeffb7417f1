#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "scale/scale_map.h"
#include "scale/stretch_image.h"
#include "support/cpu_levels.h"
#include "test_image.h"
#include "worked_example.h"

namespace {

const Pixel kClear = {10, 20, 30, 0};     // hidden colour under alpha 0
const Pixel kVisible = {200, 100, 50, 255};

// Hand arithmetic, one channel: first = c00 + ((c10 - c00) * fy) >> 8 between memory
// rows, then the same between columns with fx; shifts floor.
const Example kExamples[] = {
    // 2 to 3 columns: map 0, 0, 1 / 0, 170, 85. 0 + (255 * 170) >> 8 = 169; the last
    // column has no next one, so 255.
    {"enlarge 2 to 3", {{Grey(0), Grey(255)}}, 3, 1, {{Grey(0), Grey(169), Grey(255)}}},
    // 4 to 2: map 0, 2 / 64, 64. 0 + (100 * 64) >> 8 = 25; 201 + (-161 * 64) >> 8 = 160.
    // Two equal rows stay equal; the 2-to-2 rows blend toward an equal row.
    {"shrink 4 to 2",
     {{Grey(0), Grey(100), Grey(201), Grey(40)}, {Grey(0), Grey(100), Grey(201), Grey(40)}},
     2,
     2,
     {{Grey(25), Grey(160)}, {Grey(25), Grey(160)}}},
    // 2 to 4: map 0, 0, 1, 1 / 0, 128, 0, 128. The clear pixel takes the visible colour;
    // alpha blends 0 to 255: (255 * 128) >> 8 = 127.
    {"transparent neighbour",
     {{kClear, kVisible}},
     4,
     1,
     {{{200, 100, 50, 0}, {200, 100, 50, 127}, kVisible, kVisible}}},
    // Rows 2 to 3: map 0, 0, 1 / 0, 170, 85. 10 + (240 * 170) >> 8 = 169.
    {"orientation 2 to 3 rows",
     {{Grey(10), Grey(10)}, {Grey(250), Grey(250)}},
     2,
     3,
     {{Grey(10), Grey(10)}, {Grey(169), Grey(169)}, {Grey(250), Grey(250)}}},
    // 7 to 4: map 0, 1, 3, 5 / 64, 255, 192, 128. 0 + 640 >> 8 = 2; 10 + 2550 >> 8 = 19
    // (a weight of 256 would give 20); 30 + 1920 >> 8 = 37; 50 + 1280 >> 8 = 55.
    {"shrink 7 to 4 caps the weight",
     {{Grey(0), Grey(10), Grey(20), Grey(30), Grey(40), Grey(50), Grey(60)}},
     4,
     1,
     {{Grey(2), Grey(19), Grey(37), Grey(55)}}},
    // Only the widths differ: every row moves a quarter toward the next memory row,
    // 0 + 100 * 64 >> 8 = 25, 100 + 25 = 125; the last memory row stays.
    {"only the widths differ",
     {{Grey(0), Grey(0)}, {Grey(100), Grey(100)}, {Grey(200), Grey(200)}},
     3,
     3,
     {{Grey(25), Grey(25), Grey(25)},
      {Grey(125), Grey(125), Grey(125)},
      {Grey(200), Grey(200), Grey(200)}}},
    {"only the heights differ",
     {{Grey(0), Grey(100), Grey(200)}, {Grey(0), Grey(100), Grey(200)}},
     3,
     3,
     {{Grey(25), Grey(125), Grey(200)},
      {Grey(25), Grey(125), Grey(200)},
      {Grey(25), Grey(125), Grey(200)}}},
    // One column: the next column is p00 itself whatever the fraction. 40 + 200 * 64 >> 8.
    {"source one pixel wide",
     {{Grey(40)}, {Grey(240)}},
     5,
     2,
     {{Grey(90), Grey(90), Grey(90), Grey(90), Grey(90)},
      {Grey(240), Grey(240), Grey(240), Grey(240), Grey(240)}}},
    // One row: 3 to 3 columns with the bias, 40 + 25 = 65, 140 + 25 = 165.
    {"source one row high",
     {{Grey(40), Grey(140), Grey(240)}},
     3,
     4,
     {{Grey(65), Grey(165), Grey(240)},
      {Grey(65), Grey(165), Grey(240)},
      {Grey(65), Grey(165), Grey(240)},
      {Grey(65), Grey(165), Grey(240)}}},
};

// How colours move under alpha 0, for every pattern of clear pixels among p00, p01, p10,
// p11, written out from the outcome table.
struct AlphaPattern {
  bool clear[4];    // p00, p01, p10, p11 with alpha 0
  int colourOf[4];  // whose colour each one blends with
};
const AlphaPattern kAlphaPatterns[16] = {
    {{0, 0, 0, 0}, {0, 1, 2, 3}}, {{0, 0, 0, 1}, {0, 1, 2, 2}}, {{0, 0, 1, 0}, {0, 1, 3, 3}},
    {{0, 0, 1, 1}, {0, 1, 0, 0}}, {{0, 1, 0, 0}, {0, 2, 2, 3}}, {{0, 1, 0, 1}, {0, 2, 2, 2}},
    {{0, 1, 1, 0}, {0, 3, 3, 3}}, {{0, 1, 1, 1}, {0, 0, 0, 0}}, {{1, 0, 0, 0}, {1, 1, 2, 3}},
    {{1, 0, 0, 1}, {1, 1, 2, 2}}, {{1, 0, 1, 0}, {1, 1, 3, 3}}, {{1, 0, 1, 1}, {1, 1, 1, 1}},
    {{1, 1, 0, 0}, {2, 2, 2, 3}}, {{1, 1, 0, 1}, {2, 2, 2, 2}}, {{1, 1, 1, 0}, {3, 3, 3, 3}},
    {{1, 1, 1, 1}, {0, 0, 0, 0}},
};

class StretchBilinear : public ::testing::Test {
 protected:
  CImageUtility utility;
};

TEST_F(StretchBilinear, WorkedExamplesInEveryOrientation) {
  for (const Example& e : kExamples) ExpectInEveryOrientation(utility, e, StretchBilinear32);
}

TEST_F(StretchBilinear, TransparentLowerRowTakesTheUpperLeftColour) {
  // 2 x 2 to 4 x 4, pixel (1, 1): fx = fy = 128. p10 and p11 are clear and take p00's
  // colour 0. Colour: first 0, second 200 + (-200 * 128) >> 8 = 100, result 50. Alpha:
  // 255 + (-255 * 128) >> 8 = 127 on both columns.
  TestImage src(utility, 2, 2);
  FillRows(src, {{Grey(0), Grey(200)}, {Grey(77, 0), Grey(99, 0)}});
  TestImage dst(utility, 4, 4);
  ASSERT_EQ(StretchBilinear32(dst.bits(), dst.record(), 0, 0, 4, 4, src.bits(), src.record(), 0,
                              0, 2, 2),
            S_OK);
  EXPECT_EQ(dst.At(1, 1), Grey(50, 127));
}

TEST_F(StretchBilinear, SixteenAlphaPatterns) {
  // A 2 x 2 source enlarged to 4 x 4: destination columns 0, 1 and memory rows 0, 1 all
  // sample the same four pixels, with fx and fy of 0 or 128. The colours are multiples of
  // 4, so every halving is exact and the colours the kernel blended can be read back:
  // (0, 0) is c00; (1, 0) is (c00 + c01) / 2; (0, 1) is (c00 + c10) / 2; (1, 1) is the
  // mean of all four.
  const Pixel colours[4] = {{8, 200, 100, 0}, {40, 160, 20, 0}, {120, 80, 240, 0}, {200, 0, 60, 0}};
  // Any alpha from 1 to 255 counts as visible.
  for (BYTE visibleAlpha : {BYTE{255}, BYTE{1}}) {
    for (const AlphaPattern& c : kAlphaPatterns) {
      SCOPED_TRACE(testing::Message() << "clear " << c.clear[0] << c.clear[1] << c.clear[2]
                                      << c.clear[3] << ", visible alpha " << int{visibleAlpha});
      Pixel p[4];
      for (int i = 0; i < 4; ++i) {
        p[i] = colours[i];
        p[i].a = c.clear[i] ? 0 : visibleAlpha;
      }
      TestImage src(utility, 2, 2);
      FillRows(src, {{p[0], p[1]}, {p[2], p[3]}});
      TestImage dst(utility, 4, 4);
      ASSERT_EQ(StretchBilinear32(dst.bits(), dst.record(), 0, 0, 4, 4, src.bits(), src.record(),
                                  0, 0, 2, 2),
                S_OK);
      for (int ch = 0; ch < 3; ++ch) {
        auto channel = [&](LONG x, LONG y) { return dst.At(x, y).Channel(ch); };
        auto original = [&](int i) { return colours[c.colourOf[i]].Channel(ch); };
        const int c00 = channel(0, 0);
        const int c01 = 2 * channel(1, 0) - c00;
        const int c10 = 2 * channel(0, 1) - c00;
        const int c11 = 4 * channel(1, 1) - c00 - c01 - c10;
        EXPECT_EQ(c00, original(0)) << "p00, channel " << ch;
        EXPECT_EQ(c01, original(1)) << "p01, channel " << ch;
        EXPECT_EQ(c10, original(2)) << "p10, channel " << ch;
        EXPECT_EQ(c11, original(3)) << "p11, channel " << ch;
      }
      // Substitution moves colours only; alpha stays p00's own where fx = fy = 0.
      EXPECT_EQ(dst.At(0, 0).a, p[0].a);
    }
  }
}

TEST_F(StretchBilinear, NeighboursComeOnlyFromTheSourceRectangle) {
  // Rectangle (1, 1, 2, 2) of a bottom-up 5 x 4 image: memory rows 1 and 2, columns 1
  // and 2, inside a frame of 255 that must not leak in. 2 to 3 both ways: map 0, 0, 1 /
  // 0, 170, 85.
  //   row 0 (fy 0):   10, 10 + (40 * 170) >> 8 = 36, last column 50
  //   row 1 (fy 170): columns 10 + (80 * 170) >> 8 = 63 and 50 + 53 = 103;
  //                   63, 63 + (40 * 170) >> 8 = 89, 103
  //   row 2: last row, 90, 90 + 26 = 116, 130
  TestImage src(utility, 5, 4, GuardSide::After, 32, 0xFF);
  src.Set(1, 1, Grey(10));
  src.Set(2, 1, Grey(50));
  src.Set(1, 2, Grey(90));
  src.Set(2, 2, Grey(130));
  TestImage dst(utility, 3, 3);
  ASSERT_EQ(StretchBilinear32(dst.bits(), dst.record(), 0, 0, 3, 3, src.bits(), src.record(), 1,
                              1, 2, 2),
            S_OK);
  const Rows expected = {{Grey(10), Grey(36), Grey(50)},
                         {Grey(63), Grey(89), Grey(103)},
                         {Grey(90), Grey(116), Grey(130)}};
  EXPECT_EQ(ReadRows(dst), expected);
}

// ---- The interior block and its strips against one plain per-pixel version ----

const int* ColourSources(const Pixel p[4]) {
  for (const AlphaPattern& pattern : kAlphaPatterns) {
    bool match = true;
    for (int i = 0; i < 4; ++i) match = match && pattern.clear[i] == (p[i].a == 0);
    if (match) return pattern.colourOf;
  }
  return nullptr;
}

int Interpolate(int c00, int c01, int c10, int c11, int fx, int fy) {
  const int first = c00 + (((c10 - c00) * fy) >> 8);
  const int second = c01 + (((c11 - c01) * fy) >> 8);
  return first + (((second - first) * fx) >> 8);
}

// Every pixel with every edge test, straight from the description of one pixel.
void ReferenceStretch(TestImage& dst, const TestImage& src, LONG sx, LONG sy, LONG sw, LONG sh,
                      bool opposite) {
  const LONG dw = dst.width(), dh = dst.rows();
  ScaleMap* h = CreateScaleMap(sw, dw);
  ScaleMap* v = CreateScaleMap(sh, dh);
  const LONG firstSrcRow = src.rows() - sy - sh;
  for (LONG k = 0; k < dh; ++k) {
    for (LONG m = 0; m < dw; ++m) {
      const LONG x = sx + h->positions[m], y = firstSrcRow + v->positions[k];
      const bool nextCol = h->positions[m] < sw - 1, nextRow = v->positions[k] < sh - 1;
      Pixel p[4];
      p[0] = src.At(x, y);
      p[1] = nextCol ? src.At(x + 1, y) : p[0];
      p[2] = nextRow ? src.At(x, y + 1) : p[0];
      p[3] = nextCol && nextRow ? src.At(x + 1, y + 1) : nextRow ? p[2] : nextCol ? p[1] : p[0];
      const int* from = ColourSources(p);
      const int fx = h->fractions[m], fy = v->fractions[k];
      Pixel out;
      for (int ch = 0; ch < 3; ++ch) {
        auto c = [&](int i) { return p[from[i]].Channel(ch); };
        out.SetChannel(ch, Interpolate(c(0), c(1), c(2), c(3), fx, fy));
      }
      out.a = static_cast<BYTE>(Interpolate(p[0].a, p[1].a, p[2].a, p[3].a, fx, fy));
      dst.Set(m, opposite ? dh - 1 - k : k, out);
    }
  }
  FreeScaleMap(h);
  FreeScaleMap(v);
}

void ExpectLikeThePlainVersion(CImageUtility& utility, PixelSource& random, LONG sw, LONG sh,
                               LONG dw, LONG dh, int orientation) {
  const LONG srcSign = orientation & 1 ? -1 : 1, dstSign = orientation & 2 ? -1 : 1;
  // The rectangle sits inside a larger image now and then, so reading past it would show.
  const LONG left = random.Next() % 2, right = random.Next() % 2;
  const LONG top = random.Next() % 2, bottom = random.Next() % 2;
  TestImage src(utility, sw + left + right, srcSign * (sh + top + bottom));
  random.Fill(src);
  TestImage expected(utility, dw, dstSign * dh);
  ReferenceStretch(expected, src, left, top, sw, sh, srcSign != dstSign);
  // The kernel picks its rows from the level; every level must give the reference bytes.
  ForEachCpuLevel([&](CpuLevel level) {
    TestImage dst(utility, dw, dstSign * dh, GuardSide::After, 32, 0xEE);
    ASSERT_EQ(StretchBilinear32(dst.bits(), dst.record(), 0, 0, dw, dh, src.bits(),
                                src.record(), left, top, sw, sh),
              S_OK);
    ASSERT_EQ(ReadRows(dst), ReadRows(expected))
        << sw << "x" << sh << " to " << dw << "x" << dh << ", orientation " << orientation
        << ", level " << CpuLevelName(level);
  });
}

TEST_F(StretchBilinear, InteriorAndStripsMatchAPlainPerPixelVersion) {
  PixelSource random(20240611);
  for (LONG w = 1; w <= 67; ++w) {
    for (LONG hgt : {1, 2, 3, 5, 9}) {
      // Each size once as the source and once as the destination, against a partner
      // size spread over the same ranges.
      const LONG w2 = 1 + (w * 7) % 67, h2 = 1 + (hgt * 4) % 9;
      const LONG sizes[2][4] = {{w, hgt, w2, h2}, {w2, h2, w, hgt}};
      for (const auto& s : sizes)
        for (int orientation = 0; orientation < 4; ++orientation)
          ExpectLikeThePlainVersion(utility, random, s[0], s[1], s[2], s[3], orientation);
    }
  }
}

TEST_F(StretchBilinear, WideRowsMatchThePlainVersion) {
  // Rows wider than the runs the kernel works in, enlarging and shrinking by the ratios
  // the filter meets (640 to 1920 is 3, 1920 to 720 is 3/8); 1000 to 1801 enlarges over
  // more than one run of source columns, the last source column in the second; 641 to
  // 1282 reads up to the last column in the first run and leaves that column alone to
  // the second.
  PixelSource random(99);
  const LONG sizes[][4] = {{300, 3, 900, 7},  {640, 2, 1921, 3}, {1000, 5, 375, 2},
                           {97, 4, 700, 5},   {1000, 3, 1801, 3}, {641, 2, 1282, 3}};
  for (const auto& s : sizes)
    for (int orientation = 0; orientation < 4; orientation += 3)
      ExpectLikeThePlainVersion(utility, random, s[0], s[1], s[2], s[3], orientation);
}

TEST_F(StretchBilinear, HeightStepsMatchThePlainVersion) {
  // Many destination rows, where the rows that share source rows with the rows before them
  // would show a source row kept too long or taken from the wrong place: heights just
  // above the source's (65 of 64, 41 of 40: one source row serves two destination rows
  // once), exactly 1.5 and 2 times, odd sizes and ratios, a source of one column or one
  // row, and shrinking heights beside them.
  PixelSource random(4242);
  const LONG sizes[][4] = {{64, 64, 65, 65}, {50, 40, 51, 41}, {40, 40, 60, 60},
                           {30, 30, 60, 60}, {33, 21, 50, 31}, {67, 17, 75, 43},
                           {1, 30, 5, 47},   {30, 1, 47, 5},   {21, 33, 23, 34},
                           {40, 60, 45, 41}, {9, 7, 9, 8},     {17, 5, 31, 11}};
  for (const auto& s : sizes)
    for (int orientation = 0; orientation < 4; ++orientation)
      ExpectLikeThePlainVersion(utility, random, s[0], s[1], s[2], s[3], orientation);
}

// Begun into an image of no columns, the bands have no rows to run but hold the maps
// made for them; a second Begin is refused instead of making its own over them.
TEST_F(StretchBilinear, BandsAreBegunOnceEvenWithoutRows) {
  TestImage src(utility, 2, 2);
  ImageRecord whole = {};
  whole.info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  whole.info.bmiHeader.biWidth = 0;
  whole.info.bmiHeader.biHeight = -3;
  whole.info.bmiHeader.biPlanes = 1;
  whole.info.bmiHeader.biBitCount = 32;
  BilinearBands bands;
  ASSERT_EQ(bands.Begin(src.record()->bits, src.record(), 0, 0, 2, 2, &whole), S_OK);
  EXPECT_EQ(bands.Walk().rows, 0);
  EXPECT_EQ(bands.Begin(src.record()->bits, src.record(), 0, 0, 2, 2, &whole), E_UNEXPECTED);
}

}  // namespace
