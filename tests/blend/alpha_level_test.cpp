// The frame level's alpha scaling and the blend rows that scale the alphas themselves.
#include "blend/alpha_level.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "blend/blend_image.h"
#include "blend/blend_rgb_kernels.h"
#include "blend/yuv420_overlay.h"
#include "blend/yuy2_overlay.h"
#include "support/cpu_levels.h"
#include "support/row_check.h"
#include "support/row_levels.h"

namespace {

// Level 0 gives every pixel no weight, and 255 is the full level. At level 1 the scaled alpha
// turns from 0 to 1 between alpha 127 and 128, and 127 and 128 are the two levels either side of
// half.
const int kLevels[] = {0, 1, 127, 128, 254, 255};

TEST(ScaleAlpha, WorkedValues) {
  struct Alpha {
    int alpha, k, scaled;
  };
  // The values fit (alpha x k + 127) / 255, cut to a whole number. At level 1, alpha 128 gives 255
  // / 255 = 1 while 127 gives 254 / 255 = 0. At level 127, alpha 2 gives 381 / 255 = 1 while 1
  // gives 254 / 255 = 0.
  const Alpha alphas[] = {
      {255, 127, 127},  // 32512 / 255 = 127.5 down
      {1, 127, 0},   {2, 127, 1},     {255, 1, 1}, {128, 1, 1},
      {127, 1, 0},   {200, 254, 199}, {0, 255, 0},
  };
  for (const Alpha& a : alphas) EXPECT_EQ(a.scaled, ScaleAlpha(a.alpha, a.k)) << a.alpha;
  // The full level gives every alpha back.
  for (int a = 0; a <= 255; ++a) ASSERT_EQ(a, ScaleAlpha(a, kFullAlphaLevel));
}

// Each level's row of every blend kernel below the full level, by the C row's name.
const BlendRgbLevelRow kRgb32Rows[] = {BlendRgb32From32LevelRow_C, BlendRgb32From32LevelRow_SSE2,
                                       BlendRgb32From32LevelRow_SSE2, BlendRgb32From32LevelRow_AVX2,
                                       BlendRgb32From32LevelRow_AVX512};
// The slots stand for C, SSE2, SSSE3, AVX2 and AVX512 in that order, as in the other tables. The
// SSE2 slot holds the C row here, so the first vector row is the SSSE3 one. That gap is why RGB24
// is tested apart from the other formats.
const BlendRgbLevelRow kRgb24Rows[] = {BlendRgb24From32LevelRow_C, BlendRgb24From32LevelRow_C,
                                       BlendRgb24From32LevelRow_SSSE3,
                                       BlendRgb24From32LevelRow_AVX2,
                                       BlendRgb24From32LevelRow_AVX512};
// The SSSE3 slot repeats the SSE2 row, since a table needs an entry for each level, even one that
// brings no row of its own.
const BlendYuy2LevelRowFunction kYuy2Rows[] = {BlendYuy2LevelRow_C, BlendYuy2LevelRow_SSE2,
                                               BlendYuy2LevelRow_SSE2, BlendYuy2LevelRow_AVX2,
                                               BlendYuy2LevelRow_AVX512};
const BlendYuy2LevelRowFunction kUyvyRows[] = {BlendUyvyLevelRow_C, BlendUyvyLevelRow_SSE2,
                                               BlendUyvyLevelRow_SSE2, BlendUyvyLevelRow_AVX2,
                                               BlendUyvyLevelRow_AVX512};
// The three 4:2:0 tables stop at AVX2 and repeat that row in the AVX512 slot. Their gaps are
// alike, so one test can take all three.
const BlendYuvPlaneLevelRowFunction kPlaneRows[] = {
    BlendYuvPlaneLevelRow_C, BlendYuvPlaneLevelRow_SSE2, BlendYuvPlaneLevelRow_SSE2,
    BlendYuvPlaneLevelRow_AVX2, BlendYuvPlaneLevelRow_AVX2};
const BlendNv12ChromaLevelRowFunction kNv12Rows[] = {
    BlendNv12ChromaLevelRow_C, BlendNv12ChromaLevelRow_SSE2, BlendNv12ChromaLevelRow_SSE2,
    BlendNv12ChromaLevelRow_AVX2, BlendNv12ChromaLevelRow_AVX2};
const BlendPlanarChromaLevelRowFunction kPlanarRows[] = {
    BlendPlanarChromaLevelRow_C, BlendPlanarChromaLevelRow_SSE2, BlendPlanarChromaLevelRow_SSE2,
    BlendPlanarChromaLevelRow_AVX2, BlendPlanarChromaLevelRow_AVX2};

KV_ROW_LEVEL_SUITE(BlendLevelRowLevels);

// Every row at the levels where the arithmetic turns, over every width and offset the row
// check sweeps, against its C row. Rows are grouped by the levels that have them, so that
// a level one of them lacks skips no other.
TEST_P(BlendLevelRowLevels, Rgb32AndPackedYuvRowsGiveTheCRowsBytesAtEachLevel) {
  // The macro's first argument becomes a local holding this level's row from the table. The
  // lambdas below capture it by value, together with the level.
  KV_ROW_OR_SKIP(rgb32, kRgb32Rows);
  KV_ROW_OR_SKIP(yuy2, kYuy2Rows);
  KV_ROW_OR_SKIP(uyvy, kUyvyRows);
  for (int k : kLevels) {
    SCOPED_TRACE(testing::Message() << "level " << k);
    // The braces give the bytes one unit takes behind each pointer: here a 4-byte frame pixel and
    // a 4-byte overlay pixel. The check passes only pointers and a count, so the lambdas add the
    // level as the last argument.
    ExpectRowMatchesReference(
        {4, 4}, [k](BYTE* f, BYTE* o, size_t n) { BlendRgb32From32LevelRow_C(f, o, n, k); },
        [rgb32, k](BYTE* f, BYTE* o, size_t n) { rgb32(f, o, n, k); });
    // A unit is a pair of pixels here: four packed bytes in the frame, four in the overlay and two
    // alphas, one for each luma sample.
    ExpectRowMatchesReference(
        {4, 4, 2},
        [k](BYTE* f, BYTE* p, BYTE* a, size_t n) { BlendYuy2LevelRow_C(f, p, a, n, k); },
        [yuy2, k](BYTE* f, BYTE* p, BYTE* a, size_t n) { yuy2(f, p, a, n, k); });
    ExpectRowMatchesReference(
        {4, 4, 2},
        [k](BYTE* f, BYTE* p, BYTE* a, size_t n) { BlendUyvyLevelRow_C(f, p, a, n, k); },
        [uyvy, k](BYTE* f, BYTE* p, BYTE* a, size_t n) { uyvy(f, p, a, n, k); });
  }
}

TEST_P(BlendLevelRowLevels, Rgb24RowGivesTheCRowsBytesAtEachLevel) {
  KV_ROW_OR_SKIP(rgb24, kRgb24Rows);
  for (int k : kLevels) {
    SCOPED_TRACE(testing::Message() << "level " << k);
    // Frame and overlay advance at different rates, 3 bytes against 4, so a row that mixed up the
    // two strides would give other bytes than the C row.
    ExpectRowMatchesReference(
        {3, 4}, [k](BYTE* f, BYTE* o, size_t n) { BlendRgb24From32LevelRow_C(f, o, n, k); },
        [rgb24, k](BYTE* f, BYTE* o, size_t n) { rgb24(f, o, n, k); });
  }
}

TEST_P(BlendLevelRowLevels, Yuv420RowsGiveTheCRowsBytesAtEachLevel) {
  KV_ROW_OR_SKIP(plane, kPlaneRows);
  KV_ROW_OR_SKIP(nv12, kNv12Rows);
  KV_ROW_OR_SKIP(planar, kPlanarRows);
  for (int k : kLevels) {
    SCOPED_TRACE(testing::Message() << "level " << k);
    ExpectRowMatchesReference(
        {1, 1, 1},
        [k](BYTE* d, BYTE* s, BYTE* a, size_t n) { BlendYuvPlaneLevelRow_C(d, s, a, n, k); },
        [plane, k](BYTE* d, BYTE* s, BYTE* a, size_t n) { plane(d, s, a, n, k); });
    // A unit is one chroma sample of each kind, which covers a 2 x 2 block: an interleaved U, V
    // pair in the frame, one U and one V from the overlay, then two alphas from the upper row and
    // two from the lower.
    ExpectRowMatchesReference(
        {2, 1, 1, 2, 2},
        [k](BYTE* d, BYTE* u, BYTE* v, BYTE* up, BYTE* lo, size_t n) {
          BlendNv12ChromaLevelRow_C(d, u, v, up, lo, n, k);
        },
        [nv12, k](BYTE* d, BYTE* u, BYTE* v, BYTE* up, BYTE* lo, size_t n) {
          nv12(d, u, v, up, lo, n, k);
        });
    // The same block as for NV12, but U and V go to planes of their own, so the single 2-byte
    // target becomes two 1-byte ones.
    ExpectRowMatchesReference(
        {1, 1, 1, 1, 2, 2},
        [k](BYTE* du, BYTE* dv, BYTE* u, BYTE* v, BYTE* up, BYTE* lo, size_t n) {
          BlendPlanarChromaLevelRow_C(du, dv, u, v, up, lo, n, k);
        },
        [planar, k](BYTE* du, BYTE* dv, BYTE* u, BYTE* v, BYTE* up, BYTE* lo, size_t n) {
          planar(du, dv, u, v, up, lo, n, k);
        });
  }
}

// Every alpha at every level: the rows' division by 255 must hold for all 65536 products,
// in whichever lane a value lands. Unit i carries alpha i (the chroma rows' lower row
// alpha 255 - i), colours and frame bytes at random.
struct EveryAlpha {
  // The vectors declared at the end of the struct are already sized when this body runs. The seed
  // is fixed, so a failure comes back with the same bytes on the next run.
  EveryAlpha() {
    std::mt19937 random(65536);
    for (size_t i = 0; i < 256; ++i) {
      for (int c = 0; c < 3; ++c) overlay[4 * i + c] = static_cast<BYTE>(random());
      overlay[4 * i + 3] = alpha[i] = static_cast<BYTE>(i);
      // The lower row runs against the upper one, so a chroma block mixes small and large alphas:
      // block 0 has 0 and 1 above, 255 and 254 below.
      lower[i] = static_cast<BYTE>(255 - i);
      colours[i] = static_cast<BYTE>(random());
    }
    for (BYTE& b : frame) b = static_cast<BYTE>(random());
  }
  // The frame after reference(frame) equals it after candidate(frame), at every level.
  template <typename Reference, typename Candidate>
  void Expect(const char* what, Reference reference, Candidate candidate) const {
    // Both rows start from a fresh copy of the frame at each level, so no result feeds the next.
    // The whole 1024 bytes are compared, which also shows a write past the end of a row shorter
    // than that. A failed ASSERT_EQ leaves only this method; the caller goes on to its next
    // format.
    for (int k = 0; k <= 255; ++k) {
      std::vector<BYTE> expected = frame, actual = frame;
      reference(expected.data(), k);
      candidate(actual.data(), k);
      ASSERT_EQ(expected, actual) << what << " level " << k;
    }
  }
  std::vector<BYTE> overlay = std::vector<BYTE>(4 * 256), frame = std::vector<BYTE>(4 * 256),
                    alpha = std::vector<BYTE>(256), lower = std::vector<BYTE>(256),
                    colours = std::vector<BYTE>(256);
};

TEST_P(BlendLevelRowLevels, Rgb32AndPackedYuvRowsTakeEveryAlphaAtEveryLevel) {
  KV_ROW_OR_SKIP(rgb32, kRgb32Rows);
  KV_ROW_OR_SKIP(yuy2, kYuy2Rows);
  KV_ROW_OR_SKIP(uyvy, kUyvyRows);
  const EveryAlpha in;
  const BYTE* o = in.overlay.data();
  const BYTE* a = in.alpha.data();
  in.Expect("RGB32", [&](BYTE* f, int k) { BlendRgb32From32LevelRow_C(f, o, 256, k); },
            [&](BYTE* f, int k) { rgb32(f, o, 256, k); });
  // 128 pairs use up all 256 alphas. The first 512 overlay bytes serve as packed colours here,
  // whatever they mean as RGB32, and the alphas come from the separate plane.
  in.Expect("YUY2", [&](BYTE* f, int k) { BlendYuy2LevelRow_C(f, o, a, 128, k); },
            [&](BYTE* f, int k) { yuy2(f, o, a, 128, k); });
  in.Expect("UYVY", [&](BYTE* f, int k) { BlendUyvyLevelRow_C(f, o, a, 128, k); },
            [&](BYTE* f, int k) { uyvy(f, o, a, 128, k); });
}

TEST_P(BlendLevelRowLevels, Rgb24RowTakesEveryAlphaAtEveryLevel) {
  KV_ROW_OR_SKIP(rgb24, kRgb24Rows);
  const EveryAlpha in;
  const BYTE* o = in.overlay.data();
  in.Expect("RGB24", [&](BYTE* f, int k) { BlendRgb24From32LevelRow_C(f, o, 256, k); },
            [&](BYTE* f, int k) { rgb24(f, o, 256, k); });
}

TEST_P(BlendLevelRowLevels, Yuv420RowsTakeEveryAlphaAtEveryLevel) {
  KV_ROW_OR_SKIP(plane, kPlaneRows);
  KV_ROW_OR_SKIP(nv12, kNv12Rows);
  KV_ROW_OR_SKIP(planar, kPlanarRows);
  const EveryAlpha in;
  const BYTE* a = in.alpha.data();
  const BYTE* lo = in.lower.data();
  const BYTE* u = in.colours.data();
  // The chroma tests split the 256 colour bytes into 128 for U and 128 for V. The plane test reads
  // all 256 of them through u.
  const BYTE* v = u + 128;
  in.Expect("plane", [&](BYTE* f, int k) { BlendYuvPlaneLevelRow_C(f, u, a, 256, k); },
            [&](BYTE* f, int k) { plane(f, u, a, 256, k); });
  in.Expect("NV12 chroma",
            [&](BYTE* f, int k) { BlendNv12ChromaLevelRow_C(f, u, v, a, lo, 128, k); },
            [&](BYTE* f, int k) { nv12(f, u, v, a, lo, 128, k); });
  // Both target planes lie in the one frame buffer, U in bytes 0 to 127 and V in 128 to 255, so a
  // single comparison covers them.
  in.Expect("planar chroma",
            [&](BYTE* f, int k) { BlendPlanarChromaLevelRow_C(f, f + 128, u, v, a, lo, 128, k); },
            [&](BYTE* f, int k) { planar(f, f + 128, u, v, a, lo, 128, k); });
}

// One pair and one 2 x 2 block worked by hand at level 127, where A = 255 becomes 127,
// 128 becomes 64, 1 becomes 0 and 254 becomes 127; and at level 0, where nothing moves.
TEST(BlendYuvLevelRows, WorkedPairAndBlock) {
  const BYTE alpha[2] = {255, 128};
  // The worked weights below are the scaled alphas, or their averages, made even by (A + 1) & ~1:
  // 127 becomes 128, 64 stays, 95 becomes 96 and 79 becomes 80.
  const BYTE packed[4] = {200, 50, 100, 250};  // Y0, U, Y1, V
  const BYTE lower[2] = {1, 254};
  const BYTE u[1] = {50}, v[1] = {250};
  ForEachCpuLevel([&](CpuLevel cpu) {
    SCOPED_TRACE(CpuLevelName(cpu));
    // Y0 by e = 128: 16 + 184 / 2; U, V by the pair weight (127 + 64) >> 1 = 95, e = 96:
    // 128 + floor(-78 x 96 / 256) = 98, 128 + floor(122 x 96 / 256) = 173; Y1 by e = 64:
    // 16 + floor(84 x 64 / 256) = 37.
    BYTE yuy2[4] = {16, 128, 16, 128};
    // The count of 1 is a pair of pixels; the plane row further down counts single pixels and so
    // takes 2 for the same two alphas.
    PickBlendYuy2LevelRow(PACKED_YUY2)(yuy2, packed, alpha, 1, 127);
    EXPECT_EQ((std::vector<BYTE>{108, 98, 37, 173}), std::vector<BYTE>(yuy2, yuy2 + 4));
    BYTE uyvy[4] = {128, 16, 128, 16};
    // The overlay stays in Y0, U, Y1, V order for a UYVY frame too. Only the frame's bytes change
    // places, so the expected values are the YUY2 ones with each two neighbours swapped.
    PickBlendYuy2LevelRow(PACKED_UYVY)(uyvy, packed, alpha, 1, 127);
    EXPECT_EQ((std::vector<BYTE>{98, 108, 173, 37}), std::vector<BYTE>(uyvy, uyvy + 4));
    BYTE luma[2] = {16, 16};
    const BYTE lumaSrc[2] = {200, 100};
    PickBlendYuvPlaneLevelRow()(luma, lumaSrc, alpha, 2, 127);
    EXPECT_EQ((std::vector<BYTE>{108, 37}), std::vector<BYTE>(luma, luma + 2));
    // Block weight (127 + 64 + 0 + 127) >> 2 = 79, e = 80: 128 + floor(-78 x 80 / 256) =
    // 103, 128 + floor(122 x 80 / 256) = 166.
    BYTE nv12[2] = {128, 128};
    PickBlendNv12ChromaLevelRow()(nv12, u, v, alpha, lower, 1, 127);
    EXPECT_EQ((std::vector<BYTE>{103, 166}), std::vector<BYTE>(nv12, nv12 + 2));
    BYTE planarU[1] = {128}, planarV[1] = {128};
    PickBlendPlanarChromaLevelRow()(planarU, planarV, u, v, alpha, lower, 1, 127);
    EXPECT_EQ(103, planarU[0]);
    EXPECT_EQ(166, planarV[0]);
    // Level 0: every weight 0, the frame as it came.
    BYTE still[4] = {16, 128, 16, 128};
    PickBlendYuy2LevelRow(PACKED_YUY2)(still, packed, alpha, 1, 0);
    EXPECT_EQ((std::vector<BYTE>{16, 128, 16, 128}), std::vector<BYTE>(still, still + 4));
    // The buffer still holds the result of the level 127 blend, and level 0 must leave exactly
    // that in place.
    PickBlendNv12ChromaLevelRow()(nv12, u, v, alpha, lower, 1, 0);
    EXPECT_EQ((std::vector<BYTE>{103, 166}), std::vector<BYTE>(nv12, nv12 + 2));
  });
}

// Frame pixel (10, 20, 30) under overlay colour (200, 100, 50): the even weight of A'.
TEST(BlendRgbLevelRows, WorkedPixels) {
  struct Case {
    int alpha, level;
    BYTE b, g, r;
  };
  const Case cases[] = {
      // A' = 127, weight 128: 10 + 190 / 2, 20 + 80 / 2, 30 + 20 / 2.
      {255, 127, 105, 60, 40},
      // A' = (128 x 254 + 127) / 255 = 127.99 -> 127: the same.
      {128, 254, 105, 60, 40},
      // A' = 1, weight 2: 10 + floor(380 / 256), the others below one step.
      {255, 1, 11, 20, 30},
      {255, 0, 10, 20, 30},
      // The full level: today's weight of 256 gives the overlay.
      {255, 255, 200, 100, 50},
  };
  ForEachCpuLevel([&](CpuLevel cpu) {
    for (const Case& c : cases) {
      const BYTE overlay[4] = {200, 100, 50, static_cast<BYTE>(c.alpha)};
      // The fourth byte starts at 0, so the 255 expected at the end can only come from the row
      // itself, also at level 0 where the colours stay as they were.
      BYTE frame32[4] = {10, 20, 30, 0};
      BYTE frame24[3] = {10, 20, 30};
      PickBlendRgb32From32LevelRow()(frame32, overlay, 1, c.level);
      PickBlendRgb24From32LevelRow()(frame24, overlay, 1, c.level);
      const BYTE expected[4] = {c.b, c.g, c.r, 255};
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(expected[i], frame32[i]) << CpuLevelName(cpu) << " " << c.alpha << "/" << c.level;
        EXPECT_EQ(expected[i], frame24[i]) << CpuLevelName(cpu) << " " << c.alpha << "/" << c.level;
      }
      EXPECT_EQ(255, frame32[3]);
    }
  });
}

// Long rows: every pixel, in the vector body and in the tail, takes its own scaled alpha
// (the blend of A' by the RGB rule, written out).
TEST(BlendRgbLevelRows, LongRowsTakeEachPixelsOwnAlpha) {
  // 549 pixels leave a remainder for any power-of-two step from 2 to 64: 37 at 64, 5 at 32, 16 or
  // 8, and 1 at 4. Both the whole steps and the tail are therefore used.
  const size_t count = 2 * 256 + 37;
  std::mt19937 random(19);
  std::vector<BYTE> overlay(4 * count), frame(4 * count);
  for (BYTE& b : overlay) b = EdgeLeaningByte(random);
  for (BYTE& b : frame) b = EdgeLeaningByte(random);
  ForEachCpuLevel([&](CpuLevel cpu) {
    for (int k : kLevels) {
      std::vector<BYTE> actual = frame;
      PickBlendRgb32From32LevelRow()(actual.data(), overlay.data(), count, k);
      for (size_t i = 0; i < count; ++i) {
        // The even weight runs from 0 to 256, so a scaled alpha of 255 gives the overlay colour
        // exactly, and 0 keeps the frame.
        const int e = (ScaleAlpha(overlay[4 * i + 3], k) + 1) & ~1;
        for (int c = 0; c < 3; ++c) {
          const int d = frame[4 * i + c], s = overlay[4 * i + c];
          // The expected value is computed here, not taken from the C row, so the C row is tested
          // as well. The shift floors: d = 11, s = 10, e = 128 gives -128 >> 8 = -1, hence 10.
          ASSERT_EQ(d + (((s - d) * e) >> 8), actual[4 * i + c])
              << CpuLevelName(cpu) << " pixel " << i << " level " << k;
        }
      }
    }
  });
}

TEST(BlendImageLevel, FullLevelIsTodaysBlendAndBadLevelsAreRefused) {
  CImageUtility utility;
  ImageRecord* overlay = utility.CreateImage(4, 2, 32);
  ImageRecord* overlay24 = utility.CreateImage(4, 2, 24);
  ASSERT_TRUE(overlay && overlay24);
  BYTE* bits = static_cast<BYTE*>(overlay->bits);
  // Since 37 is odd, the 32 bytes all differ, and the pixels get differing alphas, beginning with
  // 111 and 3.
  for (int i = 0; i < 32; ++i) bits[i] = static_cast<BYTE>(i * 37);
  // The frame borrows the overlay's header, so both are 4 x 2 at 32 bits: two rows of 16 bytes,
  // the 32 bytes each vector holds.
  BITMAPINFOHEADER header = overlay->info.bmiHeader;
  std::vector<BYTE> today(32, 90), level(32, 90), untouched(32, 90);
  EXPECT_EQ(S_OK, BlendImage(&utility, today.data(), &header, 0, 0, 4, 2, overlay, 0, 0));
  EXPECT_EQ(S_OK, BlendImage(&utility, level.data(), &header, 0, 0, 4, 2, overlay, 0, 0, 255));
  EXPECT_EQ(today, level);
  // These are the nearest values on either side of the valid range 0 to 255.
  for (int bad : {-1, 256}) {
    EXPECT_EQ(E_INVALIDARG,
              BlendImage(&utility, level.data(), &header, 0, 0, 4, 2, overlay, 0, 0, bad));
  }
  std::vector<BYTE> frame = untouched;
  // A 24-bit overlay has no alpha byte to scale, so a level below the full one is refused, and the
  // frame must come back unchanged.
  EXPECT_EQ(E_INVALIDARG,
            BlendImage(&utility, frame.data(), &header, 0, 0, 4, 2, overlay24, 0, 0, 127));
  EXPECT_EQ(untouched, frame);
  utility.FreeImage(overlay);
  utility.FreeImage(overlay24);
}

}  // namespace
