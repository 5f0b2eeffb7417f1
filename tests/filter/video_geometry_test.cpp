// The frame rectangle and header as read from a connection's or a sample's format.
#include "video_geometry.h"

#include <gtest/gtest.h>

#include "support/guarded_buffer.h"
#include "video_format.h"

namespace {

// Builds formats with VideoFormat, lets ReadVideoGeometry read them, and compares the frame
// rectangle and bitmap header it hands back. One test covers formats that can be read, another
// those that can't, where the previous geometry has to stay as it was. The last test checks the
// width and height helpers on bare rectangles.
struct Geometry {
  RECT frame = {1, 2, 3, 4};  // a previous geometry that must survive where nothing is read
  BITMAPINFOHEADER header = {};
};

void ExpectRect(const RECT& expected, const RECT& actual, const char* name) {
  EXPECT_EQ(expected.left, actual.left) << name;
  EXPECT_EQ(expected.top, actual.top) << name;
  EXPECT_EQ(expected.right, actual.right) << name;
  EXPECT_EQ(expected.bottom, actual.bottom) << name;
}

TEST(ReadVideoGeometry, FrameRectangleFromSourceOrWholeBitmap) {
  // A source rectangle counts only if it has an area. {0, 0, 720, 0} has no height and {10, 10, 5,
  // 20} has its right edge left of its left edge, so both give way to the whole bitmap.
  const struct {
    const char* name;
    bool info2;
    LONG width, height;
    RECT source;
    RECT expected;
    LONG fw, fh;
  } cases[] = {
      {"empty source, top-down", false, 720, -480, {0, 0, 0, 0}, {0, 0, 720, 480}, 720, 480},
      {"empty source, info2", true, 720, -480, {0, 0, 0, 0}, {0, 0, 720, 480}, 720, 480},
      {"source narrower than rows", false, 720, 480, {8, 0, 712, 480}, {8, 0, 712, 480}, 704, 480},
      {"source narrower, info2", true, 720, 480, {8, 0, 712, 480}, {8, 0, 712, 480}, 704, 480},
      {"empty by its height", false, 720, 576, {0, 0, 720, 0}, {0, 0, 720, 576}, 720, 576},
      {"inverted source", false, 64, 32, {10, 10, 5, 20}, {0, 0, 64, 32}, 64, 32},
  };
  for (const auto& c : cases) {
    VideoFormat video({MEDIASUBTYPE_RGB32, c.info2, c.width, c.height, 32, c.source, 0});
    Geometry g;
    EXPECT_EQ(S_OK, ReadVideoGeometry(&video.type, &g.frame, &g.header)) << c.name;
    ExpectRect(c.expected, g.frame, c.name);
    EXPECT_EQ(c.fw, FrameWidth(g.frame)) << c.name;
    EXPECT_EQ(c.fh, FrameHeight(g.frame)) << c.name;
    // All 40 bytes of the header, biHeight with its sign.
    EXPECT_EQ(0, std::memcmp(&video.header(), &g.header, sizeof(BITMAPINFOHEADER))) << c.name;
    // The header keeps the sign that the rectangle drops: for -480 biHeight stays -480 while the
    // frame's bottom is 480.
    EXPECT_EQ(c.height, g.header.biHeight) << c.name;
  }
}

TEST(ReadVideoGeometry, LeavesGeometryAloneWhereThereIsNothingToRead) {
  VideoFormat video(Rgb(MEDIASUBTYPE_RGB24, 16, 8, 24));
  // One geometry goes through all the calls and is compared at the end, so a write by any of them
  // shows: the frame must still be {1, 2, 3, 4} and biWidth 99.
  Geometry g;
  g.header.biWidth = 99;
  const RECT before = g.frame;

  // A missing type is an error, while a type without a readable block is accepted with S_OK and
  // leaves the geometry alone.
  EXPECT_EQ(E_INVALIDARG, ReadVideoGeometry(nullptr, &g.frame, &g.header));

  video.type.formattype = FORMAT_None;
  EXPECT_EQ(S_OK, ReadVideoGeometry(&video.type, &g.frame, &g.header)) << "FORMAT_None";
  // Restores the format type so that the next check depends on the null block alone.
  video.type.formattype = FORMAT_VideoInfo;

  video.type.pbFormat = nullptr;
  EXPECT_EQ(S_OK, ReadVideoGeometry(&video.type, &g.frame, &g.header)) << "no block";

  for (bool info2 : {false, true}) {
    VideoFormat other({MEDIASUBTYPE_RGB24, info2, 16, 8, 24, {0, 0, 16, 8}, 0});
    // One byte less than the structure needs. The format type is still right, so the size has to
    // be what stops the read; otherwise {0, 0, 16, 8} would replace the old frame.
    GuardedBuffer shortBlock(other.block.size() - 1);
    std::memcpy(shortBlock.data(), other.block.data(), shortBlock.size());
    other.type.pbFormat = shortBlock.data();
    other.type.cbFormat = static_cast<ULONG>(shortBlock.size());
    EXPECT_EQ(S_OK, ReadVideoGeometry(&other.type, &g.frame, &g.header)) << "short block";
  }
  ExpectRect(before, g.frame, "unchanged");
  EXPECT_EQ(99, g.header.biWidth);
}

TEST(FrameSize, EmptyOrOverflowingRectanglesHaveNoSize) {
  // The two directions are judged separately: {5, 5, 5, 4} has width 5 - 5 = 0 and height 4 - 5 =
  // -1, and both report 0. Negative edges alone are fine, as 100 - (-100) = 200 shows.
  const struct {
    RECT rect;
    LONG width, height;
  } cases[] = {
      {{0, 0, 720, 480}, 720, 480},
      {{8, 4, 712, 484}, 704, 480},
      {{5, 5, 5, 4}, 0, 0},
      {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 0, 0},  // 2^32 - 1 does not fit
      {{-100, -50, 100, 50}, 200, 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.width, FrameWidth(c.rect)) << c.rect.left << "," << c.rect.right;
    EXPECT_EQ(c.height, FrameHeight(c.rect)) << c.rect.top << "," << c.rect.bottom;
  }
}

}  // namespace
