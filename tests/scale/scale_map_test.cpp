#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "scale/scale_map.h"

namespace {

struct MapCase {
  LONG src, dst;
  std::vector<LONG> positions;  // the first entries of the map
  std::vector<int> fractions;
};

void ExpectPrefix(const ScaleMap& map, const MapCase& c) {
  for (size_t i = 0; i < c.positions.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "entry " << i);
    EXPECT_EQ(map.positions[i], c.positions[i]);
    EXPECT_EQ(map.fractions[i], c.fractions[i]);
  }
}

TEST(ScaleMap, SampleMaps) {
  const MapCase cases[] = {
      {2, 3, {0, 0, 1}, {0, 170, 85}},
      {1, 3, {0, 0, 0}, {0, 85, 170}},
      {3, 2, {0, 1}, {64, 192}},
      {4, 2, {0, 2}, {64, 64}},
      {4, 3, {0, 1, 2}, {64, 149, 234}},
      {7, 4, {0, 1, 3, 5}, {64, 255, 192, 128}},  // 1.75 + 0.25 would be 256: capped
      {5, 5, {0, 1, 2, 3, 4}, {64, 64, 64, 64, 64}},
      {720, 480, {0, 1, 3, 4, 6}, {64, 192, 64, 192, 64}},
      {640, 720, {0, 0, 1, 2, 3, 4, 5, 6}, {0, 227, 199, 170, 142, 113, 85, 56}},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.src << " to " << c.dst);
    ScaleMap* map = CreateScaleMap(c.src, c.dst);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->count, c.dst);
    EXPECT_EQ(map->fractionBits, 8);
    ExpectPrefix(*map, c);
    // Only the magnitudes count.
    ScaleMap* negative = CreateScaleMap(-c.src, -c.dst);
    ASSERT_NE(negative, nullptr);
    EXPECT_EQ(negative->count, c.dst);
    ExpectPrefix(*negative, c);
    FreeScaleMap(negative);
    FreeScaleMap(map);
  }
}

TEST(ScaleMap, ShrinkByHalfAgainAlternatesOverTheWholeMap) {
  // 720 to 480: x = 1.5 i exactly; even i sit on a pixel (0 + 0.25), odd i half way
  // (0.5 + 0.25), so 64 and 192 by turns, and the position is 3i/2 rounded down.
  ScaleMap* map = CreateScaleMap(720, 480);
  ASSERT_NE(map, nullptr);
  for (LONG i = 0; i < 480; ++i) {
    ASSERT_EQ(map->positions[i], 3 * i / 2) << i;
    ASSERT_EQ(map->fractions[i], i % 2 ? 192 : 64) << i;
  }
  FreeScaleMap(map);
}

TEST(ScaleMap, PositionsStayInsideTheSource) {
  // A position of length or more would make a kernel read past its rectangle.
  for (LONG src = 1; src <= 70; ++src) {
    for (LONG dst = 1; dst <= 70; ++dst) {
      ScaleMap* map = CreateScaleMap(src, dst);
      ASSERT_NE(map, nullptr);
      LONG previous = 0;
      for (LONG i = 0; i < map->count; ++i) {
        ASSERT_GE(map->positions[i], previous) << src << " to " << dst << " entry " << i;
        ASSERT_LT(map->positions[i], src) << src << " to " << dst << " entry " << i;
        previous = map->positions[i];
      }
      FreeScaleMap(map);
    }
  }
}

TEST(ScaleMap, DegenerateLengths) {
  struct Case {
    LONG src, dst;
    LONG position;
    int fraction;
  } cases[] = {
      {5, 0, 0, 0},  // destination 0: one entry that no kernel reads
      {0, 0, 0, 0},
      {0, 3, 0, 0},  // ratio 0: every entry on source index 0, no bias
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.src << " to " << c.dst);
    ScaleMap* map = CreateScaleMap(c.src, c.dst);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->count, c.dst < 1 ? 1 : c.dst);
    for (LONG i = 0; i < map->count; ++i) {
      EXPECT_EQ(map->positions[i], c.position);
      EXPECT_EQ(map->fractions[i], c.fraction);
    }
    FreeScaleMap(map);
  }
  // |INT_MIN| does not fit the count.
  EXPECT_EQ(CreateScaleMap(4, INT_MIN), nullptr);
  FreeScaleMap(nullptr);
}

}  // namespace
