// Placement, fades and the frame level against values worked by hand.
#include "placement.h"

#include <gtest/gtest.h>

namespace {

KVSUBPIC_PLACEMENT Placement(DWORD mode, DWORD anchor, LONG mx, LONG my, LONG w, LONG h,
                             DWORD opacity = 255) {
  // Starting from the default record fills cbSize, which CheckPlacement tests, so the callers give
  // only the other fields.
  KVSUBPIC_PLACEMENT p = DefaultPlacement();
  p.dwMode = mode;
  p.dwAnchor = anchor;
  p.lMarginX = mx;
  p.lMarginY = my;
  p.lWidth = w;
  p.lHeight = h;
  p.dwOpacity = opacity;
  return p;
}

// fw x fh is the frame, pw x ph the picture. family decides how the position is rounded: not at
// all for RGB, x down to even for YUY2, x and y for 4:2:0.
struct BoxCase {
  const char* what;
  KVSUBPIC_PLACEMENT placement;
  LONG fw, fh, pw, ph;
  FrameFamily family;
  PlacedBox expected;
};

// The margin is added to the anchored position, except that right and bottom anchors subtract it.
// The 7 tall box in 64 x 64 has no margins and sits at 64 - 11 = 53 and 64 - 7 = 57. Rounding for
// the frame family moves only the position; the 801 x 601 picture keeps its odd size. A box side
// worked out from the aspect is at least 1, while a fit may come out as 0 x 0.
TEST(PlaceBox, SizeAndPositionOfEveryModeAndAnchor) {
  const FrameFamily RGB = FRAME_FAMILY_RGB, YUY2 = FRAME_FAMILY_YUY2, YUV420 = FRAME_FAMILY_YUV420;
  const BoxCase cases[] = {
      // The whole frame whatever anchor and margins say.
      {"stretch", Placement(KVSP_STRETCH, KVSP_BOTTOM_RIGHT, 7, 9, 5, 5), 720, 576, 100, 50,
       YUV420, {0, 0, 720, 576}},
      // A 100 x 50 picture at its own size in 720 x 576: centre column (720 - 100) / 2 = 310,
      // centre row (576 - 50) / 2 = 263; far edges 720 - 100 - 10 = 610, 576 - 50 - 20 = 506.
      {"top-left", Placement(KVSP_NATIVE, KVSP_TOP_LEFT, 10, 20, 0, 0), 720, 576, 100, 50, RGB,
       {10, 20, 100, 50}},
      {"top", Placement(KVSP_NATIVE, KVSP_TOP, 10, 20, 0, 0), 720, 576, 100, 50, RGB,
       {320, 20, 100, 50}},
      {"top-right", Placement(KVSP_NATIVE, KVSP_TOP_RIGHT, 10, 20, 0, 0), 720, 576, 100, 50, RGB,
       {610, 20, 100, 50}},
      {"left", Placement(KVSP_NATIVE, KVSP_LEFT, 10, 20, 0, 0), 720, 576, 100, 50, RGB,
       {10, 283, 100, 50}},
      {"center", Placement(KVSP_NATIVE, KVSP_CENTER, -5, -7, 0, 0), 720, 576, 100, 50, RGB,
       {305, 256, 100, 50}},
      {"right", Placement(KVSP_NATIVE, KVSP_RIGHT, 10, 20, 0, 0), 720, 576, 100, 50, RGB,
       {610, 283, 100, 50}},
      {"bottom-left", Placement(KVSP_NATIVE, KVSP_BOTTOM_LEFT, 10, 20, 0, 0), 720, 576, 100, 50,
       RGB, {10, 506, 100, 50}},
      {"bottom", Placement(KVSP_NATIVE, KVSP_BOTTOM, 10, 20, 0, 0), 720, 576, 100, 50, RGB,
       {320, 506, 100, 50}},
      {"bottom-right", Placement(KVSP_NATIVE, KVSP_BOTTOM_RIGHT, 10, 20, 0, 0), 720, 576, 100,
       50, RGB, {610, 506, 100, 50}},
      // Negative margins push past the anchored edge: 720 - 100 + 30, 576 - 50 + 40.
      {"bottom-right outward", Placement(KVSP_NATIVE, KVSP_BOTTOM_RIGHT, -30, -40, 0, 0), 720,
       576, 100, 50, RGB, {650, 566, 100, 50}},
      // Larger than the frame: floor(-81 / 2) = -41, floor(-25 / 2) = -13.
      {"larger, centred", Placement(KVSP_NATIVE, KVSP_CENTER, 0, 0, 0, 0), 720, 576, 801, 601,
       RGB, {-41, -13, 801, 601}},
      // Pairs round x down to even (305 -> 304, -41 -> -42); blocks both (-13 -> -14).
      {"centre in YUY2", Placement(KVSP_NATIVE, KVSP_CENTER, -5, -7, 0, 0), 720, 576, 100, 50,
       YUY2, {304, 256, 100, 50}},
      {"larger in YUY2", Placement(KVSP_NATIVE, KVSP_CENTER, 0, 0, 0, 0), 720, 576, 801, 601,
       YUY2, {-42, -13, 801, 601}},
      {"larger in 4:2:0", Placement(KVSP_NATIVE, KVSP_CENTER, 0, 0, 0, 0), 720, 576, 801, 601,
       YUV420, {-42, -14, 801, 601}},
      {"left in 4:2:0", Placement(KVSP_NATIVE, KVSP_LEFT, 11, 20, 0, 0), 720, 576, 100, 50,
       YUV420, {10, 282, 100, 50}},
      // Boxes: both sizes as given; one 0 from the aspect to nearest, halves up.
      {"box", Placement(KVSP_BOX, KVSP_TOP_LEFT, 0, 0, 33, 44), 720, 576, 100, 50, RGB,
       {0, 0, 33, 44}},
      {"box 5 wide, 3 x 2", Placement(KVSP_BOX, KVSP_TOP_LEFT, 0, 0, 5, 0), 64, 64, 3, 2, RGB,
       {0, 0, 5, 3}},  // 3.33 -> 3
      {"box 6 wide, 4 x 1", Placement(KVSP_BOX, KVSP_TOP_LEFT, 0, 0, 6, 0), 64, 64, 4, 1, RGB,
       {0, 0, 6, 2}},  // 1.5 -> 2
      {"box 2 wide, 4 x 1", Placement(KVSP_BOX, KVSP_TOP_LEFT, 0, 0, 2, 0), 64, 64, 4, 1, RGB,
       {0, 0, 2, 1}},  // 0.5 -> 1
      {"box 1 wide, 4 x 1", Placement(KVSP_BOX, KVSP_TOP_LEFT, 0, 0, 1, 0), 64, 64, 4, 1, RGB,
       {0, 0, 1, 1}},  // 0.25 -> 0, then at least 1
      {"box 7 tall, 3 x 2", Placement(KVSP_BOX, KVSP_BOTTOM_RIGHT, 0, 0, 0, 7), 64, 64, 3, 2,
       RGB, {53, 57, 11, 7}},  // 10.5 -> 11
      // Fit: a tenth of 1920 x 1080 is 192 x 108; a 4:1 picture fills the width, 192 x 48.
      {"fit a tenth, wide", Placement(KVSP_FIT, KVSP_BOTTOM_RIGHT, 16, 16, 1000, 1000), 1920,
       1080, 400, 100, RGB, {1712, 1016, 192, 48}},
      // The whole of 720 x 576 with a square picture: the height binds, 576 x 576 centred.
      {"fit all, square", Placement(KVSP_FIT, KVSP_CENTER, 0, 0, 0, 0), 720, 576, 100, 100, RGB,
       {72, 0, 576, 576}},
      // 3 x 7 into 100 x 100: 42.86 -> 43 wide, 100 tall.
      {"fit all, tall", Placement(KVSP_FIT, KVSP_TOP_LEFT, 0, 0, 0, 0), 100, 100, 3, 7, RGB,
       {0, 0, 43, 100}},
      // One ten-thousandth of 100 pixels is none.
      {"fit to nothing", Placement(KVSP_FIT, KVSP_TOP_LEFT, 0, 0, 1, 1), 100, 100, 3, 7, RGB,
       {0, 0, 0, 0}},
  };
  for (const BoxCase& c : cases) {
    // PlaceBox is called here only with placements that CheckPlacement accepts; a row the check
    // refuses stops the test before its box is computed.
    ASSERT_EQ(S_OK, CheckPlacement(c.placement)) << c.what;
    const PlacedBox box = PlaceBox(c.placement, c.fw, c.fh, c.pw, c.ph, c.family);
    EXPECT_EQ(c.expected.x, box.x) << c.what;
    EXPECT_EQ(c.expected.y, box.y) << c.what;
    EXPECT_EQ(c.expected.width, box.width) << c.what;
    EXPECT_EQ(c.expected.height, box.height) << c.what;
  }
}

TEST(PlaceBox, LargestSizesStayExact) {
  // 2^31 - 1 wide over a 1 x (2^31 - 1) picture: 2 x (2^31 - 1)^2 + 1 still fits 64 bits.
  const KVSUBPIC_PLACEMENT p = Placement(KVSP_BOX, KVSP_TOP_LEFT, 0, 0, INT32_MAX, 0);
  // The height is the width times 2^31 - 1 over 1, which needs 62 bits, so the height of a box
  // cannot be kept in a 32-bit LONG.
  const PlacedBox box = PlaceBox(p, 8, 8, 1, INT32_MAX, FRAME_FAMILY_RGB);
  EXPECT_EQ(INT32_MAX, box.width);
  // One factor is widened before the multiplication; as plain int the product would overflow.
  EXPECT_EQ(int64_t{INT32_MAX} * INT32_MAX, box.height);
}

TEST(CheckPlacement, RefusesWhatTheInterfaceRefuses) {
  struct Case {
    const char* what;
    KVSUBPIC_PLACEMENT placement;
    HRESULT expected;
  };
  KVSUBPIC_PLACEMENT shortRecord = DefaultPlacement();
  shortRecord.cbSize = sizeof(KVSUBPIC_PLACEMENT) - 4;
  // Some rows stand on both sides of a limit: a fit share of 10000 is accepted and 10001 refused,
  // and anchor 8 passes where 9 fails. A box needs one positive side; the other may be 0 but not
  // negative.
  const Case cases[] = {
      {"default", DefaultPlacement(), S_OK},
      {"short record", shortRecord, E_INVALIDARG},
      {"mode 4", Placement(4, 0, 0, 0, 0, 0), E_INVALIDARG},
      {"anchor 9", Placement(KVSP_NATIVE, 9, 0, 0, 0, 0), E_INVALIDARG},
      {"opacity 256", Placement(KVSP_STRETCH, 0, 0, 0, 0, 0, 256), E_INVALIDARG},
      {"opacity 0", Placement(KVSP_STRETCH, 0, 0, 0, 0, 0, 0), S_OK},
      {"box of no size", Placement(KVSP_BOX, 0, 0, 0, 0, 0), E_INVALIDARG},
      {"box width negative", Placement(KVSP_BOX, 0, 0, 0, -1, 5), E_INVALIDARG},
      {"box height negative", Placement(KVSP_BOX, 0, 0, 0, 5, -1), E_INVALIDARG},
      {"box height only", Placement(KVSP_BOX, 0, 0, 0, 0, 5), S_OK},
      {"fit beyond the frame", Placement(KVSP_FIT, 0, 0, 0, 10001, 0), E_INVALIDARG},
      {"fit negative", Placement(KVSP_FIT, 0, 0, 0, 0, -1), E_INVALIDARG},
      {"fit whole", Placement(KVSP_FIT, 0, 0, 0, 10000, 10000), S_OK},
      // Sizes mean nothing to the other modes; margins may be anything.
      {"native, sizes negative", Placement(KVSP_NATIVE, 8, INT32_MIN, INT32_MAX, -1, -1), S_OK},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, CheckPlacement(c.placement)) << c.what;
}

TEST(CheckTimeWindow, RefusesEmptyWindowsAndNegativeFades) {
  EXPECT_EQ(S_OK, CheckTimeWindow(DefaultTimeWindow()));
  // The shortest window there is: start must be below stop, so 5 to 6 passes and 5 to 5 does not.
  // A fade may be 0 but not negative.
  EXPECT_EQ(S_OK, CheckTimeWindow({5, 6, 0, 0}));
  EXPECT_EQ(E_INVALIDARG, CheckTimeWindow({5, 5, 0, 0}));
  EXPECT_EQ(E_INVALIDARG, CheckTimeWindow({6, 5, 0, 0}));
  EXPECT_EQ(E_INVALIDARG, CheckTimeWindow({0, 10, -1, 0}));
  EXPECT_EQ(E_INVALIDARG, CheckTimeWindow({0, 10, 0, -1}));
  // Fades longer than the window are accepted: they overlap.
  EXPECT_EQ(S_OK, CheckTimeWindow({0, 10, INT64_MAX, INT64_MAX}));
}

TEST(FadeLevel, AtBeforeInsideAndAfterEachFade) {
  struct Case {
    TimeWindow window;
    REFERENCE_TIME t;
    int expected;  // -1: outside the window
  };
  // The fade-in runs from 1000 to 3000 and the fade-out from 7000 to 11000. The start belongs to
  // the window and the stop does not, so 10999 is the last time with a level.
  const TimeWindow w = {1000, 11000, 2000, 4000};
  // The fade-out begins at 200, before the fade-in ends at 800, so between these times both apply
  // and the smaller level counts.
  const TimeWindow overlapping = {0, 1000, 800, 800};
  const int64_t big = int64_t{3} << 61;  // 255 x 2^61 leaves 64 bits
  // Levels are cut down, not rounded. The rows at the ends of the range have steps that do not fit
  // signed 64 bits: at INT64_MAX - 1 in a window starting at INT64_MIN, the time since the start
  // is 2^64 - 2, while 1 remains to the stop.
  const Case cases[] = {
      {w, 999, -1},
      {w, 1000, 0},
      {w, 1500, 63},    // 255 x 500 / 2000 = 63.75
      {w, 2999, 254},   // 254.87
      {w, 3000, 255},
      {w, 7000, 255},   // 4000 before the stop: the fade-out has not begun
      {w, 7001, 254},   // 255 x 3999 / 4000 = 254.94
      {w, 10999, 0},    // 255 / 4000
      {w, 11000, -1},
      {overlapping, 400, 127},  // in 127.5, out 191.25: the smaller
      {overlapping, 700, 95},   // in 223.1, out 95.6
      // The whole REFERENCE_TIME range fading in: 2^63 - 2 of 2^63 - 1.
      {{INT64_MIN, INT64_MAX, INT64_MAX, 0}, -2, 254},
      {{INT64_MIN, INT64_MAX, INT64_MAX, 0}, -1, 255},
      {{0, INT64_MAX, big, 0}, int64_t{1} << 61, 85},        // exactly 255 / 3
      {{0, INT64_MAX, big, 0}, (int64_t{1} << 61) - 1, 84},  // just under
      {{0, INT64_MAX, INT64_MAX, 0}, int64_t{1} << 62, 127},  // 127.5 and a bit
      {{INT64_MIN, INT64_MAX, 0, INT64_MAX}, INT64_MAX - 1, 0},
      {DefaultTimeWindow(), INT64_MIN, 255},
  };
  for (const Case& c : cases) {
    // InTimeWindow is asked first and FadeLevel only for times inside the window: the -1 in the
    // table stands for outside and is no level.
    const bool inside = InTimeWindow(c.window, c.t);
    EXPECT_EQ(c.expected >= 0, inside) << c.t;
    if (inside) EXPECT_EQ(c.expected, FadeLevel(c.window, c.t)) << c.t;
  }
}

TEST(FrameLevel, OpacityTimesFade) {
  struct Level {
    DWORD opacity;
    int fade;
    int k;
  };
  // The level is opacity x fade / 255. Full on either side passes the other through, as 128 with
  // 255 gives 128, while 1 with 1 gives 1 / 255, which becomes 0.
  const Level levels[] = {
      {255, 255, 255}, {255, 0, 0},     {0, 255, 0},     {179, 127, 89},  // 22860 / 255
      {128, 255, 128}, {1, 1, 0},       {255, 1, 1},     {254, 254, 253},  // 253.5 down
  };
  for (const Level& l : levels) EXPECT_EQ(l.k, FrameLevel(l.opacity, l.fade)) << l.opacity;
}

// The first argument is the sample time, which is multiplied by the rate and cut toward zero; the
// second, the segment start, is then added: 500 x 2.0 + 1000 = 2000. Results beyond 64 bits stop
// at the nearest limit.
TEST(FrameTime, SegmentStartPlusSampleTimeAtTheRate) {
  EXPECT_EQ(1500, FrameTime(500, 1000, 1.0));
  EXPECT_EQ(2000, FrameTime(500, 1000, 2.0));
  EXPECT_EQ(-1, FrameTime(-3, 0, 0.5));  // -1.5 toward zero
  EXPECT_EQ(1333, FrameTime(1000, 1000, 1.0 / 3));  // 333.33
  // A double cannot hold INT64_MAX exactly and rounds it to 2^63, one beyond the range, so a
  // product taken in double needs a limit before it is converted back, as the sum does after it.
  EXPECT_EQ(INT64_MAX, FrameTime(INT64_MAX, 1, 1.0));
  EXPECT_EQ(INT64_MIN, FrameTime(INT64_MIN, -1, 1.0));
  EXPECT_EQ(INT64_MAX, FrameTime(INT64_MAX, 0, 4.0));
}

}  // namespace
