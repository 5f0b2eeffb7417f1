// Source regions mapped into frame coordinates.
#include "region_list.h"

#include <gtest/gtest.h>

namespace {

struct MapCase {
  LONG pw, ph, fw, fh;
  RECT source;
  RECT expected;
};

TEST(MapRegion, ScalesEachEdgeAndTruncatesTowardZero) {
  const MapCase cases[] = {
      // Picture 640 x 480 into frame 720 x 576: x * 9 / 8, y * 6 / 5.
      {640, 480, 720, 576, {0, 0, 640, 480}, {0, 0, 720, 576}},
      {640, 480, 720, 576, {100, 50, 300, 150}, {112, 60, 337, 180}},  // 112.5, 337.5
      {640, 480, 720, 576, {639, 479, 640, 480}, {718, 574, 720, 576}},  // 718.875, 574.8
      {640, 480, 720, 576, {-10, -10, 20, 20}, {-11, -12, 22, 24}},  // -11.25, -12
      // 1920 x 1080 into 720 x 480: a one-pixel region collapses (37.8 -> 37, 44.4 -> 44).
      {1920, 1080, 720, 480, {0, 0, 1920, 1080}, {0, 0, 720, 480}},
      {1920, 1080, 720, 480, {100, 100, 101, 101}, {37, 44, 37, 44}},
      // Equal sizes: unchanged, inverted regions included.
      {320, 240, 320, 240, {50, 60, 10, 5}, {50, 60, 10, 5}},
      // Beyond the picture maps beyond the frame, no clipping.
      {100, 100, 200, 300, {0, 0, 200, 100}, {0, 0, 400, 300}},
      // 2,000,000 x 1920 leaves 32 bits; the 64-bit product gives 6,000,000.
      {640, 480, 1920, 1080, {2000000, -2000000, 0, 0}, {6000000, -4500000, 0, 0}},
      // A quotient beyond 32 bits is clamped.
      {1, 1, 4, 4, {INT32_MAX, INT32_MIN, 1, -1}, {INT32_MAX, INT32_MIN, 4, -4}},
      // A picture without size cannot be mapped from.
      {0, 480, 720, 576, {1, 2, 3, 4}, {0, 0, 0, 0}},
  };
  for (const MapCase& c : cases) {
    const RECT r = MapRegion(c.source, c.fw, c.fh, c.pw, c.ph);
    EXPECT_EQ(c.expected.left, r.left) << c.source.left;
    EXPECT_EQ(c.expected.top, r.top) << c.source.top;
    EXPECT_EQ(c.expected.right, r.right) << c.source.right;
    EXPECT_EQ(c.expected.bottom, r.bottom) << c.source.bottom;
  }
}

TEST(MapRegions, OneFrameRegionPerSourceRegionInOrderUsingOnlyTheFrameSize) {
  const RegionList source = {{100, 50, 300, 150}, {100, 50, 300, 150}, {0, 0, 640, 480}};
  // Left and top of the frame rectangle play no part: 720 x 576 at (8, 4).
  const RECT frame = {8, 4, 728, 580};
  RegionList mapped = {{9, 9, 9, 9}};
  ASSERT_EQ(S_OK, MapRegions(source, frame, 640, 480, &mapped));
  ASSERT_EQ(3u, mapped.size());
  const RECT expected[] = {{112, 60, 337, 180}, {112, 60, 337, 180}, {0, 0, 720, 576}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(expected[i].left, mapped[i].left) << i;
    EXPECT_EQ(expected[i].top, mapped[i].top) << i;
    EXPECT_EQ(expected[i].right, mapped[i].right) << i;
    EXPECT_EQ(expected[i].bottom, mapped[i].bottom) << i;
  }
}

TEST(MapRegions, EmptySourceAndEmptyFrame) {
  RegionList mapped = {{1, 1, 2, 2}};
  const RECT frame = {0, 0, 720, 576};
  ASSERT_EQ(S_OK, MapRegions(RegionList(), frame, 640, 480, &mapped));
  EXPECT_TRUE(mapped.empty());

  // Before any connection the frame rectangle is empty: every region maps to nothing.
  const RECT none = {0, 0, 0, 0};
  ASSERT_EQ(S_OK, MapRegions(RegionList{{10, 20, 30, 40}}, none, 640, 480, &mapped));
  ASSERT_EQ(1u, mapped.size());
  EXPECT_EQ(0, mapped[0].left);
  EXPECT_EQ(0, mapped[0].right);
  EXPECT_EQ(0, mapped[0].bottom);
}

TEST(MapRegions, KeepsStorageWhenRemappingNoMoreRegions) {
  RegionList mapped;
  const RECT frame = {0, 0, 720, 576};
  ASSERT_EQ(S_OK, MapRegions(RegionList(4, RECT{0, 0, 64, 48}), frame, 640, 480, &mapped));
  const RECT* storage = mapped.data();
  ASSERT_EQ(S_OK, MapRegions(RegionList(2, RECT{0, 0, 64, 48}), frame, 640, 480, &mapped));
  EXPECT_EQ(storage, mapped.data());
  EXPECT_EQ(2u, mapped.size());
}

TEST(FullPictureRegion, WholePictureWithPositiveHeight) {
  BITMAPINFOHEADER header = {};
  header.biWidth = 33;
  header.biHeight = -17;
  const RECT r = FullPictureRegion(header);
  EXPECT_EQ(0, r.left);
  EXPECT_EQ(0, r.top);
  EXPECT_EQ(33, r.right);
  EXPECT_EQ(17, r.bottom);
}

}  // namespace
