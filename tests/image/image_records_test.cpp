/*
 * Checks the life of image records: how they are created, zeroed, recycled after a release,
 * wrapped around a caller's bitmap, and refused for bad arguments. The tests take records from the
 * fixture's utility, compare header, stride and pixel pointer with what GDI reports for the
 * handle, then hand them back through the release call that matches their origin. FreeImage can
 * leave a section behind for a later create call of the same geometry, so the order of create,
 * fill and free decides what the recycling tests see. The last test covers DibFitsBitmap, which
 * takes a bare bitmap handle and needs no record.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "image/image_utility.h"

namespace {

// Looks at n raw bytes, so row padding is checked along with the pixels.
bool AllZero(const BYTE* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// Input geometry and the values expected from it. A row is rounded up to 4 bytes and sizeImage is
// stride times the height without its sign: 5 pixels at 24 bits take 15 bytes, so stride 16, and 4
// rows give 64. A negative height means rows stored from the top.
struct OwningCase {
  LONG width, height;
  WORD bits;
  LONG stride;
  DWORD sizeImage;
};

// GoogleTest builds a new fixture for each test, so no two tests share a utility object.
class ImageRecords : public ::testing::Test {
 protected:
  CImageUtility utility;
};

TEST_F(ImageRecords, CreateImageFillsHeaderByRowRule) {
  const OwningCase cases[] = {
      {5, 4, 24, 16, 64}, {3, -2, 32, 12, 24}, {1, 1, 24, 4, 4},
      {4, 3, 24, 12, 36}, {7, 2, 32, 28, 56},  {2, -5, 24, 8, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.bits);
    ImageRecord* image = utility.CreateImage(c.width, c.height, c.bits);
    ASSERT_NE(image, nullptr);
    const BITMAPINFOHEADER& h = image->info.bmiHeader;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, c.width);
    EXPECT_EQ(h.biHeight, c.height);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, c.bits);
    EXPECT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(h.biSizeImage, c.sizeImage);
    EXPECT_EQ(h.biXPelsPerMeter, 100);
    EXPECT_EQ(h.biYPelsPerMeter, 100);
    EXPECT_EQ(h.biClrUsed, 0u);
    EXPECT_EQ(h.biClrImportant, 0u);
    EXPECT_EQ(image->stride, c.stride);
    ASSERT_NE(image->bits, nullptr);
    EXPECT_TRUE(AllZero(image->bits, c.sizeImage));

    // The handle is a real section that GDI describes with the record's layout.
    BITMAP bm = {};
    ASSERT_EQ(GetObject(utility.GetImageBitmap(image), sizeof(bm), &bm),
              static_cast<int>(sizeof(bm)));
    EXPECT_EQ(bm.bmWidth, c.width);
    // Only the magnitude is compared, because the sign of the height is checked on the record's
    // own header above.
    EXPECT_EQ(bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight, c.height < 0 ? -c.height : c.height);
    EXPECT_EQ(bm.bmWidthBytes, c.stride);
    EXPECT_EQ(bm.bmBitsPixel, c.bits);
    EXPECT_EQ(bm.bmBits, image->bits);
    EXPECT_EQ(utility.FreeImage(image), S_OK);
  }
}

TEST_F(ImageRecords, ARecordMadeAgainAfterARelease) {
  // The released section may come back for the same geometry: zeroed again, and its
  // header that of the new record; another geometry (here only the row order) never
  // gets it.
  ImageRecord* first = utility.CreateImage(4, -3, 32);
  ASSERT_NE(first, nullptr);
  // Dirties all 48 bytes (4 pixels * 4 bytes * 3 rows), so a section that came back without being
  // cleared would fail the zero check below.
  std::memset(first->bits, 0x5A, 48);
  utility.FreeImage(first);
  // Height -3 comes first, matching the record just released; height 3 then follows the release of
  // a -3 record and so asks for the other row order.
  for (LONG height : {-3, 3}) {
    SCOPED_TRACE(height);
    ImageRecord* again = utility.CreateImage(4, height, 32);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->info.bmiHeader.biHeight, height);
    BITMAP bm = {};
    ASSERT_EQ(GetObject(utility.GetImageBitmap(again), sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
    EXPECT_EQ(bm.bmBits, again->bits);
    EXPECT_EQ(bm.bmWidth, 4);
    EXPECT_TRUE(AllZero(again->bits, 48));
    std::memset(again->bits, 0x5A, 48);
    utility.FreeImage(again);
  }
}

TEST_F(ImageRecords, ARecordToOverwriteIsCreateImagesWithoutTheClear) {
  // The header, stride and section of CreateImage's record; a released section of the
  // same geometry comes back with its bytes as they were (no whole-image clear to pay).
  ImageRecord* made = utility.CreateImage(5, 3, 32);
  // The first record is still held here, so this one needs a section of its own.
  ImageRecord* over = utility.CreateImageToOverwrite(5, 3, 32);
  ASSERT_TRUE(made && over);
  EXPECT_EQ(std::memcmp(&over->info, &made->info, sizeof(BITMAPINFO)), 0);
  EXPECT_EQ(over->stride, made->stride);
  BITMAP bm = {};
  ASSERT_EQ(GetObject(utility.GetImageBitmap(over), sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
  EXPECT_EQ(bm.bmBits, over->bits);
  std::memset(over->bits, 0x5A, 60);
  // The address is saved before the release because the record must not be read afterwards.
  BYTE* const section = over->bits;
  utility.FreeImage(over);
  ImageRecord* again = utility.CreateImageToOverwrite(5, 3, 32);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->bits, section);
  EXPECT_EQ(again->bits[0], 0x5A);
  EXPECT_EQ(again->bits[59], 0x5A);
  EXPECT_EQ(utility.CreateImageToOverwrite(4, 4, 16), nullptr);
  utility.FreeImage(again);
  utility.FreeImage(made);
}

TEST_F(ImageRecords, AKeptRecordOfAnotherGeometryIsHandedOutForTheCallerToRelease) {
  ImageRecord* first = utility.CreateImage(6, 2, 32);
  ASSERT_NE(first, nullptr);
  BYTE* const firstBits = first->bits;
  utility.FreeImage(first);
  ImageRecord* displaced = reinterpret_cast<ImageRecord*>(1);
  // The kept record is 6 x 2 and the request 3 x 2, so it cannot serve and comes back through the
  // last argument.
  ImageRecord* other = utility.CreateImageToOverwrite(3, 2, 32, &displaced);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(displaced, nullptr) << "the kept 6 x 2 record";
  EXPECT_EQ(displaced->bits, firstBits);
  EXPECT_EQ(displaced->info.bmiHeader.biWidth, 6);
  EXPECT_NE(other->bits, firstBits);
  // The displaced record now belongs to the caller. It goes through ReleaseImage, while records
  // meant to be kept for reuse go through FreeImage.
  utility.ReleaseImage(displaced);
  // Of the same geometry the kept record is the new one, and nothing is handed out.
  utility.FreeImage(other);
  ImageRecord* same = utility.CreateImageToOverwrite(3, 2, 32, &displaced);
  ASSERT_NE(same, nullptr);
  // The variable still held the old pointer before the call, so null proves that the argument is
  // written even when nothing is displaced.
  EXPECT_EQ(displaced, nullptr);
  utility.FreeImage(same);
}

TEST_F(ImageRecords, RecordsMadeAndReleasedOnTwoThreads) {
  // The host's thread releases an old picture and overlay while the streaming thread
  // makes the next overlay: the kept section goes to one of them only.
  auto churn = [this] {
    for (int i = 0; i < 300; ++i) {
      ImageRecord* image = utility.CreateImage(8, -8, 32);
      ASSERT_NE(image, nullptr);
      // 256 bytes are 8 pixels * 4 bytes * 8 rows. If both threads held the same section, the 0xFF
      // written by one could show up in this check of the other.
      ASSERT_TRUE(AllZero(image->bits, 256));
      std::memset(image->bits, 0xFF, 256);
      utility.FreeImage(image);
    }
  };
  std::thread other(churn);
  // A failed ASSERT inside the lambda returns only from the lambda, so the join below is still
  // reached; destroying a joinable thread would end the program.
  churn();
  other.join();
}

// A negative height is valid and means top-down rows, but a negative width or a zero height gives
// null.
TEST_F(ImageRecords, CreateImageRefusesOtherDepthsAndSizesGdiRefuses) {
  EXPECT_EQ(utility.CreateImage(4, 4, 16), nullptr);
  EXPECT_EQ(utility.CreateImage(4, 4, 8), nullptr);
  EXPECT_EQ(utility.CreateImage(4, 0, 32), nullptr);
  EXPECT_EQ(utility.CreateImage(-4, 4, 32), nullptr);
}

TEST_F(ImageRecords, GetImageInfoCopiesHeaderWithSign) {
  ImageRecord* image = utility.CreateImage(3, -2, 32);
  ASSERT_NE(image, nullptr);
  BITMAPINFO info;
  // Filled with a non-zero pattern, so the zero colour entry checked below must have been written
  // by the call.
  std::memset(&info, 0xCD, sizeof(info));
  ASSERT_EQ(utility.GetImageInfo(image, &info), S_OK);
  EXPECT_EQ(info.bmiHeader.biHeight, -2);
  EXPECT_EQ(info.bmiHeader.biSizeImage, 24u);
  EXPECT_EQ(info.bmiColors[0].rgbBlue, 0);
  EXPECT_EQ(info.bmiColors[0].rgbReserved, 0);
  EXPECT_EQ(utility.GetImageInfo(nullptr, &info), E_INVALIDARG);
  EXPECT_EQ(utility.GetImageInfo(image, nullptr), E_INVALIDARG);
  utility.FreeImage(image);
}

TEST_F(ImageRecords, MissingRecordArguments) {
  EXPECT_EQ(utility.FreeImage(nullptr), E_INVALIDARG);
  EXPECT_EQ(utility.FreeImageFromDib(nullptr), E_INVALIDARG);
  EXPECT_EQ(utility.GetImageBitmap(nullptr), nullptr);
}

TEST_F(ImageRecords, WrappingRecordKeepsCallersHeaderAndMemory) {
  ImageRecord* owner = utility.CreateImage(7, -3, 32);  // supplies a genuine handle
  ASSERT_NE(owner, nullptr);
  // 84 bytes cover both cases: 28 bytes a row at 32 bits, and 21 rounded up to 24 at 24 bits, for
  // 3 rows.
  std::vector<BYTE> pixels(7 * 4 * 3, 0x5A);

  struct Case {
    WORD bits;
    LONG stride;
  } cases[] = {{32, 28}, {24, 24}};
  for (const auto& c : cases) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = 7;
    info.bmiHeader.biHeight = -3;
    info.bmiHeader.biBitCount = c.bits;
    info.bmiHeader.biSizeImage = 1234;  // copied, never recomputed
    info.bmiColors[0].rgbGreen = 9;
    // The entry after the header is read only where masks follow it.
    for (DWORD compression : {DWORD{BI_RGB}, DWORD{BI_BITFIELDS}}) {
      info.bmiHeader.biCompression = compression;
      ImageRecord* wrap = utility.CreateImageFromDib(owner->bitmap, pixels.data(), &info);
      ASSERT_NE(wrap, nullptr);
      EXPECT_EQ(wrap->stride, c.stride);
      EXPECT_EQ(wrap->bits, pixels.data());
      EXPECT_EQ(wrap->bitmap, owner->bitmap);
      EXPECT_EQ(std::memcmp(&wrap->info.bmiHeader, &info.bmiHeader, sizeof(info.bmiHeader)), 0);
      EXPECT_EQ(wrap->info.bmiColors[0].rgbGreen, compression == BI_BITFIELDS ? 9 : 0);
      // Releases the wrapping record only. The same handle and pixels are wrapped four times in
      // these loops and must stay valid until the owner is freed.
      EXPECT_EQ(utility.FreeImageFromDib(wrap), S_OK);
    }
  }
  // The caller's handle and pixels survive the wrapping record.
  BITMAP bm = {};
  EXPECT_EQ(GetObject(owner->bitmap, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
  EXPECT_EQ(pixels[0], 0x5A);
  EXPECT_EQ(pixels.back(), 0x5A);
  utility.FreeImage(owner);
}

TEST_F(ImageRecords, CreateImageFromDibRefusesMissingArgumentsAndLowDepth) {
  ImageRecord* owner = utility.CreateImage(2, 2, 32);
  ASSERT_NE(owner, nullptr);
  BYTE pixels[16] = {};
  BITMAPINFO info = {};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = 2;
  info.bmiHeader.biHeight = 2;
  info.bmiHeader.biBitCount = 32;
  EXPECT_EQ(utility.CreateImageFromDib(nullptr, pixels, &info), nullptr);
  EXPECT_EQ(utility.CreateImageFromDib(owner->bitmap, nullptr, &info), nullptr);
  EXPECT_EQ(utility.CreateImageFromDib(owner->bitmap, pixels, nullptr), nullptr);
  // Changed last, so that each null argument above is the only thing wrong with its call.
  info.bmiHeader.biBitCount = 16;
  EXPECT_EQ(utility.CreateImageFromDib(owner->bitmap, pixels, &info), nullptr);
  utility.FreeImage(owner);
}

TEST_F(ImageRecords, DibFitsBitmapRefusesAHeaderLargerThanTheBitmap) {
  ImageRecord* owner = utility.CreateImage(16, 16, 32);  // 1024 bytes
  ASSERT_NE(owner, nullptr);
  const struct {
    const char* name;
    LONG width, height;
    WORD bits;
    LONG offsetRows;  // pixels given this many rows into the section
    bool fits;
  } cases[] = {
      {"same size", 16, 16, 32, 0, true},
      {"top-down same size", 16, -16, 32, 0, true},
      {"smaller", 4, 4, 32, 0, true},
      {"24 bits over 32", 16, 16, 24, 0, true},
      {"wider", 17, 16, 32, 0, false},
      {"taller", 16, 17, 32, 0, false},
      {"far larger", 256, 256, 32, 0, false},
      {"48 bits over 32", 16, 16, 48, 0, false},
      {"64 bits over 32", 16, 16, 64, 0, false},
      {"rest of the section", 16, 12, 32, 4, true},
      {"beyond the rest", 16, 13, 32, 4, false},
  };
  for (const auto& c : cases) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = c.width;
    info.bmiHeader.biHeight = c.height;
    info.bmiHeader.biBitCount = c.bits;
    // A row of the owner is 16 * 4 = 64 bytes. Starting at row 4, 12 rows end at 256 + 768 = 1024
    // and just fit, while 13 rows end at 1088. Likewise 17 pixels a row need 68 * 16 = 1088 bytes
    // from the start.
    BYTE* pixels = owner->bits + c.offsetRows * 64;
    EXPECT_EQ(c.fits, DibFitsBitmap(owner->bitmap, pixels, info.bmiHeader)) << c.name;
  }
  // Set in field order: size, width, height, planes, bit count. At 2 x 2 it would fit the owner,
  // so the refusal comes from the null handle.
  BITMAPINFOHEADER small = {40, 2, 2, 1, 32};
  EXPECT_FALSE(DibFitsBitmap(nullptr, owner->bits, small)) << "no handle";
  utility.FreeImage(owner);
}

}  // namespace
