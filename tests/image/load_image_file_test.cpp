#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "image/image_utility.h"

namespace {

using WideString = std::basic_string<WCHAR>;

WideString DataPath(const char* name) {
  WideString path;
  for (const char* p = KV_TEST_DATA; *p; ++p) path += static_cast<WCHAR>(*p);
  for (const char* p = name; *p; ++p) path += static_cast<WCHAR>(*p);
  return path;
}

struct Rgba {
  int r, g, b, a;
};

// Picture pixel (col, line counted from the top) of a bottom-up 32-bit record.
Rgba PixelAt(const ImageRecord* image, LONG col, LONG line) {
  const LONG height = image->info.bmiHeader.biHeight;
  const BYTE* p = image->bits + static_cast<size_t>(height - 1 - line) * image->stride + col * 4;
  return {p[2], p[1], p[0], p[3]};
}

// How far a decoded colour may stray from the file's, for a lossless file. Wine's GDI+
// keeps straight alpha exact. libgdiplus converts through premultiplied colours: a colour
// c at alpha a is stored as about c*a/255 and read back multiplied by 255/a, so one step of
// rounding in between moves it by up to 255/a + 1. Below alpha 64 that bound says nothing,
// and at alpha 0 no platform keeps a colour: those colours are not compared.
int ColourTolerance(int alpha) {
  if (alpha == 0) return -1;
#ifdef _WIN32
  return 0;
#else
  if (alpha == 255) return 0;
  if (alpha < 64) return -1;
  return 255 / alpha + 1;
#endif
}

struct FileCase {
  const char* file;
  LONG width, height;
  std::vector<Rgba> topDown;  // the file's pixels, rows from the top
  int lossyTolerance;         // JPEG: colours only approximately; 0 for lossless files
};

class LoadImageFile : public ::testing::Test {
 protected:
  CImageUtility utility;
};

TEST_F(LoadImageFile, DecodesEachFormatTo32BitBottomUpStraightAlpha) {
  const FileCase cases[] = {
      // Straight alpha across the values where alpha handling goes wrong.
      {"alpha.png", 4, 2,
       {{200, 100, 50, 255}, {10, 20, 30, 0}, {240, 120, 60, 1}, {90, 180, 30, 2},
        {60, 120, 240, 128}, {255, 0, 128, 254}, {0, 255, 0, 64}, {17, 34, 51, 200}},
       0},
      {"rgb24.png", 3, 2,
       {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
        {10, 20, 30, 255}, {128, 64, 32, 255}, {250, 251, 252, 255}},
       0},
      {"grey.png", 2, 2, {{0, 0, 0, 255}, {77, 77, 77, 255}, {200, 200, 200, 255},
                          {255, 255, 255, 255}}, 0},
      // Palette with a transparent entry in the top right corner.
      {"palette.gif", 3, 2,
       {{255, 0, 0, 255}, {0, 0, 255, 255}, {0, 0, 0, 0},
        {0, 255, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}},
       0},
      // A 3-pixel 24-bit BMP has padded rows in the file.
      {"rgb24.bmp", 3, 2,
       {{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255},
        {250, 128, 0, 255}, {0, 128, 250, 255}, {33, 66, 99, 255}},
       0},
      {"opaque.jpg", 8, 8, std::vector<Rgba>(64, Rgba{200, 100, 50, 255}), 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ImageRecord* image = utility.LoadImageFile(DataPath(c.file).c_str());
    ASSERT_NE(image, nullptr);
    const BITMAPINFOHEADER& h = image->info.bmiHeader;
    EXPECT_EQ(h.biWidth, c.width);
    EXPECT_EQ(h.biHeight, c.height);
    EXPECT_EQ(h.biBitCount, 32);
    EXPECT_EQ(image->stride, c.width * 4);
    ASSERT_NE(image->bits, nullptr);
    for (LONG line = 0; line < c.height; ++line) {
      for (LONG col = 0; col < c.width; ++col) {
        SCOPED_TRACE(testing::Message() << "pixel " << col << "," << line << " from the top");
        const Rgba want = c.topDown[static_cast<size_t>(line * c.width + col)];
        const Rgba got = PixelAt(image, col, line);
        EXPECT_EQ(got.a, want.a);
        const int tolerance = c.lossyTolerance ? c.lossyTolerance : ColourTolerance(want.a);
        if (tolerance < 0) continue;
        EXPECT_LE(std::abs(got.r - want.r), tolerance) << "red " << got.r;
        EXPECT_LE(std::abs(got.g - want.g), tolerance) << "green " << got.g;
        EXPECT_LE(std::abs(got.b - want.b), tolerance) << "blue " << got.b;
      }
    }
    EXPECT_EQ(utility.FreeImage(image), S_OK);
  }
}

TEST_F(LoadImageFile, TwentyFourBitThreeByTwoBecomes32BitRecordWithBottomRowFirst) {
  ImageRecord* image = utility.LoadImageFile(DataPath("rgb24.png").c_str());
  ASSERT_NE(image, nullptr);
  const BITMAPINFOHEADER& h = image->info.bmiHeader;
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 3);
  EXPECT_EQ(h.biHeight, 2);
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biBitCount, 32);
  EXPECT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
  EXPECT_EQ(h.biSizeImage, 24u);
  EXPECT_EQ(h.biClrUsed, 0u);
  EXPECT_EQ(h.biClrImportant, 0u);
  const RGBQUAD& q = image->info.bmiColors[0];
  EXPECT_EQ(q.rgbBlue | q.rgbGreen | q.rgbRed | q.rgbReserved, 0);
  EXPECT_EQ(image->stride, 12);

  // Memory row 0 is the picture's bottom row: 10,20,30 / 128,64,32 / 250,251,252 (RGB),
  // stored B, G, R, A.
  const BYTE bottomRow[12] = {30, 20, 10, 255, 32, 64, 128, 255, 252, 251, 250, 255};
  const BYTE topRow[12] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255};
  EXPECT_EQ(std::vector<BYTE>(image->bits, image->bits + 12),
            std::vector<BYTE>(bottomRow, bottomRow + 12));
  EXPECT_EQ(std::vector<BYTE>(image->bits + 12, image->bits + 24),
            std::vector<BYTE>(topRow, topRow + 12));

  // The record's handle is the section that holds those pixels.
  BITMAP bm = {};
  ASSERT_EQ(GetObject(utility.GetImageBitmap(image), sizeof(bm), &bm),
            static_cast<int>(sizeof(bm)));
  EXPECT_EQ(bm.bmWidth, 3);
  EXPECT_EQ(bm.bmHeight, 2);
  EXPECT_EQ(bm.bmWidthBytes, 12);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  EXPECT_EQ(bm.bmBits, image->bits);
  EXPECT_EQ(utility.FreeImage(image), S_OK);
}

TEST_F(LoadImageFile, ResolutionIsKeptAsWholeDotsPerInch) {
  // The PNG says 5020 and 10020 pixels per metre: 5020 * 0.0254 = 127.508 and
  // 10020 * 0.0254 = 254.508 dots per inch. Truncated: 127 and 254; rounding would give
  // 128 and 255, a conversion back to metres about 5000 and 10000.
  ImageRecord* image = utility.LoadImageFile(DataPath("rgb24.png").c_str());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->info.bmiHeader.biXPelsPerMeter, 127);
  EXPECT_EQ(image->info.bmiHeader.biYPelsPerMeter, 254);
  EXPECT_EQ(utility.FreeImage(image), S_OK);
}

TEST_F(LoadImageFile, RefusesWhatIsNoPicture) {
  const struct {
    const char* what;
    WideString path;
  } cases[] = {
      {"missing file", DataPath("no_such_file.png")},
      {"missing folder", DataPath("no_such_folder/alpha.png")},
      {"directory", DataPath("")},
      {"directory without separator", DataPath("..")},
      {"text file named .png", DataPath("not_a_picture.png")},
      {"empty file", DataPath("empty.png")},
  };
#ifndef _WIN32
  const long sectionsBefore = PosixLiveGdiObjects();
#endif
  EXPECT_EQ(utility.LoadImageFile(nullptr), nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(utility.LoadImageFile(c.path.c_str()), nullptr);
  }
#ifndef _WIN32
  // A refused file leaves no section behind (LeakSanitizer watches the heap).
  EXPECT_EQ(PosixLiveGdiObjects(), sectionsBefore);
#endif
}

TEST_F(LoadImageFile, LoadingTwiceGivesTwoIndependentRecords) {
  const WideString path = DataPath("alpha.png");
  ImageRecord* first = utility.LoadImageFile(path.c_str());
  ImageRecord* second = utility.LoadImageFile(path.c_str());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_NE(first->bitmap, second->bitmap);
  EXPECT_NE(first->bits, second->bits);
  ASSERT_EQ(first->info.bmiHeader.biSizeImage, second->info.bmiHeader.biSizeImage);
  const size_t size = first->info.bmiHeader.biSizeImage;
  EXPECT_EQ(std::vector<BYTE>(first->bits, first->bits + size),
            std::vector<BYTE>(second->bits, second->bits + size));

  // Changing or freeing one leaves the other as it was: the top-left pixel 200,100,50,255.
  first->bits[(2 - 1) * first->stride] = 0;
  EXPECT_EQ(utility.FreeImage(first), S_OK);
  const Rgba kept = PixelAt(second, 0, 0);
  EXPECT_EQ(kept.b, 50);
  EXPECT_EQ(kept.a, 255);
  EXPECT_EQ(utility.FreeImage(second), S_OK);
}

}  // namespace
