#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "scale/stretch_image.h"
#include "support/cpu_levels.h"
#include "test_image.h"

namespace {

class StretchImageTest : public ::testing::Test {
 protected:
  CImageUtility utility;
};

const Pixel kClear = {10, 20, 30, 0};

TEST_F(StretchImageTest, EqualSizesCopyWhateverTheMode) {
  // A copy keeps every byte, the colour under alpha 0 included; the bilinear kernel
  // would blend each pixel a quarter toward its neighbours and replace that colour.
  for (LONG mode : {STRETCH_NEAREST, STRETCH_BILINEAR, 7, -1}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    TestImage src(utility, 2, 2);
    src.SetMemoryRow(0, {kClear, Grey(0)});
    src.SetMemoryRow(1, {Grey(200), Grey(100)});
    TestImage dst(utility, 2, 2, GuardSide::After, 32, 0xEE);
    ASSERT_EQ(StretchImage(&utility, dst.record(), 0, 0, 2, 2, src.record(), 0, 0, 2, 2, mode, 0),
              S_OK);
    EXPECT_EQ(dst.Bytes(), src.Bytes());
  }
}

TEST_F(StretchImageTest, UnequalSizesPickTheKernelByMode) {
  struct Case {
    LONG mode;
    std::vector<Pixel> row;  // 2 columns (0, 255) to 3
  } cases[] = {
      {STRETCH_NEAREST, {Grey(0), Grey(0), Grey(255)}},
      {STRETCH_BILINEAR, {Grey(0), Grey(169), Grey(255)}},  // (255 * 170) >> 8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode);
    TestImage src(utility, 2, 1);
    src.SetMemoryRow(0, {Grey(0), Grey(255)});
    TestImage dst(utility, 3, 1);
    ASSERT_EQ(StretchImage(&utility, dst.record(), 0, 0, 3, 1, src.record(), 0, 0, 2, 1, c.mode, 0),
              S_OK);
    EXPECT_EQ(dst.MemoryRow(0), c.row);
  }
  // The compositor's call: the whole picture into a frame-sized top-down overlay made by
  // the utility. Bottom-up rows 10 (bottom), 250 (top) read 250, 169, 10 from the top.
  TestImage picture(utility, 2, 2);
  picture.SetMemoryRow(0, {Grey(10), Grey(10)});
  picture.SetMemoryRow(1, {Grey(250), Grey(250)});
  ImageRecord* overlay = utility.CreateImage(2, -3, 32);
  ASSERT_NE(overlay, nullptr);
  ASSERT_EQ(StretchImage(&utility, overlay, 0, 0, 2, 3, picture.record(), 0, 0, 2, 2,
                         STRETCH_BILINEAR, 0),
            S_OK);
  const BYTE expected[3] = {250, 169, 10};
  for (int row = 0; row < 3; ++row)
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(overlay->bits[row * 8 + i], i % 4 == 3 ? 255 : expected[row]) << row << "," << i;
  utility.FreeImage(overlay);
}

TEST_F(StretchImageTest, RefusalsLeaveTheDestinationUntouched) {
  TestImage src(utility, 2, 2);
  src.SetMemoryRow(0, {Grey(1), Grey(2)});
  src.SetMemoryRow(1, {Grey(3), Grey(4)});
  TestImage src24(utility, 2, 2, GuardSide::After, 24);
  TestImage dst(utility, 3, 3, GuardSide::After, 32, 0xEE);
  TestImage dst24(utility, 3, 3, GuardSide::After, 24, 0xEE);
  const std::vector<BYTE> before = dst.Bytes();
  struct Case {
    const char* what;
    TestImage* to;
    TestImage* from;
    LONG dw, dh, sw, sh, mode;
  } cases[] = {
      {"undefined mode 2", &dst, &src, 3, 3, 2, 2, 2},
      {"undefined mode -1", &dst, &src, 3, 3, 2, 2, -1},
      {"24-bit source, equal sizes", &dst, &src24, 2, 2, 2, 2, STRETCH_BILINEAR},
      {"24-bit source, nearest", &dst, &src24, 3, 3, 2, 2, STRETCH_NEAREST},
      {"24-bit source, bilinear", &dst, &src24, 3, 3, 2, 2, STRETCH_BILINEAR},
      {"24-bit source, undefined mode", &dst, &src24, 2, 2, 2, 2, 7},
      {"24-bit destination, equal sizes", &dst24, &src, 2, 2, 2, 2, 7},
      {"24-bit destination, nearest", &dst24, &src, 3, 3, 2, 2, STRETCH_NEAREST},
      {"24-bit destination, bilinear", &dst24, &src, 3, 3, 2, 2, STRETCH_BILINEAR},
      {"equal negative sizes", &dst, &src, -2, -2, -2, -2, STRETCH_BILINEAR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<BYTE> was = c.to->Bytes();
    EXPECT_EQ(StretchImage(&utility, c.to->record(), 0, 0, c.dw, c.dh, c.from->record(), 0, 0, c.sw,
                           c.sh, c.mode, 0),
              E_INVALIDARG);
    EXPECT_EQ(c.to->Bytes(), was);
  }
  EXPECT_EQ(StretchImage(&utility, nullptr, 0, 0, 3, 3, src.record(), 0, 0, 2, 2, 1, 0),
            E_INVALIDARG);
  EXPECT_EQ(StretchImage(&utility, dst.record(), 0, 0, 3, 3, nullptr, 0, 0, 2, 2, 1, 0),
            E_INVALIDARG);
  EXPECT_EQ(dst.Bytes(), before);
}

// A band holds exactly the bytes of those memory rows of the whole image, for copies and
// the bilinear kernel, every orientation and every level; bands of one row, of an odd
// count and a last band cut short all meet the rows of the groups the kernel makes.
TEST_F(StretchImageTest, BandsGiveTheRowsOfTheWholeImage) {
  struct Case {
    LONG sw, sh, dw, dh;
  } cases[] = {
      {5, 4, 5, 4},     // equal sizes copy
      {7, 5, 19, 13},   // enlarging both ways
      {19, 13, 7, 5},   // reducing both ways
      {9, 3, 4, 11},    // narrower and taller
      {4, 11, 9, 3},    // wider and lower
      {1, 1, 6, 7},     // one source pixel
      {6, 7, 1, 1},     // one destination pixel
      {3, 8, 1, 9},     // one destination column
      {8, 3, 9, 1},     // one destination row
      {640, 4, 1921, 9},  // rows wider than the kernel's runs
  };
  PixelSource random(314159);
  for (const Case& c : cases) {
    for (int orientation = 0; orientation < 4; ++orientation) {
      const LONG srcSign = orientation & 1 ? -1 : 1, dstSign = orientation & 2 ? -1 : 1;
      // The rectangle one pixel in from the source's edges, so reading past it would show.
      TestImage src(utility, c.sw + 2, srcSign * (c.sh + 2));
      random.Fill(src);
      TestImage whole(utility, c.dw, dstSign * c.dh);
      ASSERT_EQ(StretchImage(&utility, whole.record(), 0, 0, c.dw, c.dh, src.record(), 1, 1, c.sw,
                             c.sh, STRETCH_BILINEAR, 0),
                S_OK);
      const std::vector<BYTE> expected = whole.Bytes();
      const size_t rowBytes = 4 * static_cast<size_t>(c.dw);
      ForEachCpuLevel([&](CpuLevel level) {
        for (LONG band : {1, 2, 3, 4, 5, 8}) {
          SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh
                                          << ", orientation " << orientation << ", band " << band
                                          << ", level " << CpuLevelName(level));
          StretchImageBands bands;
          ASSERT_EQ(bands.Begin(src.record(), 1, 1, c.sw, c.sh, whole.record()), S_OK);
          std::vector<BYTE> made;
          for (LONG first = 0; first < c.dh; first += band) {
            const LONG count = std::min(band, c.dh - first);
            GuardedBuffer rows(rowBytes * count, 0xEE);
            ASSERT_EQ(bands.Band(first, count, rows.data(), static_cast<ptrdiff_t>(rowBytes)),
                      S_OK);
            made.insert(made.end(), rows.data(), rows.data() + rows.size());
          }
          ASSERT_EQ(made, expected);
        }
      });
    }
  }
}

TEST_F(StretchImageTest, BandsRefuseWhatStretchImageRefusesAndRowsOutsideTheImage) {
  TestImage src(utility, 2, 2);
  TestImage src24(utility, 2, 2, GuardSide::After, 24);
  TestImage whole(utility, 3, -3);
  TestImage whole24(utility, 3, 3, GuardSide::After, 24);
  struct Case {
    const char* what;
    TestImage* from;
    TestImage* to;
    LONG sx, sw;
  } cases[] = {
      {"24-bit source", &src24, &whole, 0, 2},
      {"24-bit image", &src, &whole24, 0, 2},
      {"source rectangle past the edge", &src, &whole, 1, 2},
      {"empty source", &src, &whole, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StretchImageBands bands;
    EXPECT_EQ(bands.Begin(c.from->record(), c.sx, 0, c.sw, 2, c.to->record()), E_INVALIDARG);
    BYTE row[12];
    EXPECT_EQ(bands.Band(0, 1, row, 12), E_INVALIDARG);
  }
  StretchImageBands bands;
  EXPECT_EQ(bands.Begin(nullptr, 0, 0, 2, 2, whole.record()), E_INVALIDARG);
  EXPECT_EQ(bands.Begin(src.record(), 0, 0, 2, 2, nullptr), E_INVALIDARG);
  ASSERT_EQ(bands.Begin(src.record(), 0, 0, 2, 2, whole.record()), S_OK);
  EXPECT_EQ(bands.Begin(src.record(), 0, 0, 2, 2, whole.record()), E_UNEXPECTED);
  // Three rows of 12 bytes; a band reaching past them, or starting before, is refused.
  GuardedBuffer rows(36, 0xEE);
  EXPECT_EQ(bands.Band(2, 2, rows.data(), 12), E_INVALIDARG);
  EXPECT_EQ(bands.Band(-1, 1, rows.data(), 12), E_INVALIDARG);
  EXPECT_EQ(bands.Band(0, 0, rows.data(), 12), E_INVALIDARG);
  EXPECT_EQ(bands.Band(0, 3, nullptr, 12), E_INVALIDARG);
  for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows.data()[i], 0xEE);
  EXPECT_EQ(bands.Band(0, 3, rows.data(), 12), S_OK);
}

}  // namespace
