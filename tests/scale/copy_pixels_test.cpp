#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "scale/stretch_image.h"
#include "test_image.h"

namespace {

// A source pixel that tells where it came from; alpha varies so a copy that drops or
// alters the fourth byte shows.
Pixel Mark(LONG col, LONG memoryRow) {
  return {static_cast<BYTE>(10 + col), static_cast<BYTE>(100 + memoryRow), 7,
          static_cast<BYTE>((col + memoryRow) % 3 == 0 ? 0 : 128 + col)};
}

void FillMarks(TestImage& image) {
  for (LONG y = 0; y < image.rows(); ++y)
    for (LONG x = 0; x < image.width(); ++x) image.Set(x, y, Mark(x, y));
}

const Pixel kUntouched = {0xEE, 0xEE, 0xEE, 0xEE};

class CopyPixels : public ::testing::Test {
 protected:
  CImageUtility utility;
};

TEST_F(CopyPixels, CopiesAllFourBytesUnchanged) {
  TestImage src(utility, 3, 2);
  FillMarks(src);
  TestImage dst(utility, 3, 2, GuardSide::After, 32, 0xEE);
  ASSERT_EQ(CopyImage(&utility, dst.record(), 0, 0, 3, 2, src.record(), 0, 0), S_OK);
  EXPECT_EQ(dst.Bytes(), src.Bytes());  // alpha-0 colours too: no substitution in a copy
}

TEST_F(CopyPixels, OrientationDecidesTheRowOrder) {
  struct Case {
    LONG srcHeight, dstHeight;
    LONG dstRowFor[3];  // destination memory row that each source memory row lands in
  } cases[] = {
      {3, 3, {0, 1, 2}},
      {-3, -3, {0, 1, 2}},
      {3, -3, {2, 1, 0}},  // bottom-up into top-down: the picture stays upright
      {-3, 3, {2, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcHeight << " into " << c.dstHeight);
    TestImage src(utility, 2, c.srcHeight);
    FillMarks(src);
    TestImage dst(utility, 2, c.dstHeight, GuardSide::After, 32, 0xEE);
    ASSERT_EQ(CopyImage(&utility, dst.record(), 0, 0, 2, 3, src.record(), 0, 0), S_OK);
    for (LONG y = 0; y < 3; ++y) EXPECT_EQ(dst.MemoryRow(c.dstRowFor[y]), src.MemoryRow(y)) << y;
  }
}

TEST_F(CopyPixels, RectanglesPickMemoryRowsFromTheTop) {
  // A rectangle with top y spanning n rows covers memory rows |H| - y - n to |H| - y - 1.
  // In a top-down image y = 0 with one row is therefore the last memory row.
  struct Case {
    LONG srcHeight, dstHeight;
    LONG dx, dy, w, h, sx, sy;
    LONG fromRow[3];  // source memory row copied into each destination memory row, or -1
    LONG fromCol[3];  // source column copied into each destination column, or -1
  } cases[] = {
      {-3, -3, 0, 0, 3, 1, 0, 0, {-1, -1, 2}, {0, 1, 2}},
      {3, 3, 0, 0, 3, 1, 0, 0, {-1, -1, 2}, {0, 1, 2}},
      {4, 3, 1, 1, 2, 1, 1, 2, {-1, 1, -1}, {-1, 1, 2}},   // line 2 of 4 is memory row 1
      {4, -3, 1, 1, 2, 1, 1, 2, {-1, 1, -1}, {-1, 1, 2}},  // opposite: row dy + n - 1 = 1
      {4, -3, 0, 0, 3, 2, 0, 0, {3, 2, -1}, {0, 1, 2}},
      {4, 3, 0, 0, 3, 2, 1, 2, {-1, 0, 1}, {1, 2, 3}},  // sx + w = W_s, sy + h = |H_s|
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcHeight << " into " << c.dstHeight << " at " << c.dx
                                    << "," << c.dy << " size " << c.w << "x" << c.h << " from "
                                    << c.sx << "," << c.sy);
    TestImage src(utility, 4, c.srcHeight);
    FillMarks(src);
    TestImage dst(utility, 3, c.dstHeight, GuardSide::After, 32, 0xEE);
    ASSERT_EQ(CopyImage(&utility, dst.record(), c.dx, c.dy, c.w, c.h, src.record(), c.sx, c.sy),
              S_OK);
    for (LONG y = 0; y < 3; ++y)
      for (LONG x = 0; x < 3; ++x) {
        const bool written = c.fromRow[y] >= 0 && c.fromCol[x] >= 0;
        EXPECT_EQ(dst.At(x, y), written ? Mark(c.fromCol[x], c.fromRow[y]) : kUntouched)
            << "column " << x << " memory row " << y;
      }
  }
}

TEST_F(CopyPixels, RectangleOverhangingTheDestinationIsClipped) {
  {
    // dx = 6, w = 4 into 8 columns: columns 6 and 7 from source columns sx and sx + 1.
    TestImage src(utility, 5, 1);
    FillMarks(src);
    TestImage dst(utility, 8, 1, GuardSide::After, 32, 0xEE);
    ASSERT_EQ(CopyImage(&utility, dst.record(), 6, 0, 4, 1, src.record(), 1, 0), S_OK);
    for (LONG x = 0; x < 6; ++x) EXPECT_EQ(dst.At(x, 0), kUntouched) << x;
    EXPECT_EQ(dst.At(6, 0), Mark(1, 0));
    EXPECT_EQ(dst.At(7, 0), Mark(2, 0));
  }
  // dy = 1, h = 3 into 3 rows: 2 rows survive, picture lines 1 and 2 from the source's
  // rows at sy = 1 and 2. Bottom-up source of 5: line 1 is memory row 3, line 2 row 2.
  struct Case {
    LONG srcHeight, dstHeight;
    LONG fromRow[3];  // per destination memory row, -1 untouched
  } cases[] = {
      {5, 3, {2, 3, -1}},    // destination lines 1, 2 are memory rows 1, 0
      {5, -3, {-1, 3, 2}},   // top-down: lines 1, 2 are memory rows 1, 2
      {-5, -3, {2, 3, -1}},  // top-down source: y counts from the bottom in both
      {-5, 3, {-1, 3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcHeight << " into " << c.dstHeight);
    TestImage src(utility, 2, c.srcHeight);
    FillMarks(src);
    TestImage dst(utility, 2, c.dstHeight, GuardSide::After, 32, 0xEE);
    ASSERT_EQ(CopyImage(&utility, dst.record(), 0, 1, 2, 3, src.record(), 0, 1), S_OK);
    for (LONG y = 0; y < 3; ++y)
      for (LONG x = 0; x < 2; ++x)
        EXPECT_EQ(dst.At(x, y), c.fromRow[y] < 0 ? kUntouched : Mark(x, c.fromRow[y]))
            << "column " << x << " memory row " << y;
  }
}

TEST_F(CopyPixels, RefusedArgumentsLeaveTheDestinationUntouched) {
  TestImage src(utility, 4, 3);
  FillMarks(src);
  TestImage src24(utility, 4, 3, GuardSide::After, 24);
  TestImage dst(utility, 4, 3, GuardSide::After, 32, 0xEE);
  TestImage dst24(utility, 4, 3, GuardSide::After, 24, 0xEE);
  const std::vector<BYTE> before = dst.Bytes();
  const std::vector<BYTE> before24 = dst24.Bytes();
  struct Case {
    const char* what;
    TestImage* to;
    TestImage* from;
    LONG dx, dy, w, h, sx, sy;
  } cases[] = {
      {"24-bit source", &dst, &src24, 0, 0, 4, 3, 0, 0},
      {"24-bit destination", &dst24, &src, 0, 0, 4, 3, 0, 0},
      {"sx < 0", &dst, &src, 0, 0, 2, 1, -1, 0},
      {"sy < 0", &dst, &src, 0, 0, 2, 1, 0, -1},
      {"one column past the source", &dst, &src, 0, 0, 3, 1, 2, 0},
      {"one row past the source", &dst, &src, 0, 0, 1, 2, 0, 2},
      {"width reaching past INT_MAX", &dst, &src, 0, 0, INT_MAX, 1, 2, 0},
      {"negative width", &dst, &src, 0, 0, -2, 1, 2, 0},
      {"negative height", &dst, &src, 0, 0, 1, -2, 0, 2},
      {"origin left of the destination", &dst, &src, -1, 0, 2, 1, 0, 0},
      {"origin above the destination", &dst, &src, 0, -1, 2, 1, 0, 0},
      {"origin far left", &dst, &src, INT_MIN, 0, 2, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CopyImage(&utility, c.to->record(), c.dx, c.dy, c.w, c.h, c.from->record(), c.sx,
                        c.sy),
              E_INVALIDARG);
    EXPECT_EQ(CopyPixels32(c.to->bits(), c.to->record(), c.dx, c.dy, c.w, c.h, c.from->bits(),
                           c.from->record(), c.sx, c.sy),
              E_INVALIDARG);
  }
  EXPECT_EQ(CopyImage(&utility, nullptr, 0, 0, 1, 1, src.record(), 0, 0), E_INVALIDARG);
  EXPECT_EQ(CopyImage(&utility, dst.record(), 0, 0, 1, 1, nullptr, 0, 0), E_INVALIDARG);
  EXPECT_EQ(CopyPixels32(nullptr, dst.record(), 0, 0, 1, 1, src.bits(), src.record(), 0, 0),
            E_INVALIDARG);
  EXPECT_EQ(CopyPixels32(dst.bits(), nullptr, 0, 0, 1, 1, src.bits(), src.record(), 0, 0),
            E_INVALIDARG);
  EXPECT_EQ(CopyPixels32(dst.bits(), dst.record(), 0, 0, 1, 1, nullptr, src.record(), 0, 0),
            E_INVALIDARG);
  EXPECT_EQ(CopyPixels32(dst.bits(), dst.record(), 0, 0, 1, 1, src.bits(), nullptr, 0, 0),
            E_INVALIDARG);
  EXPECT_EQ(dst.Bytes(), before);
  EXPECT_EQ(dst24.Bytes(), before24);
}

TEST_F(CopyPixels, EmptyOrInvisibleRectanglesWriteNothing) {
  TestImage src(utility, 4, 3);
  FillMarks(src);
  TestImage dst(utility, 4, 3, GuardSide::After, 32, 0xEE);
  const std::vector<BYTE> before = dst.Bytes();
  struct Case {
    const char* what;
    LONG dx, dy, w, h, sx, sy;
  } cases[] = {
      {"zero width", 0, 0, 0, 3, 0, 0},
      {"zero height", 0, 0, 4, 0, 0, 0},
      {"zero width at the source's right end", 0, 0, 0, 1, 4, 0},
      {"origin at the right end", 4, 0, 2, 2, 0, 0},
      {"origin at the bottom end", 0, 3, 2, 2, 0, 0},
      {"origin far right", INT_MAX, 0, 2, 2, 0, 0},
      {"origin far below", 0, INT_MAX, 2, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CopyImage(&utility, dst.record(), c.dx, c.dy, c.w, c.h, src.record(), c.sx, c.sy),
              S_OK);
    EXPECT_EQ(dst.Bytes(), before);
  }
  // Zero-height images on both sides: nothing to copy, and no orientation either.
  TestImage flatSrc(utility, 4, 0);
  TestImage flatDst(utility, 4, 0);
  EXPECT_EQ(CopyImage(&utility, flatDst.record(), 0, 0, 4, 0, flatSrc.record(), 0, 0), S_OK);
}

TEST_F(CopyPixels, OverlappingRectanglesInOneImageCopyFromTheOriginal) {
  // Bottom-up 5 x 4. Rectangle (0, 0, 4, 3) covers memory rows 1..3, (1, 1, 4, 3) rows
  // 0..2; shifting either way must read every source pixel before it is overwritten.
  struct Case {
    LONG dx, dy, sx, sy;
    LONG colShift, rowShift;  // destination (x, y) holds original (x - colShift, y - rowShift)
  } cases[] = {
      {1, 1, 0, 0, 1, -1},
      {0, 0, 1, 1, -1, 1},
      {0, 1, 0, 0, 0, -1},
      {1, 0, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sx << "," << c.sy << " to " << c.dx << "," << c.dy);
    TestImage image(utility, 5, 4);
    FillMarks(image);
    ASSERT_EQ(CopyImage(&utility, image.record(), c.dx, c.dy, 4, 3, image.record(), c.sx, c.sy),
              S_OK);
    const LONG firstRow = 4 - c.dy - 3;
    for (LONG y = firstRow; y < firstRow + 3; ++y)
      for (LONG x = c.dx; x < c.dx + 4; ++x)
        EXPECT_EQ(image.At(x, y), Mark(x - c.colShift, y - c.rowShift)) << x << "," << y;
  }
}

TEST_F(CopyPixels, ClippedCopiesStayInsideGuardedBuffers) {
  // Each copy reaches the first or the last byte of a buffer, or would pass it if the
  // clipping were off by one; the guard page (win32) or AddressSanitizer catches that.
  struct Case {
    LONG dstHeight;
    LONG dx, dy, w, h;
  } cases[] = {
      {3, 0, 0, 3, 3},  {-3, 0, 0, 3, 3}, {3, 1, 1, 3, 3},
      {-3, 1, 1, 3, 3}, {3, 2, 0, 3, 1},  {-3, 0, 2, 1, 3},
  };
  for (GuardSide side : {GuardSide::After, GuardSide::Before}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "height " << c.dstHeight << " at " << c.dx << ","
                                      << c.dy << (side == GuardSide::After ? " guard after"
                                                                           : " guard before"));
      TestImage src(utility, 3, 3, side);
      FillMarks(src);
      TestImage dst(utility, 3, c.dstHeight, side, 32, 0xEE);
      ASSERT_EQ(CopyImage(&utility, dst.record(), c.dx, c.dy, c.w, c.h, src.record(), 0, 0),
                S_OK);
      // The rectangle's top-left pixel is source line 0 at column 0: memory row 2 of the
      // bottom-up source, landing on destination line dy.
      const LONG line = c.dy;
      const LONG row = c.dstHeight > 0 ? 2 - line : line;
      EXPECT_EQ(dst.At(c.dx, row), Mark(0, 2));
    }
  }
}

}  // namespace
