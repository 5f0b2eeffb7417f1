/*
 * Pins StretchNearest32 to exact pixels: each destination pixel must be one source pixel copied
 * whole, alpha and hidden colour included. Small worked examples with hand-computed results are
 * checked in every orientation. A separate test stretches a rectangle inside a larger source,
 * where positions must count from the rectangle's own corner and not from the image's.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "scale/stretch_image.h"
#include "test_image.h"
#include "worked_example.h"

namespace {

// Alpha is 0 but the colour is not, so a kernel that cleared or replaced hidden colour would fail.
const Pixel kClear = {10, 20, 30, 0};
const Pixel kVisible = {200, 100, 50, 255};

// Destination index i takes source index floor(i * source / destination).
const Example kExamples[] = {
    {"enlarge 2 to 3", {{Grey(0), Grey(255)}}, 3, 1, {{Grey(0), Grey(0), Grey(255)}}},
    {"shrink 4 to 2", {{Grey(0), Grey(100), Grey(201), Grey(40)}}, 2, 1, {{Grey(0), Grey(201)}}},
    // positions 0, 1, 3, 5
    {"shrink 7 to 4",
     {{Grey(0), Grey(10), Grey(20), Grey(30), Grey(40), Grey(50), Grey(60)}},
     4,
     1,
     {{Grey(0), Grey(10), Grey(30), Grey(50)}}},
    // Rows 2 to 3, positions 0, 0, 1: memory rows 10, 10, 250.
    {"orientation 2 to 3 rows",
     {{Grey(10)}, {Grey(250)}},
     1,
     3,
     {{Grey(10)}, {Grey(10)}, {Grey(250)}}},
    // No colour substitution: the clear pixel keeps its hidden colour.
    {"transparent pixel copied whole",
     {{kClear, kVisible}},
     4,
     1,
     {{kClear, kClear, kVisible, kVisible}}},
    {"source one pixel wide",
     {{Grey(40)}, {Grey(240)}},
     3,
     4,
     {{Grey(40), Grey(40), Grey(40)},
      {Grey(40), Grey(40), Grey(40)},
      {Grey(240), Grey(240), Grey(240)},
      {Grey(240), Grey(240), Grey(240)}}},
    {"source one row high",
     {{Grey(40), Grey(140)}},
     3,
     2,
     {{Grey(40), Grey(40), Grey(140)}, {Grey(40), Grey(40), Grey(140)}}},
};

class StretchNearest : public ::testing::Test {
 protected:
  CImageUtility utility;
};

TEST_F(StretchNearest, WorkedExamplesInEveryOrientation) {
  for (const Example& e : kExamples) ExpectInEveryOrientation(utility, e, StretchNearest32);
}

TEST_F(StretchNearest, GridStartsAtTheRectanglesFirstMemoryRowAndLeftColumn) {
  // Rectangle (1, 1, 3, 2) of a bottom-up 5 x 4 image: columns 1..3, memory rows 1 and 2.
  // 3 to 2 columns: positions 0, 1; 2 to 4 rows: positions 0, 0, 1, 1.
  TestImage src(utility, 5, 4, GuardSide::After, 32, 0xFF);
  // Tens give the column and units the memory row, so a wrong value names the pixel it came from:
  // 32 is column 3, row 2.
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 5; ++x) src.Set(x, y, Grey(10 * x + y));
  TestImage dst(utility, 2, 4);
  ASSERT_EQ(StretchNearest32(dst.bits(), dst.record(), 0, 0, 2, 4, src.bits(), src.record(), 1, 1,
                             3, 2),
            S_OK);
  // Positions floor(y * 2 / 4) are 0, 0, 1, 1, counted from the rectangle's first memory row, 1.
  const LONG fromRow[4] = {1, 1, 2, 2};
  for (LONG y = 0; y < 4; ++y) {
    EXPECT_EQ(dst.At(0, y), Grey(10 + fromRow[y])) << y;
    // Position floor(1 * 3 / 2) is 1, which from left column 1 is source column 2, hence the 20.
    EXPECT_EQ(dst.At(1, y), Grey(20 + fromRow[y])) << y;
  }
}

}  // namespace
