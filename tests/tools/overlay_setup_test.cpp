// What the tool hands the filter: regions cut to the picture, which files count as
// pictures of a known kind when GDI+ refuses them, and the window on the times it sees.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "overlay_setup.h"

namespace {

struct ClipCase {
  RECT region;     // (left, top, right, bottom) in picture pixels
  bool kept;
  RECT expected;   // when kept
  const wchar_t* warning;  // part of the warning when left out
};

TEST(ClipRegionsToPicture, CutsEachRegionToThePictureAndLeavesOutThoseWithNoPixel) {
  // A 40x30 picture.
  const ClipCase cases[] = {
      {{4, 2, 12, 6}, true, {4, 2, 12, 6}, nullptr},            // inside: unchanged
      {{0, 0, 40, 30}, true, {0, 0, 40, 30}, nullptr},          // exactly the picture
      {{30, 20, 50, 45}, true, {30, 20, 40, 30}, nullptr},      // past right and bottom
      {{-10, -5, 5, 3}, true, {0, 0, 5, 3}, nullptr},           // before left and top
      {{-100, -100, 100, 100}, true, {0, 0, 40, 30}, nullptr},  // round the whole picture
      {{39, 29, 41, 31}, true, {39, 29, 40, 30}, nullptr},      // one pixel left
      {{40, 0, 44, 4}, false, {}, L"lies wholly outside the 40x30 picture"},  // starts at the edge
      {{0, 30, 4, 34}, false, {}, L"lies wholly outside"},
      {{-8, 0, 0, 4}, false, {}, L"lies wholly outside"},        // ends at the left edge
      {{5, 5, 5, 9}, false, {}, L"is empty"},                    // no width
  };
  for (const ClipCase& c : cases) {
    std::vector<std::wstring> warnings;
    std::vector<RECT> kept = ClipRegionsToPicture({c.region}, 40, 30, &warnings);
    SCOPED_TRACE(std::to_string(c.region.left) + "," + std::to_string(c.region.top) + "," +
                 std::to_string(c.region.right) + "," + std::to_string(c.region.bottom));
    if (c.kept) {
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_TRUE(warnings.empty());
      EXPECT_EQ(kept[0].left, c.expected.left);
      EXPECT_EQ(kept[0].top, c.expected.top);
      EXPECT_EQ(kept[0].right, c.expected.right);
      EXPECT_EQ(kept[0].bottom, c.expected.bottom);
    } else {
      EXPECT_TRUE(kept.empty());
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_NE(warnings[0].find(c.warning), std::wstring::npos)
          << std::string(warnings[0].begin(), warnings[0].end());
    }
  }
}

TEST(ClipRegionsToPicture, KeepsTheOrderOfTheRegionsItKeeps) {
  std::vector<std::wstring> warnings;
  std::vector<RECT> kept =
      ClipRegionsToPicture({{0, 0, 2, 2}, {50, 50, 60, 60}, {1, 1, 3, 3}}, 10, 10, &warnings);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].right, 2);
  EXPECT_EQ(kept[1].right, 3);
  EXPECT_EQ(warnings.size(), 1u);
  // The warning gives the region as the user wrote it: x,y,w,h.
  EXPECT_NE(warnings[0].find(L"region 50,50,10,10 "), std::wstring::npos);
}

TEST(LooksLikePicture, KnowsTheSignaturesOfTheFormatsGdiplusReads) {
  struct Case {
    std::string head;
    bool picture;
  };
  const Case cases[] = {
      {std::string("\x89PNG\r\n\x1a\n", 8), true},
      {std::string("\x89PNG\r\n", 6), false},  // cut inside the signature
      {"\xff\xd8\xff\xe0", true},
      {"GIF89a", true},
      {"BM6\x01", true},
      {std::string("II*\0", 4), true},
      {std::string("MM\0*", 4), true},
      {"not a picture", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LooksLikePicture(reinterpret_cast<const BYTE*>(c.head.data()), c.head.size()),
              c.picture)
        << c.head;
}

TEST(WindowOnSampleTimes, MovesStartAndStopAgainstTheOffsetAndSaturatesAtTheLimits) {
  struct Case {
    REFERENCE_TIME offset;
    TimeWindow window;
    REFERENCE_TIME start, stop;
  };
  const Case cases[] = {
      // Video that an edit list starts two frames in at 10 a second: seen 0.2 s late.
      {-2000000, {3000000, 6000000, 1000000, 500000}, 5000000, 8000000},
      {-2000000, {0, INT64_MAX, 0, 0}, 2000000, INT64_MAX},  // --from alone
      {-1, {INT64_MAX - 1, INT64_MAX, 0, 0}, INT64_MAX, INT64_MAX},
      {5000000, {0, 6000000, 0, 0}, -5000000, 1000000},      // a delayed start
      {1, {INT64_MIN, 0, 0, 0}, INT64_MIN, -1},
      {0, {7, 9, 1, 2}, 7, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + ": " + std::to_string(c.window.start) + ".." +
                 std::to_string(c.window.stop));
    const TimeWindow moved = WindowOnSampleTimes(c.window, c.offset);
    EXPECT_EQ(moved.start, c.start);
    EXPECT_EQ(moved.stop, c.stop);
    EXPECT_EQ(moved.fadeIn, c.window.fadeIn);
    EXPECT_EQ(moved.fadeOut, c.window.fadeOut);
  }
}

}  // namespace
