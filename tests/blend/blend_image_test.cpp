#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "blend/blend_image.h"
#include "blend/blend_rgb_kernels.h"
#include "support/cpu_levels.h"
#include "support/row_levels.h"
#include "support/guarded_buffer.h"
#include "support/row_check.h"

namespace {

const HBITMAP kCallerHandle = reinterpret_cast<HBITMAP>(static_cast<uintptr_t>(0x1234));

LONG RowLength(LONG width, WORD bits) {
  return bits == 32 ? width * 4 : (width * 3 + 3) & ~3;
}

LONG Rows(LONG height) { return height < 0 ? -height : height; }

// A raw frame as a media sample holds it: a header and pixels that end (or begin) at a
// guard, so that a stray byte faults.
struct TestFrame {
  TestFrame(LONG width, LONG height, WORD bits, BYTE fill, GuardSide side = GuardSide::After)
      : stride(RowLength(width, bits)),
        buffer(static_cast<size_t>(stride) * Rows(height), fill, side) {
    header = BITMAPINFOHEADER{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = bits;
  }
  // Pixel col of the picture line counted from the top.
  BYTE* At(LONG col, LONG line) {
    const LONG row = header.biHeight < 0 ? line : Rows(header.biHeight) - 1 - line;
    return buffer.data() + static_cast<size_t>(row) * stride + col * (header.biBitCount / 8);
  }
  std::vector<BYTE> Bytes() const {
    return std::vector<BYTE>(buffer.data(), buffer.data() + buffer.size());
  }

  LONG stride;
  GuardedBuffer buffer;
  BITMAPINFOHEADER header;
};

// An overlay record wrapped around guarded pixels, as the filter wraps a host's bitmap.
struct TestOverlay {
  TestOverlay(CImageUtility& utility, LONG width, LONG height, WORD bits, BYTE fill = 0,
              GuardSide side = GuardSide::After)
      : utility(utility),
        stride(RowLength(width, bits)),
        buffer(static_cast<size_t>(stride) * Rows(height), fill, side) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bits;
    record = utility.CreateImageFromDib(kCallerHandle, buffer.data(), &info);
  }
  ~TestOverlay() { utility.FreeImageFromDib(record); }
  BYTE* At(LONG col, LONG line) {
    const LONG height = record->info.bmiHeader.biHeight;
    const LONG row = height < 0 ? line : Rows(height) - 1 - line;
    return buffer.data() + static_cast<size_t>(row) * stride +
           col * (record->info.bmiHeader.biBitCount / 8);
  }

  CImageUtility& utility;
  LONG stride;
  GuardedBuffer buffer;
  ImageRecord* record;
};

void SetPixel(BYTE* p, BYTE b, BYTE g, BYTE r, BYTE a, WORD bits) {
  p[0] = b;
  p[1] = g;
  p[2] = r;
  if (bits == 32) p[3] = a;
}

class BlendImageTest : public ::testing::Test {
 protected:
  CImageUtility utility;
};

TEST_F(BlendImageTest, BlendsEachColourByEvenAlpha) {
  // d + (((s - d) * e) >> 8), e = (A + 1) & ~1, the shift flooring.
  const struct {
    int d, s, alpha, want;
  } cases[] = {
      {100, 200, 128, 150},  // e 128: 100 + 12800/256 = 150
      {200, 100, 1, 199},    // e 2: -200 >> 8 = -1
      {37, 180, 255, 180},   // e 256: the overlay colour exactly
      {0, 255, 1, 1},        // e 2: 510 >> 8 = 1
      {0, 255, 2, 1},        // e 2: alpha 2 weighs as alpha 1
      {0, 255, 254, 253},    // e 254: 64770 >> 8 = 253
      {255, 0, 254, 1},      // e 254: -64770 >> 8 = -254
      {255, 0, 1, 253},      // e 2: -510 >> 8 = -2
      {77, 200, 0, 77},      // e 0: the frame colour exactly
      {200, 0, 255, 0},      // e 256: 200 - 200
      {10, 11, 128, 10},     // 128 >> 8 = 0
      {11, 10, 128, 10},     // -128 >> 8 = -1: floors, does not truncate toward zero
      {0, 255, 255, 255},
      {255, 255, 3, 255},    // s = d stays put at any weight
  };
  for (WORD frameBits : {WORD{24}, WORD{32}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << frameBits << "-bit frame, d " << c.d << " s " << c.s
                                      << " A " << c.alpha);
      TestFrame frame(1, 1, frameBits, 0xAB);
      SetPixel(frame.At(0, 0), c.d, c.d, c.d, 7, frameBits);
      TestOverlay overlay(utility, 1, 1, 32);
      SetPixel(overlay.At(0, 0), c.s, c.s, c.s, c.alpha, 32);
      ASSERT_EQ(BlendImage(&utility, frame.buffer.data(), &frame.header, 0, 0, 1, 1,
                           overlay.record, 0, 0),
                S_OK);
      const BYTE* p = frame.At(0, 0);
      EXPECT_EQ(+p[0], c.want);
      EXPECT_EQ(+p[1], c.want);
      EXPECT_EQ(+p[2], c.want);
      // A 32-bit frame ends opaque whatever the overlay's alpha; a 24-bit frame's row
      // padding is not the frame's to change.
      EXPECT_EQ(+p[3], frameBits == 32 ? 255 : 0xAB);
    }
  }
}

TEST_F(BlendImageTest, ChoosesKernelByDepthsAndKeepsChannelOrder) {
  // Frame B, G, R = 10, 20, 30 under overlay 200, 150, 100 (alpha 128 where it has one).
  // Blend, e 128: 10 + 190/2 = 105, 20 + 130/2 = 85, 30 + 70/2 = 65. Copy: the overlay.
  const struct {
    WORD frameBits, overlayBits;
    BYTE want[4];
  } cases[] = {
      {24, 24, {200, 150, 100, 0xAB}},
      {24, 32, {105, 85, 65, 0xAB}},
      {32, 24, {200, 150, 100, 255}},
      {32, 32, {105, 85, 65, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "frame " << c.frameBits << " overlay " << c.overlayBits);
    TestFrame frame(1, 1, c.frameBits, 0xAB);
    SetPixel(frame.At(0, 0), 10, 20, 30, 40, c.frameBits);
    TestOverlay overlay(utility, 1, 1, c.overlayBits, 0xCD);
    SetPixel(overlay.At(0, 0), 200, 150, 100, 128, c.overlayBits);
    ASSERT_EQ(BlendImage(&utility, frame.buffer.data(), &frame.header, 0, 0, 1, 1,
                         overlay.record, 0, 0),
              S_OK);
    EXPECT_EQ(frame.Bytes(), std::vector<BYTE>(c.want, c.want + 4));
  }
}

TEST_F(BlendImageTest, Argb32FrameTurnsOpaqueOnlyInsideTheRectangle) {
  TestFrame frame(3, 1, 32, 0);
  for (LONG col = 0; col < 3; ++col) SetPixel(frame.At(col, 0), 1, 2, 3, 7, 32);
  TestOverlay overlay(utility, 3, 1, 32);
  for (LONG col = 0; col < 3; ++col) SetPixel(overlay.At(col, 0), 90, 91, 92, 0, 32);
  ASSERT_EQ(BlendImage(&utility, frame.buffer.data(), &frame.header, 1, 0, 1, 1,
                       overlay.record, 1, 0),
            S_OK);
  // A transparent overlay leaves the colours; only the alpha of pixel 1 changes.
  const BYTE want[12] = {1, 2, 3, 7, 1, 2, 3, 255, 1, 2, 3, 7};
  EXPECT_EQ(frame.Bytes(), std::vector<BYTE>(want, want + 12));
}

TEST_F(BlendImageTest, OverlayRowsLandOnFrameRowsCountedTheSameWay) {
  // Overlay 1 x 3, lines from the top 10, 20, 30; frame 1 x 4; sy 1, y 1, h 2.
  // Bottom-up overlay: both count from the top, lines 1, 2 take 20, 30.
  // Top-down overlay: both count from the bottom: frame lines 2, 1 (from the bottom) take
  // overlay lines 1, 0 (from the top), so frame lines 1, 2 from the top take 10, 20.
  const struct {
    LONG overlayHeight, frameHeight;
    WORD frameBits;
    BYTE wantFromTop[4];
  } cases[] = {
      {3, 4, 32, {0, 20, 30, 0}},  {3, -4, 32, {0, 20, 30, 0}},
      {-3, 4, 32, {0, 10, 20, 0}}, {-3, -4, 32, {0, 10, 20, 0}},
      {3, 4, 24, {0, 20, 30, 0}},  {3, -4, 24, {0, 20, 30, 0}},
      {-3, 4, 24, {0, 10, 20, 0}}, {-3, -4, 24, {0, 10, 20, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "overlay height " << c.overlayHeight << ", frame height "
                                    << c.frameHeight << " at " << c.frameBits);
    TestFrame frame(1, c.frameHeight, c.frameBits, 0);
    TestOverlay overlay(utility, 1, c.overlayHeight, 32);
    for (LONG line = 0; line < 3; ++line) {
      const BYTE v = static_cast<BYTE>(10 * (line + 1));
      SetPixel(overlay.At(0, line), v, v, v, 255, 32);
    }
    ASSERT_EQ(BlendImage(&utility, frame.buffer.data(), &frame.header, 0, 1, 1, 2,
                         overlay.record, 0, 1),
              S_OK);
    for (LONG line = 0; line < 4; ++line)
      EXPECT_EQ(+frame.At(0, line)[0], +c.wantFromTop[line]) << "frame line " << line;
  }
}

TEST_F(BlendImageTest, TwentyFourBitRowsArePaddedToFourBytes) {
  // Frame 3 x 2 at 24 bits: rows of 12 bytes, 9 of pixels. Overlay 5 wide: 24-bit rows of
  // 16 bytes, 32-bit rows of 20. Overlay pixel (col, line) has blue 10 * line + col.
  for (WORD overlayBits : {WORD{24}, WORD{32}}) {
    SCOPED_TRACE(testing::Message() << overlayBits << "-bit overlay");
    TestFrame frame(3, 2, 24, 0xEE);
    TestOverlay overlay(utility, 5, 2, overlayBits, 0x55);
    for (LONG line = 0; line < 2; ++line)
      for (LONG col = 0; col < 5; ++col) {
        const BYTE v = static_cast<BYTE>(10 * line + col);
        SetPixel(overlay.At(col, line), v, v, v, 255, overlayBits);
      }
    ASSERT_EQ(BlendImage(&utility, frame.buffer.data(), &frame.header, 0, 0, 3, 2,
                         overlay.record, 2, 0),
              S_OK);
    // Memory row 0 is the bottom line (overlay line 1, cols 2..4), then the top line.
    const BYTE want[24] = {12, 12, 12, 13, 13, 13, 14, 14, 14, 0xEE, 0xEE, 0xEE,
                           2,  2,  2,  3,  3,  3,  4,  4,  4,  0xEE, 0xEE, 0xEE};
    EXPECT_EQ(frame.Bytes(), std::vector<BYTE>(want, want + 24));
  }
}

// Rectangles against a 3 x 3 frame and a 5 x 5 bottom-up overlay whose pixel (col, line)
// has blue 16 * col + line + 1. Expected frame blues from the top; 0 means untouched.
struct RectangleCase {
  const char* what;
  LONG x, y, w, h, sx, sy;
  HRESULT result;
  BYTE want[3][3];
};

const RectangleCase kRectangles[] = {
    {"cut at the right and far edges", 1, 1, 4, 4, 0, 0, S_OK,
     {{0, 0, 0}, {0, 1, 17}, {0, 2, 18}}},
    {"overlay rectangle ends on the overlay's edges", 0, 0, 2, 2, 3, 3, S_OK,
     {{52, 68, 0}, {53, 69, 0}, {0, 0, 0}}},
    {"x at the frame's width", 3, 0, 2, 1, 0, 0, S_OK, {}},
    {"y at the frame's height", 0, 3, 1, 2, 0, 0, S_OK, {}},
    {"w zero", 0, 0, 0, 1, 0, 0, S_OK, {}},
    {"w negative", 0, 0, -1, 1, 0, 0, S_OK, {}},
    {"overlay rectangle past the overlay's right edge", 1, 0, 4, 1, 2, 0, E_INVALIDARG, {}},
    {"overlay rectangle past the overlay's bottom", 0, 1, 1, 4, 0, 2, E_INVALIDARG, {}},
    {"sx negative", 0, 0, 1, 1, -1, 0, E_INVALIDARG, {}},
    {"sy negative", 0, 0, 1, 1, 0, -1, E_INVALIDARG, {}},
    {"sx + w wraps 32 bits", 0, 0, 1, 1, INT32_MAX, 0, E_INVALIDARG, {}},
    {"sy + h wraps 32 bits", 0, 0, 1, 1, 0, INT32_MAX, E_INVALIDARG, {}},
    // Decisions where the arguments leave the frame or the sizes turn negative:
    // a negative h draws nothing, like a negative w;
    {"h negative", 0, 0, 2, -2, 0, 0, S_OK, {}},
    {"h most negative", 0, 0, 2, INT32_MIN, 0, 0, S_OK, {}},
    // a rectangle reaching past the left or near edge is cut there, pixels still paired.
    {"x negative: frame cols 0, 1 take overlay cols 3, 4", -2, 0, 4, 1, 1, 0, S_OK,
     {{49, 65, 0}, {0, 0, 0}, {0, 0, 0}}},
    {"y negative: frame lines 0, 1 take overlay lines 2, 3", 0, -1, 1, 3, 0, 1, S_OK,
     {{3, 0, 0}, {4, 0, 0}, {0, 0, 0}}},
    {"x and y negative", -1, -1, 3, 3, 0, 0, S_OK, {{18, 34, 0}, {19, 35, 0}, {0, 0, 0}}},
    {"x most negative", INT32_MIN, 0, 5, 1, 0, 0, S_OK, {}},
    {"y most negative", 0, INT32_MIN, 1, 5, 0, 0, S_OK, {}},
    {"x + w wraps 32 bits", INT32_MAX, 0, 5, 1, 0, 0, S_OK, {}},
    {"y + h wraps 32 bits", 0, INT32_MAX, 1, 5, 0, 0, S_OK, {}},
};

TEST_F(BlendImageTest, RectanglesAreCutToTheFrameAndRefusedOutsideTheOverlay) {
  // Both row orders of the frame, each with its memory against a guard on either side:
  // a row or pixel outside the frame faults.
  for (LONG frameHeight : {3, -3}) {
    for (GuardSide side : {GuardSide::After, GuardSide::Before}) {
      for (const auto& c : kRectangles) {
        SCOPED_TRACE(testing::Message() << c.what << ", frame height " << frameHeight
                                        << (side == GuardSide::After ? ", guard after"
                                                                     : ", guard before"));
        TestFrame frame(3, frameHeight, 32, 0, side);
        TestOverlay overlay(utility, 5, 5, 32, 0, side);
        for (LONG line = 0; line < 5; ++line)
          for (LONG col = 0; col < 5; ++col)
            SetPixel(overlay.At(col, line), static_cast<BYTE>(16 * col + line + 1), 0, 0, 255,
                     32);
        EXPECT_EQ(BlendImage(&utility, frame.buffer.data(), &frame.header, c.x, c.y, c.w, c.h,
                             overlay.record, c.sx, c.sy),
                  c.result);
        for (LONG line = 0; line < 3; ++line)
          for (LONG col = 0; col < 3; ++col) {
            const BYTE* p = frame.At(col, line);
            const bool drawn = c.want[line][col] != 0;
            EXPECT_EQ(+p[0], +c.want[line][col]) << "pixel " << col << "," << line;
            EXPECT_EQ(+p[3], drawn ? 255 : 0) << "alpha of " << col << "," << line;
          }
      }
    }
  }
}

TEST_F(BlendImageTest, RefusedCallsWriteNothing) {
  const struct {
    const char* what;
    WORD frameBits, overlayBits;
    bool nullFrame, nullHeader, nullOverlayBits;
  } cases[] = {
      {"16-bit frame", 16, 32, false, false, false},
      {"16-bit frame, 24-bit overlay", 16, 24, false, false, false},
      {"8-bit overlay into a 32-bit frame", 32, 8, false, false, false},
      {"8-bit overlay into a 24-bit frame", 24, 8, false, false, false},
      {"16-bit overlay", 32, 16, false, false, false},
      {"48-bit frame", 48, 32, false, false, false},
      {"64-bit overlay", 32, 64, false, false, false},
      {"no frame pixels", 32, 32, true, false, false},
      {"no frame header", 32, 32, false, true, false},
      {"no overlay pixels", 32, 32, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestFrame frame(2, 2, 32, 0x5A);
    frame.header.biBitCount = c.frameBits;
    TestOverlay overlay(utility, 2, 2, 32, 0xFF);
    overlay.record->info.bmiHeader.biBitCount = c.overlayBits;
    if (c.nullOverlayBits) overlay.record->bits = nullptr;
    EXPECT_EQ(BlendImage(&utility, c.nullFrame ? nullptr : frame.buffer.data(),
                         c.nullHeader ? nullptr : &frame.header, 0, 0, 2, 2, overlay.record, 0,
                         0),
              E_INVALIDARG);
    EXPECT_EQ(frame.Bytes(), std::vector<BYTE>(16, 0x5A));
  }

  TestFrame frame(2, 2, 32, 0x5A);
  EXPECT_EQ(BlendImage(&utility, frame.buffer.data(), &frame.header, 0, 0, 2, 2, nullptr, 0, 0),
            E_INVALIDARG);
  EXPECT_EQ(frame.Bytes(), std::vector<BYTE>(16, 0x5A));
}

TEST_F(BlendImageTest, EachKernelTakesOnlyItsOwnPairOfDepths) {
  typedef HRESULT (*Kernel)(BYTE*, const BITMAPINFOHEADER*, LONG, LONG, LONG, LONG,
                            const BYTE*, const ImageRecord*, LONG, LONG);
  const struct {
    const char* name;
    Kernel kernel;
    WORD frameBits, overlayBits;
  } kernels[] = {
      {"CopyRgb24From24", CopyRgb24From24, 24, 24},
      {"BlendRgb24From32", BlendRgb24From32, 24, 32},
      {"CopyRgb32From24", CopyRgb32From24, 32, 24},
      {"BlendRgb32From32", BlendRgb32From32, 32, 32},
  };
  for (const auto& k : kernels) {
    for (WORD frameBits : {WORD{24}, WORD{32}}) {
      for (WORD overlayBits : {WORD{24}, WORD{32}}) {
        SCOPED_TRACE(testing::Message() << k.name << " given " << frameBits << " from "
                                        << overlayBits);
        const bool own = frameBits == k.frameBits && overlayBits == k.overlayBits;
        TestFrame frame(1, 1, frameBits, 0x11);
        TestOverlay overlay(utility, 1, 1, overlayBits, 0xFF);
        EXPECT_EQ(k.kernel(frame.buffer.data(), &frame.header, 0, 0, 1, 1, overlay.record->bits,
                           overlay.record, 0, 0),
                  own ? S_OK : E_INVALIDARG);
        EXPECT_EQ(+frame.At(0, 0)[0], own ? 0xFF : 0x11);
      }
    }
    // The record is checked as well as the pixels handed beside it.
    TestFrame frame(1, 1, k.frameBits, 0x11);
    TestOverlay overlay(utility, 1, 1, k.overlayBits, 0xFF);
    EXPECT_EQ(k.kernel(frame.buffer.data(), &frame.header, 0, 0, 1, 1, overlay.record->bits,
                       nullptr, 0, 0),
              E_INVALIDARG);
    EXPECT_EQ(+frame.At(0, 0)[0], 0x11);
  }
}

// The row each level picks, by level C, SSE2, SSSE3, AVX2, AVX512: no SSE2 row for 24 bits,
// no SSSE3 row for 32.
const BlendRgbRow kRows32[] = {BlendRgb32From32Row_C, BlendRgb32From32Row_SSE2,
                               BlendRgb32From32Row_SSE2, BlendRgb32From32Row_AVX2,
                               BlendRgb32From32Row_AVX512};
const BlendRgbRow kRows24[] = {BlendRgb24From32Row_C, BlendRgb24From32Row_C,
                               BlendRgb24From32Row_SSSE3, BlendRgb24From32Row_AVX2,
                               BlendRgb24From32Row_AVX512};

// Every row the kernels can pick, one level a case, against the C row; each format in a
// test of its own, as the levels without a row of their own differ.
KV_ROW_LEVEL_SUITE(BlendRgbRowLevels);

TEST_P(BlendRgbRowLevels, Rgb32GivesTheReferenceBytes) {
  KV_ROW_OR_SKIP(row, kRows32);
  ExpectRowMatchesReference({4, 4}, BlendRgb32From32Row_C, row);
}

TEST_P(BlendRgbRowLevels, Rgb24GivesTheReferenceBytes) {
  KV_ROW_OR_SKIP(row, kRows24);
  ExpectRowMatchesReference({3, 4}, BlendRgb24From32Row_C, row);
}

// A colour byte depends on its frame byte, its overlay byte and the pixel's alpha alone:
// every one of the 256^3 triples, in the even (B, R) and odd (G) bytes of a pixel.
void ExpectEveryTripleGivesTheReferenceBytes(BlendRgbRow reference, BlendRgbRow row,
                                             size_t frameBytes) {
  const size_t kPixels = 65536;  // every (d, s) for one alpha
  std::vector<BYTE> overlay(4 * kPixels), frame(frameBytes * kPixels), expected, actual;
  for (int alpha = 0; alpha < 256 && !testing::Test::HasFailure(); ++alpha) {
    if (!InAlphaSweep(alpha)) continue;
    for (size_t i = 0; i < kPixels; ++i) {
      const BYTE d = static_cast<BYTE>(i >> 8), s = static_cast<BYTE>(i);
      BYTE* o = &overlay[4 * i];
      o[0] = o[1] = o[2] = s;
      o[3] = static_cast<BYTE>(alpha);
      std::memset(&frame[frameBytes * i], d, frameBytes);
    }
    expected = frame;
    reference(expected.data(), overlay.data(), kPixels);
    actual = frame;
    row(actual.data(), overlay.data(), kPixels);
    EXPECT_TRUE(actual == expected) << "alpha " << alpha;
  }
}

TEST_P(BlendRgbRowLevels, Rgb32EveryFrameOverlayAndAlphaByteGivesTheReferenceBytes) {
  KV_ROW_OR_SKIP(row, kRows32);
  ExpectEveryTripleGivesTheReferenceBytes(BlendRgb32From32Row_C, row, 4);
}

TEST_P(BlendRgbRowLevels, Rgb24EveryFrameOverlayAndAlphaByteGivesTheReferenceBytes) {
  KV_ROW_OR_SKIP(row, kRows24);
  ExpectEveryTripleGivesTheReferenceBytes(BlendRgb24From32Row_C, row, 3);
}

TEST(BlendRgbRows, ALimitedLevelPicksThatLevelsRow) {
  ForEachCpuLevel([&](CpuLevel level) {
    EXPECT_EQ(PickBlendRgb32From32Row(), kRows32[level]) << CpuLevelName(level);
    EXPECT_EQ(PickBlendRgb24From32Row(), kRows24[level]) << CpuLevelName(level);
  });
}

}  // namespace
