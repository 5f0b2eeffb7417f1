// Argument checks, clipping and buffer edges, which both resampling kernels share.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "scale/stretch_image.h"
#include "test_image.h"

namespace {

using Kernel = HRESULT (*)(BYTE*, const ImageRecord*, LONG, LONG, LONG, LONG, const BYTE*,
                           const ImageRecord*, LONG, LONG, LONG, LONG);

struct NamedKernel {
  const char* name;
  Kernel kernel;
};
const NamedKernel kKernels[] = {{"bilinear", StretchBilinear32}, {"nearest", StretchNearest32}};

class StretchBounds : public ::testing::Test {
 protected:
  // Each TestImage frees its record through this utility, so it must outlive the images, which are
  // locals of a test body.
  CImageUtility utility;
};

TEST_F(StretchBounds, RefusedArgumentsWriteNothing) {
  TestImage src(utility, 4, 3);
  PixelSource(7).Fill(src);
  TestImage src24(utility, 4, 3, GuardSide::After, 24);
  TestImage dst(utility, 5, 4, GuardSide::After, 32, 0xEE);
  TestImage dst24(utility, 5, 4, GuardSide::After, 24, 0xEE);
  // The snapshots are compared once, after the last call, so a refused call that changed a byte is
  // caught there without telling which case did it.
  const std::vector<BYTE> before = dst.Bytes();
  const std::vector<BYTE> before24 = dst24.Bytes();
  struct Case {
    const char* what;
    TestImage* to;
    TestImage* from;
    // Several entries would pass a weaker check. A source width of -2 at sx 3 ends at column 1,
    // inside the image, so testing the sum alone is not enough. With sx 1 and width INT_MAX the
    // sum overflows a 32-bit LONG, and INT_MIN cannot be negated in one. An empty source at sx 4
    // ends exactly at the edge of the 4 columns, so only its emptiness is wrong.
    LONG dx, dy, dw, dh, sx, sy, sw, sh;
  } cases[] = {
      {"24-bit source", &dst, &src24, 0, 0, 5, 4, 0, 0, 4, 3},
      {"24-bit destination", &dst24, &src, 0, 0, 5, 4, 0, 0, 4, 3},
      {"sx < 0", &dst, &src, 0, 0, 5, 4, -1, 0, 2, 2},
      {"sy < 0", &dst, &src, 0, 0, 5, 4, 0, -1, 2, 2},
      {"one column past the source", &dst, &src, 0, 0, 5, 4, 1, 0, 4, 2},
      {"one row past the source", &dst, &src, 0, 0, 5, 4, 0, 1, 2, 3},
      {"source width reaching past INT_MAX", &dst, &src, 0, 0, 5, 4, 1, 0, INT_MAX, 2},
      {"negative source width", &dst, &src, 0, 0, 5, 4, 3, 0, -2, 2},
      {"negative source height", &dst, &src, 0, 0, 5, 4, 0, 3, 2, -2},
      {"negative destination width", &dst, &src, 0, 0, -5, 4, 0, 0, 4, 3},
      {"negative destination height", &dst, &src, 0, 0, 5, -4, 0, 0, 4, 3},
      {"INT_MIN destination width", &dst, &src, 0, 0, INT_MIN, 4, 0, 0, 4, 3},
      {"origin left of the destination", &dst, &src, -1, 0, 3, 3, 0, 0, 2, 2},
      {"origin above the destination", &dst, &src, 0, -1, 3, 3, 0, 0, 2, 2},
      {"empty source width, non-empty destination", &dst, &src, 0, 0, 3, 3, 4, 0, 0, 2},
      {"empty source height, non-empty destination", &dst, &src, 0, 0, 3, 3, 0, 3, 2, 0},
  };
  for (const NamedKernel& k : kKernels) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << k.name << ": " << c.what);
      EXPECT_EQ(k.kernel(c.to->bits(), c.to->record(), c.dx, c.dy, c.dw, c.dh, c.from->bits(),
                         c.from->record(), c.sx, c.sy, c.sw, c.sh),
                E_INVALIDARG);
    }
    SCOPED_TRACE(k.name);
    // One pointer is null per call while the rest describe a valid 4 x 3 to 5 x 4 stretch, so the
    // null is the only ground for refusal.
    EXPECT_EQ(k.kernel(nullptr, dst.record(), 0, 0, 5, 4, src.bits(), src.record(), 0, 0, 4, 3),
              E_INVALIDARG);
    EXPECT_EQ(k.kernel(dst.bits(), nullptr, 0, 0, 5, 4, src.bits(), src.record(), 0, 0, 4, 3),
              E_INVALIDARG);
    EXPECT_EQ(k.kernel(dst.bits(), dst.record(), 0, 0, 5, 4, nullptr, src.record(), 0, 0, 4, 3),
              E_INVALIDARG);
    EXPECT_EQ(k.kernel(dst.bits(), dst.record(), 0, 0, 5, 4, src.bits(), nullptr, 0, 0, 4, 3),
              E_INVALIDARG);
  }
  EXPECT_EQ(dst.Bytes(), before);
  EXPECT_EQ(dst24.Bytes(), before24);
}

TEST_F(StretchBounds, EmptyOrInvisibleRectanglesWriteNothing) {
  TestImage src(utility, 4, 3);
  PixelSource(8).Fill(src);
  TestImage dst(utility, 5, 4, GuardSide::After, 32, 0xEE);
  const std::vector<BYTE> before = dst.Bytes();
  struct Case {
    const char* what;
    // An origin of 5 in a 5-column image is the first column outside it, and INT_MAX plus a width
    // of 3 overflows a 32-bit LONG. The empty source at sx 4 is accepted because dw is 0 too; with
    // a 3-column destination the same source is refused.
    LONG dx, dy, dw, dh, sx, sy, sw, sh;
  } cases[] = {
      {"dw = 0", 0, 0, 0, 4, 0, 0, 4, 3},
      {"dh = 0", 0, 0, 5, 0, 0, 0, 4, 3},
      {"dw = 0 from an empty source", 0, 0, 0, 4, 4, 0, 0, 3},
      {"origin at the right end", 5, 0, 3, 3, 0, 0, 2, 2},
      {"origin at the bottom end", 0, 4, 3, 3, 0, 0, 2, 2},
      {"origin far right", INT_MAX, 0, 3, 3, 0, 0, 2, 2},
      {"origin far below", 0, INT_MAX, 3, 3, 0, 0, 2, 2},
  };
  for (const NamedKernel& k : kKernels) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << k.name << ": " << c.what);
      EXPECT_EQ(k.kernel(dst.bits(), dst.record(), c.dx, c.dy, c.dw, c.dh, src.bits(),
                         src.record(), c.sx, c.sy, c.sw, c.sh),
                S_OK);
      // One snapshot serves the whole loop because no call may change the destination; after a
      // stray write the later cases fail as well.
      EXPECT_EQ(dst.Bytes(), before);
    }
  }
}

// Memory row of walked row k of a rectangle at dy with dh rows, in an image of |H| rows.
LONG WalkedRow(LONG k, LONG dy, LONG dh, LONG rows, bool opposite) {
  // With opposite height signs the walk goes down from the rectangle's last memory row; with equal
  // signs it goes up from its first. For dy 2, dh 5 and 4 rows, k from 0 to 4 gives 6 down to 2
  // when opposite and -3 up to 1 otherwise. Results outside the image are clipped rows, which the
  // caller has to skip.
  return opposite ? dy + dh - 1 - k : rows - dy - dh + k;
}

TEST_F(StretchBounds, OverhangingRectangleShowsThePartThatFits) {
  // Clipping must not rescale or shift the picture: each visible pixel gets what it gets
  // in a destination large enough for the whole rectangle. The small destination sits in
  // guarded buffers, so a write one row or one column too far faults.
  struct Case {
    LONG srcWidth, srcHeight;
    // In the 5 x 4 destination, dx 3 with dw 6 leaves columns 3 and 4 visible, and a 3 x 3
    // rectangle at 4,3 leaves a single pixel.
    LONG dx, dy, dw, dh;
  } cases[] = {
      {3, 3, 3, 0, 6, 3},  // past the right end
      {3, 3, 0, 2, 4, 5},  // past the bottom end
      {3, 3, 2, 1, 7, 6},  // both
      {9, 8, 1, 1, 6, 7},  // shrinking
      {9, 8, 0, 0, 5, 9},  // taller than the whole destination
      {1, 1, 4, 3, 3, 3},  // one visible pixel from a one-pixel source
  };
  const LONG kWidth = 5, kRows = 4;
  for (const NamedKernel& k : kKernels) {
    for (const Case& c : cases) {
      for (int orientation = 0; orientation < 4; ++orientation) {
        for (GuardSide side : {GuardSide::After, GuardSide::Before}) {
          // Bit 0 makes the source top-down and bit 1 the destination, so orientations 0 and 3
          // have equal signs and 1 and 2 opposite ones.
          const LONG srcSign = orientation & 1 ? -1 : 1, dstSign = orientation & 2 ? -1 : 1;
          const bool opposite = srcSign != dstSign;
          SCOPED_TRACE(testing::Message()
                       << k.name << ": " << c.srcWidth << "x" << c.srcHeight << " to " << c.dw
                       << "x" << c.dh << " at " << c.dx << "," << c.dy << ", orientation "
                       << orientation << (side == GuardSide::After ? " guard after"
                                                                   : " guard before"));
          TestImage src(utility, c.srcWidth, srcSign * c.srcHeight, side);
          PixelSource(static_cast<uint32_t>(c.srcWidth * 100 + orientation)).Fill(src);
          // The reference keeps dx, dy and the height sign and is just large enough to clip
          // nothing: a 7 x 6 rectangle at 2,1 needs 9 x 7.
          TestImage whole(utility, c.dx + c.dw, dstSign * (c.dy + c.dh));
          ASSERT_EQ(k.kernel(whole.bits(), whole.record(), c.dx, c.dy, c.dw, c.dh, src.bits(),
                             src.record(), 0, 0, c.srcWidth, c.srcHeight),
                    S_OK);
          TestImage dst(utility, kWidth, dstSign * kRows, side, 32, 0xEE);
          ASSERT_EQ(k.kernel(dst.bits(), dst.record(), c.dx, c.dy, c.dw, c.dh, src.bits(),
                             src.record(), 0, 0, c.srcWidth, c.srcHeight),
                    S_OK);
          // Starting from the fill makes the comparison cover the pixels outside the visible part,
          // which must still be 0xEE.
          std::vector<std::vector<Pixel>> expected(kRows,
                                                   std::vector<Pixel>(kWidth, {0xEE, 0xEE, 0xEE, 0xEE}));
          for (LONG row = 0; row < c.dh; ++row) {
            const LONG at = WalkedRow(row, c.dy, c.dh, kRows, opposite);
            if (at < 0 || at >= kRows) continue;
            // With equal signs the same walked row lies elsewhere in the taller reference: for dy
            // 2 and dh 5, row 3 of the walk is memory row 0 of dst but 3 of whole. With opposite
            // signs both calls give the same number.
            const LONG from = WalkedRow(row, c.dy, c.dh, c.dy + c.dh, opposite);
            for (LONG x = c.dx; x < kWidth && x < c.dx + c.dw; ++x) expected[at][x] = whole.At(x, from);
          }
          for (LONG y = 0; y < kRows; ++y) EXPECT_EQ(dst.MemoryRow(y), expected[y]) << "memory row " << y;
        }
      }
    }
  }
}

TEST_F(StretchBounds, SourceRectangleAtTheImageEdgesInGuardedBuffers) {
  // Rectangles that end on the source's last column and row, or start at its first: a
  // neighbour fetched one step too far lands in the guard.
  struct Case {
    // sy counts back from the last memory row, so sy 2 with one row is memory row 0, at the
    // buffer's start, while sy 0 with three rows reaches its end.
    LONG sx, sy, sw, sh;
    LONG dw, dh;
  } cases[] = {
      {0, 0, 4, 3, 7, 5}, {0, 0, 4, 3, 3, 2}, {3, 0, 1, 3, 4, 4},
      {0, 2, 4, 1, 6, 3}, {3, 2, 1, 1, 2, 2}, {1, 1, 3, 2, 9, 9},
  };
  for (const NamedKernel& k : kKernels) {
    for (const Case& c : cases) {
      for (LONG srcSign : {1, -1}) {
        for (GuardSide side : {GuardSide::After, GuardSide::Before}) {
          SCOPED_TRACE(testing::Message() << k.name << ": rectangle " << c.sx << "," << c.sy << " "
                                          << c.sw << "x" << c.sh << " height sign " << srcSign);
          TestImage src(utility, 4, srcSign * 3, side);
          for (LONG y = 0; y < 3; ++y)
            for (LONG x = 0; x < 4; ++x) src.Set(x, y, Grey(100, 255));
          TestImage dst(utility, c.dw, c.dh, side);
          ASSERT_EQ(k.kernel(dst.bits(), dst.record(), 0, 0, c.dw, c.dh, src.bits(), src.record(),
                             c.sx, c.sy, c.sw, c.sh),
                    S_OK);
          // A uniform source gives a uniform result in either mode.
          for (LONG y = 0; y < c.dh; ++y)
            for (LONG x = 0; x < c.dw; ++x) ASSERT_EQ(dst.At(x, y), Grey(100)) << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
