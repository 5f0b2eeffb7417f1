#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "image/image_utility.h"
#include "scale/stretch_image.h"
#include "simd/parallel_bands.h"
#include "support/row_check.h"

namespace {

// Bands side by side give StretchImage's bytes at every band count: enlarging, reducing
// and equal sizes (the copy), both orientations of both images, heights below the band
// count (bands without rows) and odd ones; heights just above, 1.5 and 2 times the
// source's, where a band must not start from rows another band kept; a source of one
// column or one row.
TEST(StretchWholeImage, EveryBandCountGivesStretchImagesBytes) {
  struct Case {
    LONG pw, ph, fw, fh;
  } cases[] = {{7, 5, 9, 1},     {7, 5, 9, 3},     {30, 20, 17, 13}, {40, 30, 40, 30},
               {64, 48, 97, 71}, {50, 40, 51, 41}, {40, 40, 60, 60}, {30, 30, 60, 60},
               {1, 30, 5, 47},   {30, 1, 47, 5},   {33, 21, 50, 31}};
  CImageUtility utility;
  std::mt19937 random(4711);
  for (const Case& c : cases) {
    for (LONG srcSign : {1, -1}) {
      for (LONG dstSign : {1, -1}) {
        ImageRecord* picture = utility.CreateImage(c.pw, srcSign * c.ph, 32);
        ImageRecord* expected = utility.CreateImage(c.fw, dstSign * c.fh, 32);
        ImageRecord* banded = utility.CreateImage(c.fw, dstSign * c.fh, 32);
        ASSERT_TRUE(picture && expected && banded);
        for (size_t i = 0; i < 4 * static_cast<size_t>(c.pw) * c.ph; ++i)
          picture->bits[i] = EdgeLeaningByte(random);
        ASSERT_EQ(StretchImage(&utility, expected, 0, 0, c.fw, c.fh, picture, 0, 0, c.pw, c.ph,
                               STRETCH_BILINEAR, 0),
                  S_OK);
        const size_t bytes = 4 * static_cast<size_t>(c.fw) * c.fh;
        for (int bands = 1; bands <= 8; ++bands) {
          std::memset(banded->bits, 0xA5, bytes);
          ASSERT_EQ(StretchWholeImage(banded, picture, bands), S_OK);
          EXPECT_EQ(std::memcmp(banded->bits, expected->bits, bytes), 0)
              << c.pw << "x" << srcSign * c.ph << " to " << c.fw << "x" << dstSign * c.fh << ", "
              << bands << " bands";
        }
        utility.FreeImage(banded);
        utility.FreeImage(expected);
        utility.FreeImage(picture);
      }
    }
  }
}

TEST(StretchWholeImage, RefusesWhatStretchImageRefuses) {
  CImageUtility utility;
  ImageRecord* image = utility.CreateImage(4, 4, 32);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(StretchWholeImage(nullptr, image), E_INVALIDARG);
  EXPECT_EQ(StretchWholeImage(image, nullptr), E_INVALIDARG);
  utility.FreeImage(image);
}

// The job beside the bands runs once, when the stretch runs and when it is refused.
TEST(StretchWholeImage, TheJobBesideRunsOnceWhateverTheResult) {
  CImageUtility utility;
  ImageRecord* picture = utility.CreateImage(5, 3, 32);
  ImageRecord* overlay = utility.CreateImage(40, 33, 32);
  ImageRecord* rgb24 = utility.CreateImage(5, 3, 24);
  ASSERT_TRUE(picture && overlay && rgb24);
  std::atomic<int> runs{0};
  const auto beside = [&] { ++runs; };
  for (int bands : {1, 3, 8}) {
    runs = 0;
    EXPECT_EQ(StretchWholeImage(overlay, picture, bands, beside), S_OK);
    EXPECT_EQ(runs.load(), 1) << bands << " bands";
  }
  runs = 0;
  EXPECT_EQ(StretchWholeImage(nullptr, picture, 4, beside), E_INVALIDARG);
  EXPECT_EQ(runs.load(), 1);
  runs = 0;
  EXPECT_TRUE(FAILED(StretchWholeImage(overlay, rgb24, 4, beside)));
  EXPECT_EQ(runs.load(), 1);
  utility.FreeImage(rgb24);
  utility.FreeImage(overlay);
  utility.FreeImage(picture);
}

// Small frames take one band, so their builds start no thread; the count never falls as
// frames grow and never passes min(logical processors, kMaxBands), which 8K reaches.
TEST(OverlayBandCount, OneBandForSmallFramesAndNoMoreThanTheProcessors) {
  EXPECT_EQ(OverlayBandCount(0), 1);
  EXPECT_EQ(OverlayBandCount(size_t{320} * 240), 1);
  const int most = std::min(LogicalProcessorCount(), kMaxBands);
  int previous = 1;
  for (size_t pixels = 1; pixels <= size_t{15360} * 8640; pixels = pixels * 5 / 4 + 1) {
    const int bands = OverlayBandCount(pixels);
    EXPECT_GE(bands, previous) << pixels << " pixels";
    EXPECT_LE(bands, most) << pixels << " pixels";
    previous = bands;
  }
  EXPECT_EQ(OverlayBandCount(size_t{7680} * 4320), most);
}

// Every row in exactly one band, bands in order with first rows on the multiple, no more
// bands than asked for (nor than kMaxBands), each band run once.
TEST(RunRowBands, EachRowOnceInBandsOnTheMultiple) {
  for (long rows : {0L, 1L, 2L, 3L, 5L, 7L, 8L, 9L, 16L, 31L, 32L, 33L, 40L, 67L}) {
    for (int bands = 1; bands <= kMaxBands + 2; ++bands) {
      for (long multiple : {1L, 2L, 32L}) {
        std::vector<int> owner(static_cast<size_t>(rows), -1);
        std::vector<int> runs(kMaxBands, 0);
        RunRowBands(rows, bands, multiple, [&](int band, long first, long count) {
          ++runs[band];
          for (long r = first; r < first + count; ++r) owner[r] = band;
        });
        SCOPED_TRACE(testing::Message() << rows << " rows, " << bands << " bands, multiple "
                                        << multiple);
        const int used = RowBandCount(rows, bands, multiple);
        EXPECT_LE(used, std::min(bands, kMaxBands));
        for (int b = 0; b < kMaxBands; ++b) EXPECT_EQ(runs[b], b < used ? 1 : 0) << "band " << b;
        for (long r = 0; r < rows; ++r) {
          ASSERT_GE(owner[r], 0) << "row " << r;
          if (r > 0 && owner[r] != owner[r - 1]) {
            EXPECT_EQ(owner[r], owner[r - 1] + 1);
            EXPECT_EQ(r % multiple, 0) << "row " << r;
          }
        }
      }
    }
  }
}

// The job beside the bands runs once, whatever the rows (none included), and every row
// still runs once, in bands on the multiple: the bands get the same rows as without it.
// With one band it runs on the caller's thread: a small overlay's build takes no thread.
TEST(RunRowBandsBeside, TheJobBesideRunsOnceAndTheBandsAsWithoutIt) {
  for (long rows : {0L, 1L, 7L, 32L, 67L}) {
    for (int bands = 1; bands <= kMaxBands; ++bands) {
      SCOPED_TRACE(testing::Message() << rows << " rows, " << bands << " bands");
      std::vector<std::pair<long, long>> alone(kMaxBands, {-1, -1}), beside(kMaxBands, {-1, -1});
      RunRowBands(rows, bands, 2, [&](int band, long first, long count) {
        alone[band] = {first, count};
      });
      std::atomic<int> besideRuns{0};
      std::thread::id besideThread;
      RunRowBandsBeside(
          rows, bands, 2, [&](int band, long first, long count) { beside[band] = {first, count}; },
          [&] {
            ++besideRuns;
            besideThread = std::this_thread::get_id();
          });
      EXPECT_EQ(besideRuns.load(), 1);
      if (RowBandCount(rows, bands, 2) <= 1) EXPECT_EQ(besideThread, std::this_thread::get_id());
      EXPECT_EQ(beside, alone);
    }
  }
}

}  // namespace
