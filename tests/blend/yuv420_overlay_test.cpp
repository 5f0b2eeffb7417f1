#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "blend/yuv420_overlay.h"
#include "blend/yuy2_overlay.h"
#include "support/cpu_levels.h"
#include "support/row_levels.h"
#include "support/guarded_buffer.h"
#include "support/row_check.h"
#include "support/whole_image_planes.h"

namespace {

BITMAPINFOHEADER PlanarHeader(LONG biWidth, LONG biHeight) {
  BITMAPINFOHEADER h = {};
  h.biSize = sizeof(h);
  h.biWidth = biWidth;
  h.biHeight = biHeight;
  h.biBitCount = 12;
  return h;
}

// ---------------------------------------------------------------------------------------
// Where the planes of a frame lie.

TEST(Yuv420Frame, PlanesFollowTheLumaPlane) {
  // 720 x 480: luma 720 * 480 = 345600 bytes; a planar chroma plane 360 * 240 = 86400.
  const struct {
    const char* what;
    Yuv420Layout layout;
    size_t u, v, chromaStride;
    bool interleaved;
  } cases[] = {
      {"NV12: U, V pairs in rows of the luma row length", YUV420_NV12, 345600, 345601, 720, true},
      {"YV12: V first, then U", YUV420_YV12, 345600 + 86400, 345600, 360, false},
      {"I420: U first, then V", YUV420_I420, 345600, 345600 + 86400, 360, false},
  };
  static BYTE frame[1];  // only addresses are formed
  for (const auto& c : cases) {
    for (LONG biHeight : {480, -480}) {
      SCOPED_TRACE(std::string(c.what) + (biHeight < 0 ? ", biHeight -480" : ", biHeight 480"));
      Yuv420Frame planes = {};
      ASSERT_TRUE(LocateYuv420Frame(frame, PlanarHeader(720, biHeight), c.layout, &planes));
      EXPECT_EQ(planes.luma, frame);
      EXPECT_EQ(static_cast<size_t>(planes.u - frame), c.u);
      EXPECT_EQ(static_cast<size_t>(planes.v - frame), c.v);
      EXPECT_EQ(planes.lumaStride, 720u);
      EXPECT_EQ(planes.chromaStride, c.chromaStride);
      EXPECT_EQ(planes.rows, 480);
      EXPECT_EQ(planes.interleaved, c.interleaved);
    }
  }
}

TEST(Yuv420Frame, RowsPaddedBeyondTheHeaderAreFoundFromTheSampleSize) {
  // A 6 x 2 frame. The header's layout: luma 6 * 2 = 12, chroma 3 * 1 each: 18 bytes.
  // GStreamer's: luma rows of 8 (6 to a multiple of 4), chroma rows of 4 (3 so): 16 + 4 + 4
  // = 24; NV12 pair rows as long as the luma's: 16 + 8 = 24. An odd height of 3 makes four
  // luma rows and two chroma rows: 32 + 8 + 8 = 48. Windows' way of saying a stride is
  // biWidth itself, with the visible width smaller: biWidth 8, 6 visible, 8 * 2 * 3 / 2 = 24.
  const struct {
    const char* what;
    LONG biWidth, biHeight, width, height;
    Yuv420Layout layout;
    uint64_t bytes;
    uint64_t used;  // the bytes of the layout found; 0 for none
    size_t lumaStride, chromaStride, u, v;
  } cases[] = {
      {"I420 as the header says", 6, 2, 6, 2, YUV420_I420, 18, 18, 6, 3, 12, 15},
      {"I420 padded", 6, 2, 6, 2, YUV420_I420, 24, 24, 8, 4, 16, 20},
      {"YV12 padded", 6, 2, 6, 2, YUV420_YV12, 24, 24, 8, 4, 20, 16},
      {"NV12 padded", 6, 2, 6, 2, YUV420_NV12, 24, 24, 8, 8, 16, 17},
      {"I420 padded, odd height", 6, 3, 6, 3, YUV420_I420, 48, 48, 8, 4, 32, 40},
      {"I420, stride as biWidth", 8, 2, 6, 2, YUV420_I420, 24, 24, 8, 4, 16, 20},
      {"a larger buffer of no known padding: the header's", 6, 2, 6, 2, YUV420_I420, 20, 18, 6, 3,
       12, 15},
      {"one byte short", 6, 2, 6, 2, YUV420_I420, 17, 0, 0, 0, 0, 0},
      {"odd height, not padded so", 6, 3, 6, 3, YUV420_I420, 27, 0, 0, 0, 0, 0},
      {"visible area wider than the header", 6, 2, 8, 2, YUV420_I420, 24, 0, 0, 0, 0, 0},
  };
  static BYTE frame[1];  // only addresses are formed
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BITMAPINFOHEADER header = PlanarHeader(c.biWidth, c.biHeight);
    EXPECT_EQ(FindYuv420Frame(nullptr, c.bytes, header, c.width, c.height, c.layout, nullptr),
              c.used);
    Yuv420Frame planes = {};
    ASSERT_EQ(FindYuv420Frame(frame, c.bytes, header, c.width, c.height, c.layout, &planes),
              c.used);
    if (c.used == 0) continue;
    EXPECT_EQ(planes.luma, frame);
    EXPECT_EQ(planes.lumaStride, c.lumaStride);
    EXPECT_EQ(planes.chromaStride, c.chromaStride);
    EXPECT_EQ(static_cast<size_t>(planes.u - frame), c.u);
    EXPECT_EQ(static_cast<size_t>(planes.v - frame), c.v);
    EXPECT_GE(planes.rows, c.height);
  }
}

TEST(Yuv420Frame, BytesOfAllPlanesAndHeadersWithoutALayout) {
  EXPECT_EQ(Yuv420FrameBytes(PlanarHeader(720, 480)), 518400u);  // 345600 * 3 / 2
  EXPECT_EQ(Yuv420FrameBytes(PlanarHeader(720, -480)), 518400u);
  EXPECT_EQ(Yuv420FrameBytes(PlanarHeader(2, 2)), 6u);
  // 65536 * 65536 * 3 / 2 = 6442450944: wider than 32 bits, not wrapped.
  EXPECT_EQ(Yuv420FrameBytes(PlanarHeader(65536, 65536)), 6442450944u);
  static BYTE frame[1];
  const BITMAPINFOHEADER none[] = {PlanarHeader(0, 480),   PlanarHeader(720, 0),
                                   PlanarHeader(-720, 480), PlanarHeader(721, 480),
                                   PlanarHeader(720, 479), PlanarHeader(720, INT_MIN + 1),
                                   PlanarHeader(2, INT_MIN)};  // 2^31 rows: no LONG holds them
  for (const auto& h : none) {
    SCOPED_TRACE(testing::Message() << h.biWidth << " x " << h.biHeight);
    EXPECT_EQ(Yuv420FrameBytes(h), 0u);
    Yuv420Frame planes = {};
    EXPECT_FALSE(LocateYuv420Frame(frame, h, YUV420_I420, &planes));
  }
}

// ---------------------------------------------------------------------------------------
// The chroma of one 2 x 2 block of the overlay.

struct Pixel {
  BYTE b, g, r, a;
};

struct BlockCase {
  const char* what;
  Pixel p0, p1, p2, p3;  // upper left, upper right, lower left, lower right
  int u, v, weight;
};

TEST(BuildYuv420Planes, ChromaOfABlock) {
  const Pixel red{0, 0, 255, 255}, blue{255, 0, 0, 255}, clear{0, 0, 0, 0};
  const BlockCase cases[] = {
      // Weights 0.25; ((63.75 + 63.75) + 63.75) + 63.75 = 255: red's U 90 and V 239 (the
      // conversion's reference values); weight 1020 >> 2 = 255.
      {"four opaque reds", red, red, red, red, 90, 239, 255},
      // s = 510, weights 0.5, 0.5, 0, 0: Rm = Bm = 127.5, truncated 127, Gm = 0.
      // U = ((28672 - 9691) * 127 >> 16) + 128 = (2410587 >> 16) + 128 = 36 + 128 = 164;
      // V = ((28672 - 4645) * 127 >> 16) + 128 = (3051429 >> 16) + 128 = 46 + 128 = 174;
      // weight 510 >> 2 = 127. (A mean rounded to 128 would give U 165.)
      {"red and blue over two transparent pixels", red, blue, clear, clear, 164, 174, 127},
      // The lower pixels' colours count only by their alpha: the same as above.
      {"colour under alpha 0 does not count", red, blue, {255, 255, 255, 0}, {9, 99, 200, 0},
       164, 174, 127},
      // All transparent: weights 0.25, each channel ((0 + 63.75) + 0) + 63.75 = 127.5,
      // truncated 127: grey, U = V = 128; weight 0.
      {"four transparent pixels: the plain mean", {255, 255, 255, 0}, {0, 0, 0, 0},
       {255, 255, 255, 0}, {0, 0, 0, 0}, 128, 128, 0},
      // Alphas 1, 24, 0, 0: w0 = 1/25, w1 = 24/25 in single precision, and
      // 3 * w1 + 3 * w0 comes to 2.9999998, truncated 2: (R, G, B) = (0, 0, 2).
      // U = (28672 * 2 >> 16) + 128 = 128 (B = 3 would give 129);
      // V = (-4645 * 2 >> 16) + 128 = -1 + 128 = 127; weight 25 >> 2 = 6.
      {"single precision, truncated", {3, 0, 0, 1}, {3, 0, 0, 24}, {3, 0, 0, 0}, {3, 0, 0, 0},
       128, 127, 6},
      // Alphas 255, 2, 1, 0: s = 258, weight 258 >> 2 = 64; white everywhere: grey 254 or
      // 255, U = V = 128 whatever the rounding.
      {"weight rounds down", {255, 255, 255, 255}, {255, 255, 255, 2}, {255, 255, 255, 1},
       {255, 255, 255, 0}, 128, 128, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A 2 x 2 overlay, rows 8 bytes apart; the packed overlay only lends its luma.
    const Pixel pixels[4] = {c.p0, c.p1, c.p2, c.p3};
    BYTE overlay[16];
    std::memcpy(overlay, pixels, sizeof(overlay));
    const BYTE packed[8] = {11, 0, 12, 0, 13, 0, 14, 0};
    BYTE* planes = nullptr;
    ASSERT_EQ(BuildYuv420Planes(overlay, 8, 2, 2, packed, &planes), S_OK);
    // Luma 2 x 2, then one U, one V and one weight byte.
    EXPECT_EQ(std::vector<int>(planes, planes + 7),
              (std::vector<int>{11, 12, 13, 14, c.u, c.v, c.weight}));
    delete[] planes;
  }
}

TEST(BuildYuv420Planes, OddSizes) {
  // 3 x 3 overlay: one whole block column (the third column is unpaired), two block rows,
  // the second from the last overlay row alone, its lower pixels repeating it.
  // Row 0: opaque red, opaque blue, -; row 1: transparent x 3; row 2: opaque red,
  // transparent, -.
  const Pixel red{0, 0, 255, 255}, blue{255, 0, 0, 255}, clear{0, 0, 0, 0};
  const Pixel rows[3][3] = {{red, blue, red}, {clear, clear, clear}, {red, clear, blue}};
  GuardedBuffer overlay(3 * 12), packed(3 * 6);
  std::memcpy(overlay.data(), rows, overlay.size());
  for (size_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<BYTE>(i);
  BYTE* planes = nullptr;
  ASSERT_EQ(BuildYuv420Planes(overlay.data(), 12, 3, 3, packed.data(), &planes), S_OK);
  // Luma: the packed overlay's even bytes, 3 a row: 0, 2, 4 | 6, 8, 10 | 12, 14, 16.
  // Block (0, 0): red, blue, clear, clear: U 164, V 174, weight 127 (see above).
  // Block (0, 1): red, clear, red, clear: s = 510, Rm = 127.5 + 127.5 = 255: red's U 90,
  // V 239; weight 127, the pair weight (255 + 0) >> 1.
  EXPECT_EQ(std::vector<int>(planes, planes + 15),
            (std::vector<int>{0, 2, 4, 6, 8, 10, 12, 14, 16, 164, 90, 174, 239, 127, 127}));
  delete[] planes;

  size_t bytes = 0;
  ASSERT_TRUE(Yuv420PlaneBytes(3, 3, &bytes));
  EXPECT_EQ(bytes, 15u);  // 9 + 3 * (1 * 2)
  ASSERT_TRUE(Yuv420PlaneBytes(1, 1, &bytes));
  EXPECT_EQ(bytes, 1u);  // no whole block
  ASSERT_TRUE(Yuv420PlaneBytes(1920, 1080, &bytes));
  EXPECT_EQ(bytes, 3628800u);  // 2073600 + 3 * (960 * 540 = 518400)
}

TEST(BuildYuv420Planes, RefusalsReleaseTheOldPlanes) {
  BYTE overlay[16] = {}, packed[8] = {};
  const struct {
    const char* what;
    const BYTE* overlay;
    LONG stride, width, height;
    const BYTE* packed;
  } cases[] = {{"no overlay", nullptr, 8, 2, 2, packed},
               {"no packed overlay", overlay, 8, 2, 2, nullptr},
               {"width 0", overlay, 8, 0, 2, packed},
               {"height 0", overlay, 8, 2, 0, packed},
               {"rows shorter than the width", overlay, 7, 2, 2, packed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BYTE* planes = new BYTE[7];
    EXPECT_EQ(BuildYuv420Planes(c.overlay, c.stride, c.width, c.height, c.packed, &planes),
              E_INVALIDARG);
    EXPECT_EQ(planes, nullptr);
  }
  EXPECT_EQ(BuildYuv420Planes(overlay, 8, 2, 2, packed, nullptr), E_POINTER);
}

// ---------------------------------------------------------------------------------------
// The blend into each layout.

// Planes of a 4 x 2 overlay, by hand: luma 81 (red) on the left block and 200 on the
// right; alpha 128 on the left, 0 on the right; block 0 red's chroma (90, 239) at weight
// 128, block 1 (10, 20) at weight 0.
const BYTE kPlanes[] = {81, 81, 200, 200, 81, 81, 200, 200, 90, 10, 239, 20, 128, 0};
const BYTE kAlpha[] = {128, 128, 0, 0, 128, 128, 0, 0};

TEST(BlendYuv420Regions, EachLayout) {
  // Frame luma 100, U 50, V 200; d + (((s - d) * e) >> 8), e = (w + 1) & ~1.
  // Left (e = 128): Y = 100 + ((-19 * 128) >> 8) = 100 + floor(-9.5) = 90;
  //                 U = 50 + ((40 * 128) >> 8) = 70; V = 200 + ((39 * 128) >> 8) = 219.
  // Right (e = 0): the frame's 100, 50, 200.
  const struct {
    const char* what;
    Yuv420Layout layout;
    std::vector<int> before, after;  // luma 8 bytes, then chroma 4
  } cases[] = {
      {"NV12", YUV420_NV12, {100, 100, 100, 100, 100, 100, 100, 100, 50, 200, 50, 200},
       {90, 90, 100, 100, 90, 90, 100, 100, 70, 219, 50, 200}},
      {"YV12", YUV420_YV12, {100, 100, 100, 100, 100, 100, 100, 100, 200, 200, 50, 50},
       {90, 90, 100, 100, 90, 90, 100, 100, 219, 200, 70, 50}},
      {"I420", YUV420_I420, {100, 100, 100, 100, 100, 100, 100, 100, 50, 50, 200, 200},
       {90, 90, 100, 100, 90, 90, 100, 100, 70, 50, 219, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GuardedBuffer frame(12);
    for (size_t i = 0; i < 12; ++i) frame[i] = static_cast<BYTE>(c.before[i]);
    Yuv420Frame planes = {};
    ASSERT_TRUE(LocateYuv420Frame(frame.data(), PlanarHeader(4, -2), c.layout, &planes));
    const RECT whole = {0, 0, 4, 2};
    BlendYuv420Regions(planes, 4, 2, &whole, 1, kAlpha, kPlanes);
    EXPECT_EQ(std::vector<int>(frame.data(), frame.data() + 12), c.after);
  }
}

TEST(BlendYuv420Regions, MissingPlaneDrawsNothing) {
  GuardedBuffer frame(12, 100);
  Yuv420Frame planes = {};
  ASSERT_TRUE(LocateYuv420Frame(frame.data(), PlanarHeader(4, 2), YUV420_NV12, &planes));
  const RECT whole = {0, 0, 4, 2};
  BlendYuv420Regions(planes, 4, 2, &whole, 1, nullptr, kPlanes);
  BlendYuv420Regions(planes, 4, 2, &whole, 1, kAlpha, nullptr);
  for (size_t i = 0; i < frame.size(); ++i) EXPECT_EQ(frame[i], 100) << "byte " << i;
}

// ---------------------------------------------------------------------------------------
// Which pixels and blocks a region list draws. An overlay of 0 at weight 128 (e = 128)
// over 200 halves a byte per draw, rounding down (200, 100, 50), so each byte tells how
// often it was drawn. Luma follows the YUY2 rules; a block's chroma is drawn as often as the luma of
// its top-left pixel.

constexpr LONG kW = 64, kH = 40;

struct Span {  // pixels left..right of rows top..bottom, all inclusive
  LONG left, top, right, bottom;
};

int Draws(const std::vector<Span>& drawn, LONG x, LONG r) {
  int n = 0;
  for (const Span& s : drawn) n += x >= s.left && x <= s.right && r >= s.top && r <= s.bottom;
  return n;
}

TEST(BlendYuv420Regions, RegionRulesForLumaAndChroma) {
  const struct {
    const char* what;
    std::vector<RECT> regions;
    std::vector<Span> drawn;  // luma pixels, as in a YUY2 frame
  } cases[] = {
      {"whole picture", {{0, 0, kW, kH}}, {{0, 0, kW - 1, kH - 1}}},
      {"odd left and right: pairs 20..31", {{21, 10, 30, 20}}, {{20, 10, 31, 20}}},
      // Row 11's block row 5 has its top-left pixel in row 10, not drawn: no chroma for it.
      {"odd top: the first block row takes no chroma", {{20, 11, 30, 20}},
       {{20, 11, 31, 20}}},
      {"single pixel of an odd row: luma only", {{7, 9, 7, 9}}, {{6, 9, 7, 9}}},
      {"cut at the right and bottom edges", {{60, 35, 100, 100}}, {{60, 35, 63, 39}}},
      {"negative left and top", {{-3, -5, 3, 2}}, {{0, 0, 3, 2}}},
      {"a region of width 0 ends the list", {{10, 10, 20, 20}, {30, 5, 29, 8}, {0, 0, 5, 5}},
       {{10, 10, 21, 20}}},
      {"overlapping regions draw twice", {{0, 0, 3, 1}, {2, 0, 5, 0}},
       {{0, 0, 3, 1}, {2, 0, 5, 0}}},
      {"extreme coordinates do not wrap", {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
       {{0, 0, kW - 1, kH - 1}}},
  };
  const size_t lumaBytes = kW * kH, blocks = (kW / 2) * (kH / 2);
  GuardedBuffer planes(lumaBytes + 3 * blocks, 0), alpha(lumaBytes, 128);
  for (size_t i = 0; i < blocks; ++i) planes[lumaBytes + 2 * blocks + i] = 128;  // weights
  for (Yuv420Layout layout : {YUV420_NV12, YUV420_I420}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (layout == YUV420_NV12 ? ", NV12" : ", I420"));
      GuardedBuffer frame(lumaBytes * 3 / 2, 200);
      Yuv420Frame f = {};
      ASSERT_TRUE(LocateYuv420Frame(frame.data(), PlanarHeader(kW, kH), layout, &f));
      BlendYuv420Regions(f, kW, kH, c.regions.data(), c.regions.size(), alpha.data(),
                         planes.data());
      int wrong = 0;
      auto check = [&](const BYTE* at, int draws, const char* plane, LONG x, LONG r) {
        if (*at != (200 >> draws) && ++wrong <= 5)
          ADD_FAILURE() << plane << " " << x << ", " << r << ": " << int(*at) << ", drawn "
                        << draws << " times should give " << (200 >> draws);
      };
      for (LONG r = 0; r < kH; ++r)
        for (LONG x = 0; x < kW; ++x)
          check(f.luma + r * kW + x, Draws(c.drawn, x, r), "luma", x, r);
      const size_t step = f.interleaved ? 2 : 1;
      for (LONG j = 0; j < kH / 2; ++j) {
        for (LONG i = 0; i < kW / 2; ++i) {
          const int draws = Draws(c.drawn, 2 * i, 2 * j);
          check(f.u + j * f.chromaStride + step * i, draws, "U block", i, j);
          check(f.v + j * f.chromaStride + step * i, draws, "V block", i, j);
        }
      }
    }
  }
}

// The luma plane of a 4:2:0 frame comes out as the luma bytes of the same frame blended
// as YUY2, from the same overlay: pairs of the two formats side by side on seeded bytes.
TEST(BlendYuv420Regions, LumaEqualsTheYuy2Blend) {
  constexpr LONG W = 18, H = 7;
  uint32_t seed = 0x2545F491u;
  auto next = [&seed]() -> BYTE {
    seed = seed * 1664525u + 1013904223u;
    const unsigned pick = (seed >> 28) & 7;
    return pick == 0 ? 0 : pick == 1 ? 255 : pick == 2 ? 1 : pick == 3 ? 254 : BYTE(seed >> 8);
  };
  std::vector<BYTE> overlay(4 * W * H), packed(2 * W * H), alpha(W * H);
  for (BYTE& b : overlay) b = next();
  for (BYTE& b : packed) b = next();
  for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = overlay[4 * i + 3];
  BYTE* planes = nullptr;
  ASSERT_EQ(BuildYuv420Planes(overlay.data(), 4 * W, W, H, packed.data(), &planes), S_OK);

  const RECT regions[] = {{0, 0, 5, 3}, {3, 2, 16, 6}, {9, 0, 9, 0}, {-4, 5, 40, 9}};
  std::vector<BYTE> yuy2(2 * W * H), nv12(W * H * 3 / 2);
  for (LONG r = 0; r < H; ++r)
    for (LONG x = 0; x < W; ++x) yuy2[r * 2 * W + 2 * x] = nv12[r * W + x] = next();
  BITMAPINFOHEADER header = PlanarHeader(W, -H - 1);  // an extra frame row, never drawn
  nv12.resize(W * (H + 1) * 3 / 2);
  Yuv420Frame f = {};
  ASSERT_TRUE(LocateYuv420Frame(nv12.data(), header, YUV420_NV12, &f));
  BlendYuv420Regions(f, W, H, regions, 4, alpha.data(), planes);
  header.biHeight = -H;
  header.biSizeImage = 2 * W * H;
  BlendYuy2Regions(yuy2.data(), &header, W, H, regions, 4, packed.data(), alpha.data());
  for (LONG r = 0; r < H; ++r)
    for (LONG x = 0; x < W; ++x)
      ASSERT_EQ(nv12[r * W + x], yuy2[r * 2 * W + 2 * x]) << "pixel " << x << " row " << r;
  delete[] planes;
}

// ---------------------------------------------------------------------------------------
// Frames and overlays whose sizes do not match, at the edges of exact buffers.

TEST(BlendYuv420Regions, EveryByteStaysInsideFrameAndPlanes) {
  const struct {
    const char* what;
    LONG width, height;      // the overlay
    LONG biWidth, biHeight;  // the frame
    LONG pixelsDrawn, rowsDrawn;
  } cases[] = {
      {"exact", 6, 4, 6, 4, 6, 4},
      {"odd overlay width: the last column is unpaired", 5, 4, 6, 4, 4, 4},
      // Row 2 is drawn with its block row's chroma; the frame's row 3 is not.
      {"odd overlay height", 6, 3, 6, 4, 6, 3},
      {"fewer frame rows", 6, 6, 6, 2, 6, 2},
      {"narrower frame rows", 8, 4, 4, 4, 4, 4},
      {"wider frame rows", 4, 4, 8, 4, 4, 4},
  };
  for (Yuv420Layout layout : {YUV420_NV12, YUV420_YV12, YUV420_I420}) {
    for (GuardSide side : {GuardSide::After, GuardSide::Before}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << ", layout " << layout
                                        << (side == GuardSide::After ? ", guard after"
                                                                     : ", guard before"));
        size_t planeBytes = 0;
        ASSERT_TRUE(Yuv420PlaneBytes(c.width, c.height, &planeBytes));
        const size_t pixels = static_cast<size_t>(c.width) * c.height;
        GuardedBuffer planes(planeBytes, 0, side), alpha(pixels, 128, side);
        for (size_t i = planeBytes - (planeBytes - pixels) / 3; i < planeBytes; ++i)
          planes[i] = 128;  // block weights
        const BITMAPINFOHEADER header = PlanarHeader(c.biWidth, c.biHeight);
        GuardedBuffer frame(static_cast<size_t>(Yuv420FrameBytes(header)), 200, side);
        Yuv420Frame f = {};
        ASSERT_TRUE(LocateYuv420Frame(frame.data(), header, layout, &f));
        const RECT list[] = {{-9, -9, 1000, 1000}, {0, 0, c.width, c.height}};
        BlendYuv420Regions(f, c.width, c.height, list, 2, alpha.data(), planes.data());
        // Drawn twice, 0 at weight 128 over 200: 100, then 50. Luma by pixel, chroma by
        // block (its top-left pixel).
        const size_t lumaBytes = static_cast<size_t>(c.biWidth) * c.biHeight;
        for (size_t i = 0; i < frame.size(); ++i) {
          LONG x, r;
          if (i < lumaBytes) {
            x = static_cast<LONG>(i % c.biWidth);
            r = static_cast<LONG>(i / c.biWidth);
          } else {
            // NV12: one chroma plane; YV12 and I420: the second plane starts at the
            // higher of the two addresses.
            const BYTE* at = frame.data() + i;
            const BYTE* second = std::max(f.u, f.v);
            const BYTE* plane = f.interleaved || at < second ? std::min(f.u, f.v) : second;
            const size_t k = static_cast<size_t>(at - plane);
            x = static_cast<LONG>(2 * (k % f.chromaStride / (f.interleaved ? 2 : 1)));
            r = static_cast<LONG>(2 * (k / f.chromaStride));
          }
          const bool drawn = x < c.pixelsDrawn && r < c.rowsDrawn;
          EXPECT_EQ(frame[i], drawn ? 50 : 200) << "byte " << i;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// The SIMD rows against the C reference, one level a case, and which row each level picks.

// By level C, SSE2, SSSE3, AVX2, AVX512: no rows of their own for SSSE3 and AVX512, and the
// luma row none above SSE2.
const BlendYuvPlaneRowFunction kPlaneRows[] = {BlendYuvPlaneRow_C, BlendYuvPlaneRow_SSE2,
                                               BlendYuvPlaneRow_SSE2, BlendYuvPlaneRow_AVX2,
                                               BlendYuvPlaneRow_AVX2};
const BlendNv12ChromaRowFunction kNv12Rows[] = {BlendNv12ChromaRow_C, BlendNv12ChromaRow_SSE2,
                                                BlendNv12ChromaRow_SSE2, BlendNv12ChromaRow_AVX2,
                                                BlendNv12ChromaRow_AVX2};
const Yuv420ChromaRowFunction kChromaRows[] = {Yuv420ChromaRow_C, Yuv420ChromaRow_SSE2,
                                               Yuv420ChromaRow_SSE2, Yuv420ChromaRow_AVX2,
                                               Yuv420ChromaRow_AVX2};
const Yuv420LumaRowFunction kLumaRows[] = {Yuv420LumaRow_C, Yuv420LumaRow_SSE2,
                                           Yuv420LumaRow_SSE2, Yuv420LumaRow_SSE2,
                                           Yuv420LumaRow_SSE2};

}  // namespace

KV_ROW_LEVEL_SUITE(Yuv420RowLevels);

TEST_P(Yuv420RowLevels, PlaneBlendGivesTheReferenceBytes) {
  KV_ROW_OR_SKIP(row, kPlaneRows);
  ExpectRowMatchesReference({1, 1, 1}, BlendYuvPlaneRow_C, row);
}

TEST_P(Yuv420RowLevels, Nv12ChromaBlendGivesTheReferenceBytes) {
  KV_ROW_OR_SKIP(row, kNv12Rows);
  ExpectRowMatchesReference({2, 1, 1, 1}, BlendNv12ChromaRow_C, row);
}

TEST_P(Yuv420RowLevels, BlockChromaGivesTheReferenceBytes) {
  KV_ROW_OR_SKIP(row, kChromaRows);
  ExpectRowMatchesReference({1, 1, 1, 8, 8}, Yuv420ChromaRow_C, row);
}

TEST_P(Yuv420RowLevels, LumaGivesTheReferenceBytes) {
  KV_ROW_OR_SKIP(row, kLumaRows);
  ExpectRowMatchesReference({1, 2}, Yuv420LumaRow_C, row);
}

TEST_P(Yuv420RowLevels, EveryBlockOfEdgeAlphasGivesTheReferenceBytes) {
  KV_ROW_OR_SKIP(row, kChromaRows);
  // Every block whose four alphas are drawn from the values where the weights turn (a
  // clear block, one visible pixel, sums near 4 * 255), with random colours: 9^4 blocks.
  const BYTE edges[] = {0, 1, 2, 3, 127, 128, 253, 254, 255};
  std::mt19937 random(4202);
  std::vector<BYTE> upper, lower;
  for (BYTE a0 : edges)
    for (BYTE a1 : edges)
      for (BYTE a2 : edges)
        for (BYTE a3 : edges) {
          const BYTE alphas[4] = {a0, a1, a2, a3};
          for (int p = 0; p < 4; ++p) {
            std::vector<BYTE>& r = p < 2 ? upper : lower;
            for (int c = 0; c < 3; ++c) r.push_back(EdgeLeaningByte(random));
            r.push_back(alphas[p]);
          }
        }
  const size_t blocks = upper.size() / 8;
  std::vector<BYTE> expected(3 * blocks), actual(3 * blocks);
  Yuv420ChromaRow_C(&expected[0], &expected[blocks], &expected[2 * blocks], upper.data(),
                    lower.data(), blocks);
  row(&actual[0], &actual[blocks], &actual[2 * blocks], upper.data(), lower.data(), blocks);
  EXPECT_EQ(actual, expected);
}

namespace {

TEST(BlendYuv420Rows, ALimitedLevelPicksThatLevelsRow) {
  ForEachCpuLevel([&](CpuLevel level) {
    EXPECT_EQ(PickYuv420ChromaRow(), kChromaRows[level]) << CpuLevelName(level);
    EXPECT_EQ(PickYuv420LumaRow(), kLumaRows[level]) << CpuLevelName(level);
    EXPECT_EQ(PickBlendYuvPlaneRow(), kPlaneRows[level]) << CpuLevelName(level);
    EXPECT_EQ(PickBlendNv12ChromaRow(), kNv12Rows[level]) << CpuLevelName(level);
  });
}

}  // namespace
