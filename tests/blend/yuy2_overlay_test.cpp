#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "blend/yuy2_overlay.h"
#include "image/image_utility.h"
#include "support/cpu_levels.h"
#include "support/row_levels.h"
#include "support/guarded_buffer.h"
#include "support/row_check.h"
#include "support/whole_image_planes.h"

namespace {

BITMAPINFOHEADER Yuy2Header(LONG biHeight, DWORD biSizeImage) {
  BITMAPINFOHEADER h = {};
  h.biSize = sizeof(h);
  h.biHeight = biHeight;
  h.biSizeImage = biSizeImage;
  h.biBitCount = 16;
  return h;
}

// ---------------------------------------------------------------------------------------
// One macropixel.

struct MacropixelCase {
  const char* what;
  BYTE a0, a1;
  std::array<BYTE, 4> overlay, frame;  // Y0, U, Y1, V
  std::array<int, 4> expected;
};

TEST(BlendYuy2Regions, MacropixelArithmetic) {
  // Each byte d + (((s - d) * e) >> 8), e = (w + 1) & ~1: w is the pixel's alpha for luma,
  // the pair weight (a0 + a1) >> 1 for chroma.
  const MacropixelCase cases[] = {
      // e = 256: d + (s - d) = s.
      {"opaque: the overlay's bytes", 255, 255, {234, 16, 16, 239}, {50, 60, 70, 80},
       {234, 16, 16, 239}},
      // e = 0: d.
      {"transparent: the frame's bytes", 0, 0, {234, 200, 100, 50}, {128, 16, 0, 255},
       {128, 16, 0, 255}},
      // Y0 = 200 (e = 256), Y1 = 180 (e = 0); pair weight 127, e = 128:
      // U = 200 + ((-150 * 128) >> 8) = 200 - 75 = 125; V = 10 + ((230 * 128) >> 8) = 10 + 115
      // = 125.
      {"alphas 255 and 0", 255, 0, {200, 50, 100, 240}, {20, 200, 180, 10}, {200, 125, 180, 125}},
      // Y0 = 20 (e = 0), Y1 = 100 (e = 256); chroma as above.
      {"alphas 0 and 255", 0, 255, {200, 50, 100, 240}, {20, 200, 180, 10}, {20, 125, 100, 125}},
      // Y0: e = 2, (255 * 2) >> 8 = 1; Y1: e = 4, (255 * 4) >> 8 = 3; pair weight
      // (1 + 4) >> 1 = 2, e = 2: 1 (the mean rounded up, 3, would give e = 4 and 3).
      {"alphas 1 and 4: each luma its own alpha, the pair weight rounded down", 1, 4,
       {255, 255, 255, 255}, {0, 0, 0, 0}, {1, 1, 3, 1}},
      // Y0: e = 252, 255 + ((-255 * 252) >> 8) = 255 + floor(-251.02) = 3; Y1 = 0 (e = 256);
      // pair weight (252 + 255) >> 1 = 253, e = 254: 255 + floor(-64770 / 256) = 255 - 254 = 1.
      {"alphas 252 and 255: the shift floors", 252, 255, {0, 0, 0, 0}, {255, 255, 255, 255},
       {3, 1, 0, 1}},
      // e = 128: 16 + ((218 * 128) >> 8) = 16 + 109 = 125; 128 + 0 = 128.
      {"half alpha", 128, 128, {234, 128, 234, 128}, {16, 128, 16, 128}, {125, 128, 125, 128}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GuardedBuffer frame(4), packed(4), alpha(2);
    std::memcpy(frame.data(), c.frame.data(), 4);
    std::memcpy(packed.data(), c.overlay.data(), 4);
    alpha[0] = c.a0;
    alpha[1] = c.a1;
    const BITMAPINFOHEADER header = Yuy2Header(-1, 4);
    const RECT whole = {0, 0, 2, 1};
    BlendYuy2Regions(frame.data(), &header, 2, 1, &whole, 1, packed.data(), alpha.data());
    EXPECT_EQ((std::array<int, 4>{frame[0], frame[1], frame[2], frame[3]}), c.expected);

    // The same frame in UYVY order (U, Y0, V, Y1) gives the same bytes in that order; the
    // packed overlay stays in YUY2 order.
    const std::array<BYTE, 4> uyvy = {c.frame[1], c.frame[0], c.frame[3], c.frame[2]};
    std::memcpy(frame.data(), uyvy.data(), 4);
    BlendYuy2Regions(frame.data(), &header, 2, 1, &whole, 1, packed.data(), alpha.data(),
                     PACKED_UYVY);
    EXPECT_EQ((std::array<int, 4>{frame[0], frame[1], frame[2], frame[3]}),
              (std::array<int, 4>{c.expected[1], c.expected[0], c.expected[3], c.expected[2]}))
        << "UYVY";
  }
}

// A UYVY frame made by reordering a YUY2 frame's bytes comes out as the reordered YUY2
// result, byte for byte: seeded frames and overlays, regions that overlap, cut at the
// edges and end the list.
TEST(BlendYuy2Regions, UyvyIsTheReorderedYuy2Blend) {
  constexpr LONG W = 22, H = 9;
  constexpr size_t stride = 2 * W + 4;  // padded rows
  std::mt19937 random(7);
  std::vector<BYTE> packed(2 * W * H), alpha(W * H), yuy2(stride * H);
  for (BYTE& b : packed) b = EdgeLeaningByte(random);
  for (BYTE& b : alpha) b = EdgeLeaningByte(random);
  for (BYTE& b : yuy2) b = EdgeLeaningByte(random);
  auto reorder = [](std::vector<BYTE> bytes) {  // swaps each byte pair: YUY2 <-> UYVY
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
    return bytes;
  };
  std::vector<BYTE> uyvy = reorder(yuy2);
  const RECT regions[] = {{3, 1, 12, 5}, {0, 0, W, H}, {-5, 7, 100, 20}, {9, 2, 8, 4}, {0, 0, 3, 3}};
  const BITMAPINFOHEADER header = Yuy2Header(-H, static_cast<DWORD>(stride * H));
  ForEachCpuLevel([&](CpuLevel) {
    std::vector<BYTE> yuy2Out = yuy2, uyvyOut = uyvy;
    BlendYuy2Regions(yuy2Out.data(), &header, W, H, regions, 5, packed.data(), alpha.data());
    BlendYuy2Regions(uyvyOut.data(), &header, W, H, regions, 5, packed.data(), alpha.data(),
                     PACKED_UYVY);
    EXPECT_EQ(uyvyOut, reorder(yuy2Out)) << CpuLevelName(GetCpuLevel());
  });
}

// ---------------------------------------------------------------------------------------
// Which pixels a region list draws. The frame holds 200 in every byte and the overlay is 0
// at alpha 128 (e = 128), so each draw halves both bytes of a pixel, rounding down
// (d + ((-d * 128) >> 8) = d - ceil(d / 2)): 200, 100, 50 tell how often a byte was drawn.

constexpr LONG kW = 256, kH = 100;

struct Span {  // pixels left..right of rows top..bottom, all inclusive
  LONG left, top, right, bottom;
};

struct RegionCase {
  const char* what;
  std::vector<RECT> regions;
  std::vector<Span> drawn;
};

TEST(BlendYuy2Regions, RegionRules) {
  const RegionCase cases[] = {
      {"right inclusive, rounded up to a pair; bottom inclusive", {{100, 50, 200, 80}},
       {{100, 50, 201, 80}}},
      {"odd left rounds down to the pair", {{101, 50, 200, 80}}, {{100, 50, 201, 80}}},
      {"odd right ends the pair", {{100, 50, 201, 80}}, {{100, 50, 201, 80}}},
      {"one more column takes one more pair", {{100, 50, 202, 80}}, {{100, 50, 203, 80}}},
      {"whole picture covers the frame exactly", {{0, 0, kW, kH}}, {{0, 0, kW - 1, kH - 1}}},
      {"single pixel", {{7, 9, 7, 9}}, {{6, 9, 7, 9}}},
      {"cut at the right and bottom edges", {{250, 95, 400, 300}}, {{250, 95, 255, 99}}},
      // x0 = -2, m = 6: pairs at -2 (skipped), 0 and 2; rows -5..2, of which 0..2 exist.
      {"negative left and top are skipped, the rest drawn", {{-3, -5, 3, 2}}, {{0, 0, 3, 2}}},
      {"left -1 rounds toward zero", {{-1, 0, 0, 0}}, {{0, 0, 1, 0}}},
      {"last pixel of a row", {{255, 0, 255, 0}}, {{254, 0, 255, 0}}},
      {"a region of width 0 ends the list",
       {{10, 10, 20, 20}, {100, 50, 99, 80}, {30, 30, 40, 40}}, {{10, 10, 21, 20}}},
      {"a right two below left (m = -1, width 0) ends the list",
       {{10, 10, 20, 20}, {100, 50, 98, 80}, {30, 30, 40, 40}}, {{10, 10, 21, 20}}},
      {"a region of 0 rows ends the list", {{10, 10, 20, 20}, {0, 5, 10, 4}, {30, 30, 40, 40}},
       {{10, 10, 21, 20}}},
      {"bottom above top ends the list", {{0, 5, 10, 3}, {30, 30, 40, 40}}, {}},
      {"a left at the right edge ends the list", {{kW, 0, kW + 10, 10}, {0, 0, 1, 0}}, {}},
      {"a region wholly below the frame draws nothing and does not end the list",
       {{0, 200, 10, 210}, {0, 0, 1, 0}}, {{0, 0, 1, 0}}},
      {"a region wholly left of the frame draws nothing and does not end the list",
       {{-20, 0, -11, 0}, {0, 0, 1, 0}}, {{0, 0, 1, 0}}},
      {"overlapping regions draw the overlap twice", {{0, 0, 3, 1}, {2, 0, 5, 0}},
       {{0, 0, 3, 1}, {2, 0, 5, 0}}},
      {"extreme coordinates do not wrap", {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
       {{0, 0, kW - 1, kH - 1}}},
      {"empty list", {}, {}},
  };
  const size_t stride = 2 * kW;
  GuardedBuffer packed(stride * kH, 0), alpha(kW * kH, 128);
  const BITMAPINFOHEADER header = Yuy2Header(-kH, static_cast<DWORD>(stride * kH));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GuardedBuffer frame(stride * kH, 200);
    BlendYuy2Regions(frame.data(), &header, kW, kH, c.regions.data(), c.regions.size(),
                     packed.data(), alpha.data());
    int wrong = 0;
    for (LONG r = 0; r < kH; ++r) {
      for (LONG x = 0; x < kW; ++x) {
        int draws = 0;
        for (const Span& s : c.drawn)
          draws += x >= s.left && x <= s.right && r >= s.top && r <= s.bottom;
        for (int b = 0; b < 2; ++b) {
          const int got = frame[r * stride + 2 * x + b];
          if (got != (200 >> draws) && ++wrong <= 5)
            ADD_FAILURE() << "pixel " << x << " row " << r << " byte " << b << ": " << got
                          << ", drawn " << draws << " times should give " << (200 >> draws);
        }
      }
    }
  }
}

TEST(BlendYuy2Regions, MissingPlaneDrawsNothing) {
  GuardedBuffer packed(2 * 4 * 2, 234), alpha(4 * 2, 255);
  const BITMAPINFOHEADER header = Yuy2Header(-2, 16);
  const RECT whole = {0, 0, 4, 2};
  const struct {
    const char* what;
    const BYTE* packed;
    const BYTE* alpha;
  } cases[] = {{"no alpha plane", packed.data(), nullptr},
               {"no packed overlay", nullptr, alpha.data()},
               {"neither", nullptr, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GuardedBuffer frame(16, 90);
    BlendYuy2Regions(frame.data(), &header, 4, 2, &whole, 1, c.packed, c.alpha);
    for (size_t i = 0; i < frame.size(); ++i) EXPECT_EQ(frame[i], 90) << "byte " << i;
  }
}

// ---------------------------------------------------------------------------------------
// Addressing of the frame (padded rows, either sign of biHeight), the packed overlay and
// the alpha plane.

TEST(BlendYuy2Regions, PaddedFrameRowsAndPlaneAddressing) {
  constexpr LONG W = 10, H = 5, pad = 6;
  constexpr size_t stride = 2 * W + pad;
  // Packed overlay bytes all different (1 ... 100), alpha 255 except where x + r is a
  // multiple of 3, where it is 0; the frame is 0 outside its padding.
  GuardedBuffer packed(2 * W * H), alpha(W * H);
  for (size_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<BYTE>(1 + i);
  for (LONG r = 0; r < H; ++r)
    for (LONG x = 0; x < W; ++x) alpha[r * W + x] = (x + r) % 3 == 0 ? 0 : 255;

  for (LONG sign : {-1, 1}) {
    SCOPED_TRACE(sign < 0 ? "biHeight negative" : "biHeight positive");
    GuardedBuffer frame(stride * H, 0);
    for (LONG r = 0; r < H; ++r) std::memset(frame.data() + r * stride + 2 * W, 0xEE, pad);
    const BITMAPINFOHEADER header = Yuy2Header(sign * H, static_cast<DWORD>(stride * H));
    const RECT whole = {0, 0, W, H};
    BlendYuy2Regions(frame.data(), &header, W, H, &whole, 1, packed.data(), alpha.data());

    for (LONG r = 0; r < H; ++r) {
      for (LONG x = 0; x < W; x += 2) {
        const BYTE* s = packed.data() + r * 2 * W + 2 * x;
        const BYTE a0 = alpha[r * W + x], a1 = alpha[r * W + x + 1];
        // Over a black frame: an opaque byte v lands as v, a transparent one leaves 0; the
        // chroma weight is 255, 127 or 0, and 127 (e = 128) gives (v * 128) >> 8 = v / 2.
        const int weight = (a0 + a1) / 2;
        auto chroma = [&](BYTE v) { return weight == 255 ? v : weight == 0 ? 0 : v / 2; };
        const int want[4] = {a0 ? s[0] : 0, chroma(s[1]), a1 ? s[2] : 0, chroma(s[3])};
        for (int b = 0; b < 4; ++b)
          EXPECT_EQ(frame[r * stride + 2 * x + b], want[b]) << "row " << r << " pixel " << x
                                                             << " byte " << b;
      }
      for (LONG b = 2 * W; b < static_cast<LONG>(stride); ++b)
        EXPECT_EQ(frame[r * stride + b], 0xEE) << "padding byte " << b << " of row " << r;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Frame headers that do not match the planes, or that lie about the frame. The frame
// buffer is exactly biSizeImage bytes with faulting memory beside it, the planes exactly
// W x H; an overlay of 0 at alpha 128 over 200 marks a byte drawn once as 100, twice as 50.

struct HeaderCase {
  const char* what;
  LONG width, height;           // the planes
  LONG biHeight;
  DWORD biSizeImage;
  size_t stride;                // biSizeImage / |biHeight|, worked out by hand
  LONG rowsDrawn, pixelsDrawn;  // per row, from the left
};

TEST(BlendYuy2Regions, EveryWriteStaysInsideTheRowsTheHeaderDescribes) {
  const HeaderCase cases[] = {
      {"exact frame", 6, 3, -3, 36, 12, 3, 6},
      {"bottom-up sign ignored", 6, 3, 3, 36, 12, 3, 6},
      {"odd width: the unpaired last pixel is left alone", 5, 3, -3, 30, 10, 3, 4},
      {"rows shorter than 2W bytes (stride 10 for W 8): pairs cut at the row's end", 8, 4, -4,
       40, 10, 4, 4},
      {"odd stride 13: the last byte of each row is left alone", 8, 4, -4, 52, 13, 4, 6},
      {"biSizeImage not a multiple of the rows: the tail is left alone", 6, 3, -3, 37, 12, 3,
       6},
      {"fewer frame rows than plane rows", 6, 4, -2, 24, 12, 2, 6},
      {"more frame rows than plane rows", 6, 2, -4, 48, 12, 2, 6},
      {"stride too short for one pair", 6, 3, -3, 9, 3, 0, 0},
      {"biSizeImage 0", 6, 3, -3, 0, 0, 0, 0},
      {"biHeight 0: no stride, no frame memory touched", 6, 3, 0, 36, 0, 0, 0},
      {"biHeight INT_MIN: stride 36 / 2^31 = 0", 6, 3, INT_MIN, 36, 0, 0, 0},
  };
  for (GuardSide side : {GuardSide::After, GuardSide::Before}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) +
                   (side == GuardSide::After ? ", guard after" : ", guard before"));
      const size_t planePixels = static_cast<size_t>(c.width) * c.height;
      GuardedBuffer packed(2 * planePixels, 0, side), alpha(planePixels, 128, side);
      const BITMAPINFOHEADER header = Yuy2Header(c.biHeight, c.biSizeImage);
      const RECT lists[][2] = {{{0, 0, c.width, c.height}, {0, 0, c.width, c.height}},
                               {{-9, -9, 1000, 1000}, {-9, -9, 1000, 1000}}};
      for (const auto& list : lists) {
        GuardedBuffer frame(c.biSizeImage, 200, side);
        // Drawn twice over: both copies must stay inside.
        BlendYuy2Regions(frame.data(), &header, c.width, c.height, list, 2, packed.data(),
                         alpha.data());
        for (size_t i = 0; i < frame.size(); ++i) {
          const bool drawn = c.stride && static_cast<LONG>(i / c.stride) < c.rowsDrawn &&
                             i % c.stride < 2 * static_cast<size_t>(c.pixelsDrawn);
          EXPECT_EQ(frame[i], drawn ? 50 : 200) << "byte " << i;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// The SIMD rows against the C reference, one level a case.

// The row each level picks, by level C, SSE2, SSSE3, AVX2, AVX512: no row of its own for
// SSSE3.
const BlendYuy2RowFunction kYuy2Rows[] = {BlendYuy2Row_C, BlendYuy2Row_SSE2, BlendYuy2Row_SSE2,
                                          BlendYuy2Row_AVX2, BlendYuy2Row_AVX512};
const BlendYuy2RowFunction kUyvyRows[] = {BlendUyvyRow_C, BlendUyvyRow_SSE2, BlendUyvyRow_SSE2,
                                          BlendUyvyRow_AVX2, BlendUyvyRow_AVX512};

KV_ROW_LEVEL_SUITE(BlendYuy2RowLevels);

TEST_P(BlendYuy2RowLevels, GivesTheReferenceBytes) {
  KV_ROW_OR_SKIP(yuy2, kYuy2Rows);
  KV_ROW_OR_SKIP(uyvy, kUyvyRows);
  ExpectRowMatchesReference({4, 4, 2}, BlendYuy2Row_C, yuy2);
  ExpectRowMatchesReference({4, 4, 2}, BlendUyvyRow_C, uyvy);
}

// Every frame byte, overlay byte and weight: each pair's alpha bytes equal (so the pair
// weight is that weight too) and every (d, s) once per weight, in both byte orders.
// Then every (a0, a1) with frame and overlay bytes 0 and 255 placed so that the even weight
// of each pair weight shows in every byte.
TEST_P(BlendYuy2RowLevels, EveryByteWeightAndAlphaPairGivesTheReferenceBytes) {
  KV_ROW_OR_SKIP(yuy2, kYuy2Rows);
  KV_ROW_OR_SKIP(uyvy, kUyvyRows);
  const size_t kPairs = 65536;
  const BlendYuy2RowFunction references[] = {BlendYuy2Row_C, BlendUyvyRow_C};
  const BlendYuy2RowFunction rows[] = {yuy2, uyvy};
  // The frame of each byte order (YUY2, UYVY).
  std::vector<BYTE> frames[2] = {std::vector<BYTE>(4 * kPairs), std::vector<BYTE>(4 * kPairs)};
  std::vector<BYTE> packed(4 * kPairs), alpha(2 * kPairs), expected, actual;
  auto expectBothOrders = [&](const char* what) {
    for (int o = 0; o < 2; ++o) {
      expected = frames[o];
      references[o](expected.data(), packed.data(), alpha.data(), kPairs);
      actual = frames[o];
      rows[o](actual.data(), packed.data(), alpha.data(), kPairs);
      EXPECT_TRUE(actual == expected) << (o ? "UYVY, " : "YUY2, ") << what;
    }
  };
  for (int w = 0; w < 256 && !testing::Test::HasFailure(); ++w) {
    if (!InAlphaSweep(w)) continue;
    for (size_t i = 0; i < kPairs; ++i) {
      BYTE* s = &packed[4 * i];
      for (std::vector<BYTE>& frame : frames)
        std::memset(&frame[4 * i], static_cast<BYTE>(i >> 8), 4);
      s[0] = s[1] = s[2] = s[3] = static_cast<BYTE>(i);
      alpha[2 * i] = alpha[2 * i + 1] = static_cast<BYTE>(w);
    }
    expectBothOrders(("weight " + std::to_string(w)).c_str());
  }
  // Per pair a0 = i >> 8, a1 = i & 0xFF; overlay Y0, U, Y1, V = 255, 0, 0, 255 over frame
  // bytes Y0, U, Y1, V = 0, 255, 255, 0 in either order, so that no frame byte equals its
  // overlay byte (and every weight shows): a frame 0 under 255 gives (255 e) >> 8, a 255
  // under 0 gives 255 + ((-255 e) >> 8), and (255 e) >> 8 tells every even weight e apart.
  for (size_t i = 0; i < kPairs; ++i) {
    const BYTE inYuy2[4] = {0, 255, 255, 0}, inUyvy[4] = {255, 0, 0, 255};
    const BYTE s[4] = {255, 0, 0, 255};
    std::memcpy(&frames[0][4 * i], inYuy2, 4);
    std::memcpy(&frames[1][4 * i], inUyvy, 4);
    std::memcpy(&packed[4 * i], s, 4);
    alpha[2 * i] = static_cast<BYTE>(i >> 8);
    alpha[2 * i + 1] = static_cast<BYTE>(i);
  }
  expectBothOrders("every alpha pair");
}

TEST(BlendYuy2Rows, ALimitedLevelPicksThatLevelsRow) {
  ForEachCpuLevel([&](CpuLevel level) {
    EXPECT_EQ(PickBlendYuy2Row(), kYuy2Rows[level]) << CpuLevelName(level);
    EXPECT_EQ(PickBlendYuy2Row(PACKED_UYVY), kUyvyRows[level]) << CpuLevelName(level);
  });
}

// ---------------------------------------------------------------------------------------
// Building the planes from an overlay record.

void PutPixel(ImageRecord* image, LONG memoryRow, LONG x, std::array<BYTE, 4> bgra) {
  std::memcpy(image->bits + memoryRow * image->stride + 4 * x, bgra.data(), 4);
}

class BuildPlanes : public ::testing::Test {
 protected:
  void TearDown() override {
    delete[] packed;
    delete[] alpha;
  }
  CImageUtility utility;
  BYTE* packed = nullptr;
  BYTE* alpha = nullptr;
};

TEST_F(BuildPlanes, ConvertsAndCopiesAlphaByMemoryRow) {
  // Memory row 0: opaque red, opaque red, opaque white, transparent blue.
  // Memory row 1: (10, 20, 30, 1), (200, 100, 50, 2), transparent black, transparent white.
  const std::vector<BYTE> packedRows = {81, 90, 81, 239, 234, 128, 234, 128,
                                        34, 159, 98, 110, 16, 128, 234, 128};
  const std::vector<BYTE> alphaRows = {255, 255, 255, 0, 1, 2, 0, 0};
  for (LONG height : {-2, 2}) {
    SCOPED_TRACE(height < 0 ? "top-down overlay" : "bottom-up overlay");
    ImageRecord* overlay = utility.CreateImage(4, height, 32);
    ASSERT_NE(overlay, nullptr);
    PutPixel(overlay, 0, 0, {0, 0, 255, 255});
    PutPixel(overlay, 0, 1, {0, 0, 255, 255});
    PutPixel(overlay, 0, 2, {255, 255, 255, 255});
    PutPixel(overlay, 0, 3, {255, 0, 0, 0});
    PutPixel(overlay, 1, 0, {10, 20, 30, 1});
    PutPixel(overlay, 1, 1, {200, 100, 50, 2});
    PutPixel(overlay, 1, 2, {0, 0, 0, 0});
    PutPixel(overlay, 1, 3, {255, 255, 255, 0});
    // Planes from an earlier overlay are replaced (a leak or a double release shows under
    // the sanitizers).
    delete[] packed;
    delete[] alpha;
    packed = new BYTE[8];
    alpha = new BYTE[4];
    ASSERT_EQ(BuildYuy2Planes(&utility, overlay, &packed, &alpha), S_OK);
    ASSERT_NE(packed, nullptr);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(std::vector<BYTE>(packed, packed + 16), packedRows);
    EXPECT_EQ(std::vector<BYTE>(alpha, alpha + 8), alphaRows);
    utility.FreeImage(overlay);
  }
}

TEST_F(BuildPlanes, PlanesOfTheOverlaySizeAreWrittenOverInPlace) {
  // A new picture at the same frame size: the planes keep their memory and take the new
  // overlay's values. Transparent black everywhere first: 16, 128, 16, 128 and alpha 0.
  ImageRecord* clear = utility.CreateImage(4, -2, 32);
  ImageRecord* opaque = utility.CreateImage(4, -2, 32);
  ImageRecord* narrow = utility.CreateImage(2, -2, 32);
  ASSERT_TRUE(clear && opaque && narrow);
  for (LONG r = 0; r < 2; ++r)
    for (LONG x = 0; x < 4; ++x) PutPixel(opaque, r, x, {255, 255, 255, 255});
  LONG w = 0, h = 0;
  ASSERT_EQ(BuildYuy2Planes(&utility, clear, &packed, &alpha, &w, &h), S_OK);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(std::vector<BYTE>(packed, packed + 16),
            (std::vector<BYTE>{16, 128, 16, 128, 16, 128, 16, 128, 16, 128, 16, 128, 16, 128, 16, 128}));
  BYTE* const firstPacked = packed;
  BYTE* const firstAlpha = alpha;
  // Opaque white: 234, 128, 234, 128 and alpha 255, in the same buffers.
  ASSERT_EQ(BuildYuy2Planes(&utility, opaque, &packed, &alpha, &w, &h), S_OK);
  EXPECT_EQ(packed, firstPacked);
  EXPECT_EQ(alpha, firstAlpha);
  EXPECT_EQ(std::vector<BYTE>(packed, packed + 16),
            (std::vector<BYTE>{234, 128, 234, 128, 234, 128, 234, 128, 234, 128, 234, 128, 234, 128, 234, 128}));
  EXPECT_EQ(std::vector<BYTE>(alpha, alpha + 8), std::vector<BYTE>(8, 255));
  // Another size takes new planes of its own size (too short ones would show under the
  // sanitizers and guard pages of the blend tests); a refusal leaves none and no size.
  ASSERT_EQ(BuildYuy2Planes(&utility, narrow, &packed, &alpha, &w, &h), S_OK);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(std::vector<BYTE>(alpha, alpha + 4), std::vector<BYTE>(4, 0));
  EXPECT_EQ(BuildYuy2Planes(&utility, nullptr, &packed, &alpha, &w, &h), E_INVALIDARG);
  EXPECT_EQ(packed, nullptr);
  EXPECT_EQ(alpha, nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  utility.FreeImage(clear);
  utility.FreeImage(opaque);
  utility.FreeImage(narrow);
}

TEST_F(BuildPlanes, OddWidthKeepsEveryAlphaAndZeroesTheUnpairedBytes) {
  ImageRecord* overlay = utility.CreateImage(3, -2, 32);
  ASSERT_NE(overlay, nullptr);
  for (LONG r = 0; r < 2; ++r)
    for (LONG x = 0; x < 3; ++x)
      PutPixel(overlay, r, x, {255, 255, 255, BYTE(10 * (3 * r + x + 1))});
  ASSERT_EQ(BuildYuy2Planes(&utility, overlay, &packed, &alpha), S_OK);
  EXPECT_EQ(std::vector<BYTE>(packed, packed + 12),
            (std::vector<BYTE>{234, 128, 234, 128, 0, 0, 234, 128, 234, 128, 0, 0}));
  EXPECT_EQ(std::vector<BYTE>(alpha, alpha + 6), (std::vector<BYTE>{10, 20, 30, 40, 50, 60}));
  utility.FreeImage(overlay);
}

TEST_F(BuildPlanes, RefusesWhatIsNotA32BitSection) {
  // The old planes go in every case: none may outlive the overlay it was made for.
  ImageRecord* rgb24 = utility.CreateImage(4, -2, 24);
  ASSERT_NE(rgb24, nullptr);
  const struct {
    const char* what;
    const ImageRecord* overlay;
  } cases[] = {{"no overlay", nullptr}, {"24-bit overlay", rgb24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    packed = new BYTE[8];
    alpha = new BYTE[4];
    EXPECT_EQ(BuildYuy2Planes(&utility, c.overlay, &packed, &alpha), E_INVALIDARG);
    EXPECT_EQ(packed, nullptr);
    EXPECT_EQ(alpha, nullptr);
  }
  utility.FreeImage(rgb24);
}

TEST_F(BuildPlanes, MissingPointersChangeNothing) {
  ImageRecord* overlay = utility.CreateImage(2, -2, 32);
  ASSERT_NE(overlay, nullptr);
  packed = new BYTE[8];
  alpha = new BYTE[4];
  BYTE* const oldPacked = packed;
  BYTE* const oldAlpha = alpha;
  EXPECT_EQ(BuildYuy2Planes(nullptr, overlay, &packed, &alpha), E_POINTER);
  EXPECT_EQ(BuildYuy2Planes(&utility, overlay, nullptr, &alpha), E_POINTER);
  EXPECT_EQ(BuildYuy2Planes(&utility, overlay, &packed, nullptr), E_POINTER);
  EXPECT_EQ(packed, oldPacked);
  EXPECT_EQ(alpha, oldAlpha);
  utility.FreeImage(overlay);
}

TEST(Yuy2PlaneBytes, SizesAndWhatCannotBeAllocated) {
  size_t packed = 1, alpha = 1;
  ASSERT_TRUE(Yuy2PlaneBytes(1920, 1080, &packed, &alpha));
  EXPECT_EQ(packed, 4147200u);  // 2 * 1920 * 1080
  EXPECT_EQ(alpha, 2073600u);
  ASSERT_TRUE(Yuy2PlaneBytes(1, 1, &packed, &alpha));
  EXPECT_EQ(packed, 2u);
  EXPECT_EQ(alpha, 1u);
  EXPECT_FALSE(Yuy2PlaneBytes(0, 5, &packed, &alpha));
  EXPECT_FALSE(Yuy2PlaneBytes(5, -1, &packed, &alpha));
  // 2 * 46341 * 46341 = 4294976562, which a 32-bit size_t would wrap to 9266 bytes.
  if (sizeof(size_t) == 4) {
    EXPECT_FALSE(Yuy2PlaneBytes(46341, 46341, &packed, &alpha));
    EXPECT_FALSE(Yuy2PlaneBytes(32768, 32768, &packed, &alpha));  // 2^31 > PTRDIFF_MAX
  } else {
    ASSERT_TRUE(Yuy2PlaneBytes(46341, 46341, &packed, &alpha));
    EXPECT_EQ(packed, 4294976562u);
    EXPECT_EQ(alpha, 2147488281u);
  }
}

}  // namespace
