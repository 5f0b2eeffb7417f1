#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "blend/overlay_planes.h"
#include "blend/yuv420_overlay.h"
#include "blend/yuy2_overlay.h"
#include "image/image_utility.h"
#include "scale/stretch_image.h"
#include "support/cpu_levels.h"
#include "support/row_check.h"
#include "support/whole_image_planes.h"

namespace {

// The planes the whole-image path makes: the picture scaled into a frame-sized top-down
// overlay, then converted, at the C level.
struct WholePath {
  std::vector<BYTE> packed, alpha, yuv420;
};

WholePath BuildFromTheWholeOverlay(CImageUtility& utility, ImageRecord* picture, LONG fw,
                                   LONG fh) {
  WholePath out;
  LimitCpuLevel(CPU_LEVEL_C);
  ImageRecord* overlay = utility.CreateImage(fw, -fh, 32);
  EXPECT_NE(overlay, nullptr);
  if (!overlay) return out;
  const LONG pw = picture->info.bmiHeader.biWidth;
  const LONG ph = picture->info.bmiHeader.biHeight < 0 ? -picture->info.bmiHeader.biHeight
                                                        : picture->info.bmiHeader.biHeight;
  EXPECT_EQ(StretchImage(&utility, overlay, 0, 0, fw, fh, picture, 0, 0, pw, ph,
                         STRETCH_BILINEAR, 0),
            S_OK);
  BYTE *packed = nullptr, *alpha = nullptr, *planes = nullptr;
  EXPECT_EQ(BuildYuy2Planes(&utility, overlay, &packed, &alpha), S_OK);
  EXPECT_EQ(BuildYuv420Planes(overlay->bits, overlay->stride, fw, fh, packed, &planes), S_OK);
  size_t packedBytes = 0, alphaBytes = 0, planeBytes = 0;
  Yuy2PlaneBytes(fw, fh, &packedBytes, &alphaBytes);
  Yuv420PlaneBytes(fw, fh, &planeBytes);
  if (packed && alpha && planes) {
    out.packed.assign(packed, packed + packedBytes);
    out.alpha.assign(alpha, alpha + alphaBytes);
    out.yuv420.assign(planes, planes + planeBytes);
  }
  delete[] packed;
  delete[] alpha;
  delete[] planes;
  utility.FreeImage(overlay);
  LimitCpuLevel(CPU_LEVEL_HIGHEST);
  return out;
}

// The banded build gives the planes of the whole overlay, byte for byte, for both families
// and every level: bands cut at every kOverlayBandRows rows (heights above, below and at a
// multiple, odd and even), one-row and one-column pictures and frames, equal sizes (the
// copy), enlarging and reducing each way, pictures of both orientations. One set of planes
// goes through all cases, so a plane kept from another size or family would show.
TEST(BuildOverlayPlanes, BandsGiveThePlanesOfTheWholeOverlay) {
  struct Case {
    LONG pw, ph, fw, fh;
  } cases[] = {
      {1, 1, 5, 3},       // one picture pixel
      {3, 1, 1, 67},      // one picture row into one frame column, 67 = 2 bands + 3 rows
      {1, 9, 67, 1},      // one picture column into one frame row
      {40, 20, 97, 65},   // enlarging both ways, odd sizes
      {130, 100, 64, 33}, // reducing both ways, one row past a band
      {50, 64, 51, 64},   // only the widths differ, two whole bands
      {24, 70, 24, 70},   // equal sizes copy
      {17, 5, 9, 96},     // narrower and taller, three whole bands
      {90, 7, 120, 31},   // wider, one band short of a row
  };
  CImageUtility utility;
  std::mt19937 random(20261223);
  OverlayPlanes planes;
  for (const Case& c : cases) {
    for (LONG sign : {1, -1}) {
      ImageRecord* picture = utility.CreateImage(c.pw, sign * c.ph, 32);
      ASSERT_NE(picture, nullptr);
      for (size_t i = 0; i < 4 * static_cast<size_t>(c.pw) * c.ph; ++i)
        picture->bits[i] = EdgeLeaningByte(random);
      const WholePath whole = BuildFromTheWholeOverlay(utility, picture, c.fw, c.fh);
      ASSERT_FALSE(whole.packed.empty());
      ForEachCpuLevel([&](CpuLevel level) {
        for (bool yuv420 : {false, true}) {
          SCOPED_TRACE(testing::Message() << c.pw << "x" << sign * c.ph << " to " << c.fw << "x"
                                          << c.fh << (yuv420 ? ", 4:2:0" : ", YUY2")
                                          << ", level " << CpuLevelName(level));
          ASSERT_EQ(BuildOverlayPlanes(picture, c.fw, c.fh, yuv420, &planes), S_OK);
          ASSERT_EQ(planes.width, c.fw);
          ASSERT_EQ(planes.height, c.fh);
          ASSERT_NE(planes.alpha, nullptr);
          EXPECT_EQ(std::vector<BYTE>(planes.alpha, planes.alpha + whole.alpha.size()),
                    whole.alpha);
          if (yuv420) {
            EXPECT_EQ(planes.packed, nullptr) << "4:2:0 frames read no packed overlay";
            ASSERT_NE(planes.yuv420, nullptr);
            EXPECT_EQ(std::vector<BYTE>(planes.yuv420, planes.yuv420 + whole.yuv420.size()),
                      whole.yuv420);
          } else {
            EXPECT_EQ(planes.yuv420, nullptr) << "YUY2 frames read no 4:2:0 planes";
            ASSERT_NE(planes.packed, nullptr);
            EXPECT_EQ(std::vector<BYTE>(planes.packed, planes.packed + whole.packed.size()),
                      whole.packed);
          }
        }
      });
      utility.FreeImage(picture);
    }
  }
  ReleaseOverlayPlanes(&planes);
  EXPECT_EQ(planes.alpha, nullptr);
  EXPECT_EQ(planes.width, 0);
}

TEST(BuildOverlayPlanes, PlanesOfTheSameSizeAreWrittenOverAndOthersReleased) {
  CImageUtility utility;
  ImageRecord* picture = utility.CreateImage(4, 4, 32);
  ASSERT_NE(picture, nullptr);
  std::fill(picture->bits, picture->bits + 64, BYTE{255});
  OverlayPlanes planes;
  ASSERT_EQ(BuildOverlayPlanes(picture, 6, 4, false, &planes), S_OK);
  const BYTE* packed = planes.packed;
  const BYTE* alpha = planes.alpha;
  // Opaque white: Y 234 at alpha 255, U and V 128 (the conversion's worked value).
  EXPECT_EQ(planes.packed[0], 234);
  EXPECT_EQ(planes.packed[1], 128);
  EXPECT_EQ(planes.alpha[23], 255);
  // A clear picture at the same size: the same buffers, written over.
  std::fill(picture->bits, picture->bits + 64, BYTE{0});
  ASSERT_EQ(BuildOverlayPlanes(picture, 6, 4, false, &planes), S_OK);
  EXPECT_EQ(planes.packed, packed);
  EXPECT_EQ(planes.alpha, alpha);
  EXPECT_EQ(planes.alpha[0], 0);
  // The picture cannot be scaled: S_FALSE, the planes stay for the next build.
  picture->info.bmiHeader.biBitCount = 24;
  EXPECT_EQ(BuildOverlayPlanes(picture, 6, 4, false, &planes), S_FALSE);
  EXPECT_EQ(planes.alpha, alpha);
  picture->info.bmiHeader.biBitCount = 32;
  // A size whose planes cannot exist: every plane goes.
  EXPECT_EQ(BuildOverlayPlanes(picture, 0, 4, false, &planes), E_OUTOFMEMORY);
  EXPECT_EQ(planes.packed, nullptr);
  EXPECT_EQ(planes.alpha, nullptr);
  EXPECT_EQ(planes.width, 0);
  EXPECT_EQ(BuildOverlayPlanes(nullptr, 6, 4, false, &planes), E_POINTER);
  EXPECT_EQ(BuildOverlayPlanes(picture, 6, 4, false, nullptr), E_POINTER);
  utility.FreeImage(picture);
}

}  // namespace

// Bands side by side give the planes of one band, byte for byte, at every band count:
// both families, heights above, at and below the band count (a band then has no rows),
// odd and even, bands shorter and longer than a band buffer's rows.
TEST(BuildOverlayPlanes, EveryBandCountGivesTheOneBandPlanes) {
  struct Case {
    LONG pw, ph, fw, fh;
  } cases[] = {{5, 3, 6, 1}, {5, 3, 8, 3}, {20, 9, 14, 7}, {33, 40, 41, 67}, {64, 48, 96, 130}};
  CImageUtility utility;
  std::mt19937 random(808);
  for (const Case& c : cases) {
    ImageRecord* picture = utility.CreateImage(c.pw, c.ph, 32);
    ASSERT_NE(picture, nullptr);
    for (size_t i = 0; i < 4 * static_cast<size_t>(c.pw) * c.ph; ++i)
      picture->bits[i] = EdgeLeaningByte(random);
    for (bool yuv420 : {false, true}) {
      OverlayPlanes one, banded;
      ASSERT_EQ(BuildOverlayPlanes(picture, c.fw, c.fh, yuv420, &one, 1), S_OK);
      size_t packedBytes = 0, alphaBytes = 0, planeBytes = 0;
      Yuy2PlaneBytes(c.fw, c.fh, &packedBytes, &alphaBytes);
      Yuv420PlaneBytes(c.fw, c.fh, &planeBytes);
      for (int bands = 1; bands <= 8; ++bands) {
        SCOPED_TRACE(testing::Message() << c.fw << "x" << c.fh << (yuv420 ? ", 4:2:0" : ", YUY2")
                                        << ", " << bands << " bands");
        ReleaseOverlayPlanes(&banded);
        ASSERT_EQ(BuildOverlayPlanes(picture, c.fw, c.fh, yuv420, &banded, bands), S_OK);
        EXPECT_EQ(std::vector<BYTE>(banded.alpha, banded.alpha + alphaBytes),
                  std::vector<BYTE>(one.alpha, one.alpha + alphaBytes));
        if (yuv420)
          EXPECT_EQ(std::vector<BYTE>(banded.yuv420, banded.yuv420 + planeBytes),
                    std::vector<BYTE>(one.yuv420, one.yuv420 + planeBytes));
        else
          EXPECT_EQ(std::vector<BYTE>(banded.packed, banded.packed + packedBytes),
                    std::vector<BYTE>(one.packed, one.packed + packedBytes));
      }
      ReleaseOverlayPlanes(&one);
      ReleaseOverlayPlanes(&banded);
    }
    utility.FreeImage(picture);
  }
}
