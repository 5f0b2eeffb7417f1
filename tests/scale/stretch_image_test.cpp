#include <gtest/gtest.h>

#include <vector>

#include "scale/stretch_image.h"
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

}  // namespace
