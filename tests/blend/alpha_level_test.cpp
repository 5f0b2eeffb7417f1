// The frame level's alpha scaling and the RGB rows that blend at a level.
#include "blend/alpha_level.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "blend/blend_image.h"
#include "blend/blend_rgb_kernels.h"
#include "support/cpu_levels.h"
#include "support/row_check.h"

namespace {

const int kLevels[] = {0, 1, 127, 254, 255};

TEST(ScaleAlpha, WorkedValues) {
  struct Alpha {
    int alpha, k, scaled;
  };
  const Alpha alphas[] = {
      {255, 127, 127},  // 32512 / 255 = 127.5 down
      {1, 127, 0},   {2, 127, 1},     {255, 1, 1}, {128, 1, 1},
      {127, 1, 0},   {200, 254, 199}, {0, 255, 0},
  };
  for (const Alpha& a : alphas) EXPECT_EQ(a.scaled, ScaleAlpha(a.alpha, a.k)) << a.alpha;
  // The full level gives every alpha back.
  for (int a = 0; a <= 255; ++a) ASSERT_EQ(a, ScaleAlpha(a, kFullAlphaLevel));
}

// Every alpha at every level: the rows' division by 255 must hold for all 65536 products.
TEST(ScaleAlphaRows, EveryAlphaAtEveryLevelGivesTheReference) {
  std::vector<BYTE> alphas(256), pixels(4 * 256);
  for (int a = 0; a < 256; ++a) {
    alphas[a] = static_cast<BYTE>(a);
    pixels[4 * a] = static_cast<BYTE>(a ^ 0x5A);
    pixels[4 * a + 1] = static_cast<BYTE>(255 - a);
    pixels[4 * a + 2] = static_cast<BYTE>(a * 7);
    pixels[4 * a + 3] = static_cast<BYTE>(a);
  }
  ForEachCpuLevel([&](CpuLevel cpu) {
    const ScaleAlphaRowFunction bytes = PickScaleAlphaRow();
    const ScaleAlphaRowFunction pixelRow = PickScalePixelAlphaRow();
    std::vector<BYTE> scaled(256), scaledPixels(4 * 256);
    for (int k = 0; k <= 255 && !testing::Test::HasFailure(); ++k) {
      bytes(scaled.data(), alphas.data(), 256, k);
      pixelRow(scaledPixels.data(), pixels.data(), 256, k);
      for (int a = 0; a < 256; ++a) {
        const int expected = (a * k + 127) / 255;
        ASSERT_EQ(expected, scaled[a]) << CpuLevelName(cpu) << " alpha " << a << " level " << k;
        ASSERT_EQ(expected, scaledPixels[4 * a + 3]) << CpuLevelName(cpu) << " pixel " << a;
        ASSERT_EQ(pixels[4 * a], scaledPixels[4 * a]);
        ASSERT_EQ(pixels[4 * a + 1], scaledPixels[4 * a + 1]);
        ASSERT_EQ(pixels[4 * a + 2], scaledPixels[4 * a + 2]);
      }
    }
  });
}

// Every value is covered above; here the tails and buffer edges, at two levels.
TEST(ScaleAlphaRows, TailsAndEdgesOfEveryLevelsRow) {
  ForEachCpuLevel([](CpuLevel) {
    for (int k : {1, 254}) {
      auto reference = [k](BYTE* d, BYTE* s, size_t n) { ScaleAlphaRow_C(d, s, n, k); };
      const ScaleAlphaRowFunction row = PickScaleAlphaRow();
      ExpectRowMatchesReference({1, 1}, reference,
                                [row, k](BYTE* d, BYTE* s, size_t n) { row(d, s, n, k); });
      auto pixelReference = [k](BYTE* d, BYTE* s, size_t n) { ScalePixelAlphaRow_C(d, s, n, k); };
      const ScaleAlphaRowFunction pixelRow = PickScalePixelAlphaRow();
      ExpectRowMatchesReference({4, 4}, pixelReference,
                                [pixelRow, k](BYTE* d, BYTE* s, size_t n) { pixelRow(d, s, n, k); });
    }
  });
}

TEST(BlockWeightRows, EveryCpuLevelGivesTheReference) {
  // (1 + 2 + 3 + 255) >> 2 = 65; (255 x 4) >> 2 = 255.
  const BYTE upper[4] = {1, 2, 255, 255}, lower[4] = {3, 255, 255, 255};
  BYTE weight[2];
  BlockWeightRow_C(weight, upper, lower, 2);
  EXPECT_EQ(65, weight[0]);
  EXPECT_EQ(255, weight[1]);
  ForEachCpuLevel([](CpuLevel) {
    ExpectRowMatchesReference({1, 2, 2}, BlockWeightRow_C, PickBlockWeightRow());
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

TEST(BlendRgbLevelRows, EveryCpuLevelGivesTheReferenceAtEachLevel) {
  ForEachCpuLevel([](CpuLevel) {
    for (int k : kLevels) {
      const BlendRgbLevelRow row32 = PickBlendRgb32From32LevelRow();
      const BlendRgbLevelRow row24 = PickBlendRgb24From32LevelRow();
      ExpectRowMatchesReference(
          {4, 4}, [k](BYTE* f, BYTE* o, size_t n) { BlendRgb32From32LevelRow_C(f, o, n, k); },
          [row32, k](BYTE* f, BYTE* o, size_t n) { row32(f, o, n, k); });
      ExpectRowMatchesReference(
          {3, 4}, [k](BYTE* f, BYTE* o, size_t n) { BlendRgb24From32LevelRow_C(f, o, n, k); },
          [row24, k](BYTE* f, BYTE* o, size_t n) { row24(f, o, n, k); });
    }
  });
}

// Rows longer than one scaled chunk: every pixel past the chunk edges still takes its own
// scaled alpha (the blend of A' by the RGB rule, written out).
TEST(BlendRgbLevelRows, RowsAcrossChunksTakeEachPixelsOwnAlpha) {
  const size_t count = 2 * kLevelChunk + 37;
  std::mt19937 random(19);
  std::vector<BYTE> overlay(4 * count), frame(4 * count);
  for (BYTE& b : overlay) b = EdgeLeaningByte(random);
  for (BYTE& b : frame) b = EdgeLeaningByte(random);
  ForEachCpuLevel([&](CpuLevel cpu) {
    for (int k : kLevels) {
      std::vector<BYTE> actual = frame;
      PickBlendRgb32From32LevelRow()(actual.data(), overlay.data(), count, k);
      for (size_t i = 0; i < count; ++i) {
        const int e = (ScaleAlpha(overlay[4 * i + 3], k) + 1) & ~1;
        for (int c = 0; c < 3; ++c) {
          const int d = frame[4 * i + c], s = overlay[4 * i + c];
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
  for (int i = 0; i < 32; ++i) bits[i] = static_cast<BYTE>(i * 37);
  BITMAPINFOHEADER header = overlay->info.bmiHeader;
  std::vector<BYTE> today(32, 90), level(32, 90), untouched(32, 90);
  EXPECT_EQ(S_OK, BlendImage(&utility, today.data(), &header, 0, 0, 4, 2, overlay, 0, 0));
  EXPECT_EQ(S_OK, BlendImage(&utility, level.data(), &header, 0, 0, 4, 2, overlay, 0, 0, 255));
  EXPECT_EQ(today, level);
  for (int bad : {-1, 256}) {
    EXPECT_EQ(E_INVALIDARG,
              BlendImage(&utility, level.data(), &header, 0, 0, 4, 2, overlay, 0, 0, bad));
  }
  std::vector<BYTE> frame = untouched;
  EXPECT_EQ(E_INVALIDARG,
            BlendImage(&utility, frame.data(), &header, 0, 0, 4, 2, overlay24, 0, 0, 127));
  EXPECT_EQ(untouched, frame);
  utility.FreeImage(overlay);
  utility.FreeImage(overlay24);
}

}  // namespace
