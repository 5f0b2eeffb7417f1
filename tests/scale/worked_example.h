// A worked example of a resampling kernel, run in all four orientation pairs and with the
// guard page on either side of both images.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "scale/scale_kernels.h"
#include "test_image.h"

using Rows = std::vector<std::vector<Pixel>>;  // memory rows, from memory row 0

inline void FillRows(TestImage& image, const Rows& rows) {
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x)
      image.Set(static_cast<LONG>(x), static_cast<LONG>(y), rows[y][x]);
}

inline Rows ReadRows(const TestImage& image) {
  Rows rows;
  for (LONG y = 0; y < image.rows(); ++y) rows.push_back(image.MemoryRow(y));
  return rows;
}

struct Example {
  const char* name;
  Rows source;    // memory rows
  LONG dstWidth, dstRows;
  Rows expected;  // memory rows when source and destination have the same orientation
};

using StretchKernel = HRESULT (*)(BYTE*, const ImageRecord*, LONG, LONG, LONG, LONG,
                                  const BYTE*, const ImageRecord*, LONG, LONG, LONG, LONG);

inline void ExpectInEveryOrientation(CImageUtility& utility, const Example& e,
                                     StretchKernel kernel) {
  for (LONG srcSign : {1, -1}) {
    for (LONG dstSign : {1, -1}) {
      for (GuardSide side : {GuardSide::After, GuardSide::Before}) {
        SCOPED_TRACE(testing::Message() << e.name << ", source height sign " << srcSign
                                        << ", destination height sign " << dstSign);
        const LONG sw = static_cast<LONG>(e.source[0].size());
        const LONG sh = static_cast<LONG>(e.source.size());
        TestImage src(utility, sw, srcSign * sh, side);
        FillRows(src, e.source);
        TestImage dst(utility, e.dstWidth, dstSign * e.dstRows, side, 32, 0xEE);
        ASSERT_EQ(kernel(dst.bits(), dst.record(), 0, 0, e.dstWidth, e.dstRows, src.bits(),
                         src.record(), 0, 0, sw, sh),
                  S_OK);
        // Opposite orientations reverse the memory rows, so the picture reads the same
        // from the top.
        Rows expected = e.expected;
        if (srcSign != dstSign) std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(ReadRows(dst), expected);
      }
    }
  }
}
