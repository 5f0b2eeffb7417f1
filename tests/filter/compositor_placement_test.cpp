// Placement, opacity and the time window through the FrameCompositor, in every frame
// family. A placed picture must give, inside the frame, exactly the bytes the plain
// compositor gives a frame of the box's size, moved to the box's hand-worked origin, and
// leave every other byte as it came.
#include "compositor/frame_compositor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "blend/yuv420_overlay.h"

namespace {

const BYTE kFill = 0x40;

struct Format {
  const char* name;
  FrameFormat format;
  WORD bits;
  int sign;  // of biHeight
};

const Format kFormats[] = {
    {"RGB32", FRAME_RGB32, 32, 1},       {"RGB24 bottom-up", FRAME_RGB24, 24, 1},
    {"RGB24 top-down", FRAME_RGB24, 24, -1}, {"YUY2", FRAME_YUY2, 16, 1},
    {"UYVY", FRAME_UYVY, 16, 1},         {"NV12", FRAME_NV12, 12, 1},
    {"I420", FRAME_I420, 12, 1},
};

FrameType TypeOf(const Format& f, LONG w, LONG h) {
  FrameType type;
  type.format = f.format;
  type.rcFrame = RECT{0, 0, w, h};
  type.bihFrame.biSize = sizeof(BITMAPINFOHEADER);
  type.bihFrame.biWidth = w;
  type.bihFrame.biHeight = f.sign * h;
  type.bihFrame.biBitCount = f.bits;
  type.bihFrame.biSizeImage = f.bits == 16 ? 2 * w * h : 0;
  return type;
}

size_t BytesOf(const Format& f, LONG w, LONG h) {
  if (f.bits == 12) return static_cast<size_t>(w * h * 3 / 2);
  if (f.bits == 16) return static_cast<size_t>(2 * w * h);
  return static_cast<size_t>(((w * f.bits / 8 + 3) & ~3) * h);
}

// The bytes of frame pixel (x, y), as shown, that it alone owns: the pixel of an RGB frame,
// a pixel's two bytes of a packed pair, the luma byte of a 4:2:0 frame (its block's chroma
// goes with the block's top-left pixel).
std::vector<size_t> BytesOfPixel(const Format& f, LONG w, LONG h, LONG x, LONG y) {
  if (f.bits == 16) return {static_cast<size_t>(2 * (y * w + x)), static_cast<size_t>(2 * (y * w + x) + 1)};
  if (f.bits == 12) {
    std::vector<size_t> bytes = {static_cast<size_t>(y * w + x)};
    if (!(x & 1) && !(y & 1)) {
      const size_t luma = static_cast<size_t>(w * h), block = static_cast<size_t>((y / 2) * (w / 2) + x / 2);
      if (f.format == FRAME_NV12) {
        bytes.push_back(luma + (y / 2) * w + x);
        bytes.push_back(luma + (y / 2) * w + x + 1);
      } else {
        bytes.push_back(luma + block);
        bytes.push_back(luma + luma / 4 + block);
      }
    }
    return bytes;
  }
  const LONG bpp = f.bits / 8, stride = (w * bpp + 3) & ~3;
  const LONG row = f.sign < 0 ? y : h - 1 - y;
  std::vector<size_t> bytes;
  for (LONG i = 0; i < bpp; ++i) bytes.push_back(static_cast<size_t>(row * stride + x * bpp + i));
  return bytes;
}

// A 4 x 2 picture: line 0 opaque red, half green, clear, opaque white; line 1 other colours.
ImageRecord* MakePicture(CImageUtility* utility) {
  ImageRecord* picture = utility->CreateImage(4, 2, 32);
  const BYTE lines[2][16] = {{0, 0, 255, 255, 0, 255, 0, 128, 9, 9, 9, 0, 255, 255, 255, 255},
                             {255, 0, 0, 255, 40, 80, 120, 200, 0, 0, 0, 255, 200, 10, 90, 1}};
  BYTE* bits = static_cast<BYTE*>(picture->bits);
  std::memcpy(bits + 16, lines[0], 16);  // bottom-up: line 0 is the last memory row
  std::memcpy(bits, lines[1], 16);
  return picture;
}

KVSUBPIC_PLACEMENT Placement(DWORD mode, DWORD anchor, LONG mx, LONG my, LONG w = 0, LONG h = 0) {
  KVSUBPIC_PLACEMENT p = DefaultPlacement();
  p.dwMode = mode;
  p.dwAnchor = anchor;
  p.lMarginX = mx;
  p.lMarginY = my;
  p.lWidth = w;
  p.lHeight = h;
  return p;
}

struct PlaceCase {
  const char* what;
  KVSUBPIC_PLACEMENT placement;
  LONG bw, bh;
  // The box's origin, worked by hand, in RGB, in packed 4:2:2 and in 4:2:0 frames.
  LONG x, y, xPacked, x420, y420;
};

// A 16 x 8 frame and the 4 x 2 picture at its own size unless the box says otherwise:
// centre column (16 - 4) / 2 = 6, centre row (8 - 2) / 2 = 3.
const PlaceCase kPlaces[] = {
    {"top-left", Placement(KVSP_NATIVE, KVSP_TOP_LEFT, 0, 0), 4, 2, 0, 0, 0, 0, 0},
    {"top", Placement(KVSP_NATIVE, KVSP_TOP, 3, 1), 4, 2, 9, 1, 8, 8, 0},
    {"top-right", Placement(KVSP_NATIVE, KVSP_TOP_RIGHT, 1, 1), 4, 2, 11, 1, 10, 10, 0},
    {"left, out by one", Placement(KVSP_NATIVE, KVSP_LEFT, -1, 0), 4, 2, -1, 3, -2, -2, 2},
    {"center", Placement(KVSP_NATIVE, KVSP_CENTER, 0, 0), 4, 2, 6, 3, 6, 6, 2},
    {"right, out by two", Placement(KVSP_NATIVE, KVSP_RIGHT, -2, 0), 4, 2, 14, 3, 14, 14, 2},
    {"bottom-left, out by one", Placement(KVSP_NATIVE, KVSP_BOTTOM_LEFT, 0, -1), 4, 2, 0, 7, 0, 0, 6},
    {"bottom", Placement(KVSP_NATIVE, KVSP_BOTTOM, 0, 0), 4, 2, 6, 6, 6, 6, 6},
    {"bottom-right, out", Placement(KVSP_NATIVE, KVSP_BOTTOM_RIGHT, -3, -1), 4, 2, 15, 7, 14, 14, 6},
    {"top-left, out above", Placement(KVSP_NATIVE, KVSP_TOP_LEFT, -3, -1), 4, 2, -3, -1, -4, -4, -2},
    // Larger than the frame: floor(-4 / 2) = -2, floor(-2 / 2) = -1.
    {"box larger, centred", Placement(KVSP_BOX, KVSP_CENTER, 0, 0, 20, 10), 20, 10, -2, -1, -2, -2, -2},
    // Half of 16 x 8 is 8 x 4, the 2:1 picture fills it.
    {"fit half, bottom-right", Placement(KVSP_FIT, KVSP_BOTTOM_RIGHT, 0, 0, 5000, 5000), 8, 4, 8, 4, 8, 8, 4},
    // 6 wide: the height 6 x 2 / 4 = 3.
    {"box 6 wide", Placement(KVSP_BOX, KVSP_TOP_LEFT, 2, 2, 6, 0), 6, 3, 2, 2, 2, 2, 2},
    {"wholly outside", Placement(KVSP_NATIVE, KVSP_TOP_LEFT, 16, 0), 4, 2, 16, 0, 16, 16, 0},
};

class CompositorPlacement : public ::testing::Test {
 protected:
  // The plain compositor's bytes for a frame of w x h of that format.
  std::vector<BYTE> Plain(const Format& f, LONG w, LONG h, const std::vector<RECT>* regions) {
    FrameCompositor plain;
    EXPECT_EQ(S_OK, plain.SetPicture(MakePicture(plain.Utility()), nullptr, true));
    if (regions) EXPECT_EQ(S_OK, plain.SetRegions(regions->data(), static_cast<int>(regions->size())));
    plain.SetFrameType(TypeOf(f, w, h));
    std::vector<BYTE> frame(BytesOf(f, w, h), kFill);
    EXPECT_EQ(S_OK, plain.ComposeFrame(nullptr, frame.data(), static_cast<int64_t>(frame.size())));
    return frame;
  }
};

TEST_F(CompositorPlacement, EveryModeAndAnchorInEveryFamilyIsThePlainBoxMoved) {
  const LONG fw = 16, fh = 8;
  const std::vector<RECT> inside = {{1, 0, 3, 2}};  // picture pixels: inside the box
  for (const Format& f : kFormats) {
    for (const PlaceCase& c : kPlaces) {
      for (const std::vector<RECT>* regions : {static_cast<const std::vector<RECT>*>(nullptr), &inside}) {
        if (regions && c.bw != 4) continue;  // the picture's own size keeps the region as given
        // No 4:2:0 frame is 3 rows high to compare with (the blend tests cover such boxes).
        if (f.bits == 12 && (c.bh & 1)) continue;
        const LONG x0 = f.bits == 12 ? c.x420 : f.bits == 16 ? c.xPacked : c.x;
        const LONG y0 = f.bits == 12 ? c.y420 : c.y;
        FrameCompositor placed;
        ASSERT_EQ(S_OK, placed.SetPicture(MakePicture(placed.Utility()), nullptr, true));
        if (regions) ASSERT_EQ(S_OK, placed.SetRegions(regions->data(), 1));
        ASSERT_EQ(S_OK, placed.SetPlacement(&c.placement));
        placed.SetFrameType(TypeOf(f, fw, fh));
        std::vector<BYTE> frame(BytesOf(f, fw, fh), kFill);
        ASSERT_EQ(S_OK, placed.ComposeFrame(nullptr, frame.data(), static_cast<int64_t>(frame.size())));

        const std::vector<BYTE> box = Plain(f, c.bw, c.bh, regions);
        std::vector<BYTE> expected(frame.size(), kFill);
        for (LONG y = 0; y < c.bh; ++y)
          for (LONG x = 0; x < c.bw; ++x) {
            const LONG X = x + x0, Y = y + y0;
            if (X < 0 || X >= fw || Y < 0 || Y >= fh) continue;
            const std::vector<size_t> to = BytesOfPixel(f, fw, fh, X, Y);
            const std::vector<size_t> from = BytesOfPixel(f, c.bw, c.bh, x, y);
            ASSERT_EQ(to.size(), from.size());
            for (size_t i = 0; i < to.size(); ++i) expected[to[i]] = box[from[i]];
          }
        EXPECT_EQ(expected, frame) << f.name << ", " << c.what << (regions ? ", one region" : "");
      }
    }
  }
}

// Frame pixel (10, 20, 30) under the opaque overlay colour (200, 100, 50) of a 1 x 1
// picture stretched over a 2 x 1 RGB32 frame.
class CompositorLevel : public ::testing::Test {
 protected:
  void SetUp() override {
    ImageRecord* picture = compositor.Utility()->CreateImage(1, 1, 32);
    const BYTE pixel[4] = {200, 100, 50, 255};
    std::memcpy(picture->bits, pixel, 4);
    ASSERT_EQ(S_OK, compositor.SetPicture(picture, nullptr, true));
    compositor.SetFrameType(TypeOf(kFormats[0], 2, 1));
  }
  std::string Compose(const REFERENCE_TIME* t) {
    BYTE frame[8] = {10, 20, 30, 7, 10, 20, 30, 7};
    EXPECT_EQ(S_OK, compositor.ComposeFrame(nullptr, frame, 8, t));
    return std::to_string(frame[0]) + "," + std::to_string(frame[1]) + "," +
           std::to_string(frame[2]) + "," + std::to_string(frame[3]);
  }
  FrameCompositor compositor;
};

TEST_F(CompositorLevel, OpacityAndFadesWeighTheAlpha) {
  EXPECT_EQ("200,100,50,255", Compose(nullptr));
  // Opacity 179 without a time: A' = 179, weight 180: 10 + 190 x 180 / 256 = 143.6,
  // 20 + 56.25, 30 + 14.06.
  KVSUBPIC_PLACEMENT p = DefaultPlacement();
  p.dwOpacity = 179;
  ASSERT_EQ(S_OK, compositor.SetPlacement(&p));
  EXPECT_EQ("143,76,44,255", Compose(nullptr));
  ASSERT_EQ(S_OK, compositor.SetPlacement(nullptr));
  // Fading in over 2000 from 1000, out over 4000 before 11000.
  ASSERT_EQ(S_OK, compositor.SetTimeWindow({1000, 11000, 2000, 4000}));
  const REFERENCE_TIME before = 999, start = 1000, inside = 1500, full = 5000, last = 10999,
                       stop = 11000;
  EXPECT_EQ("10,20,30,7", Compose(&before));   // outside: untouched, alpha byte too
  EXPECT_EQ("10,20,30,255", Compose(&start));  // level 0: colours kept, alpha byte set
  // f = 63, k = 63, weight 64: 10 + 47.5, 20 + 20, 30 + 5.
  EXPECT_EQ("57,40,35,255", Compose(&inside));
  EXPECT_EQ("200,100,50,255", Compose(&full));
  EXPECT_EQ("10,20,30,255", Compose(&last));  // 255 / 4000 rounds to level 0
  EXPECT_EQ("10,20,30,7", Compose(&stop));
  EXPECT_EQ("200,100,50,255", Compose(nullptr));  // no time: full level
}

TEST_F(CompositorLevel, RefusedValuesChangeNothing) {
  KVSUBPIC_PLACEMENT p = Placement(KVSP_NATIVE, KVSP_BOTTOM, 3, 4);
  p.dwOpacity = 100;
  ASSERT_EQ(S_OK, compositor.SetPlacement(&p));
  ASSERT_EQ(S_OK, compositor.SetTimeWindow({5, 50, 1, 2}));
  KVSUBPIC_PLACEMENT bad = p;
  bad.dwAnchor = 9;
  EXPECT_EQ(E_INVALIDARG, compositor.SetPlacement(&bad));
  bad = p;
  bad.cbSize = 0;
  EXPECT_EQ(E_INVALIDARG, compositor.SetPlacement(&bad));
  EXPECT_EQ(E_INVALIDARG, compositor.SetTimeWindow({50, 50, 0, 0}));
  EXPECT_EQ(E_INVALIDARG, compositor.SetTimeWindow({0, 50, -1, 0}));
  const KVSUBPIC_PLACEMENT kept = compositor.Placement();
  EXPECT_EQ(0, std::memcmp(&p, &kept, sizeof(p)));
  const TimeWindow window = compositor.CurrentTimeWindow();
  EXPECT_EQ(5, window.start);
  EXPECT_EQ(50, window.stop);
  EXPECT_EQ(1, window.fadeIn);
  EXPECT_EQ(2, window.fadeOut);
  // A new picture keeps both.
  ASSERT_EQ(S_OK, compositor.SetPicture(compositor.Utility()->CreateImage(2, 2, 32), nullptr, true));
  EXPECT_EQ(100u, compositor.Placement().dwOpacity);
  EXPECT_EQ(50, compositor.CurrentTimeWindow().stop);
  // null restores the defaults.
  ASSERT_EQ(S_OK, compositor.SetPlacement(nullptr));
  const KVSUBPIC_PLACEMENT defaults = DefaultPlacement(), now = compositor.Placement();
  EXPECT_EQ(0, std::memcmp(&defaults, &now, sizeof(now)));
}

}  // namespace
