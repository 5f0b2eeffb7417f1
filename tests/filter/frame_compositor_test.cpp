// The picture into frames through KVSubPic::Transform, on real pixels. Expected bytes
// follow the blend rule d + ((s - d) * e) >> 8 with e = (w + 1) & ~1, for RGB with w the
// pixel's alpha, for YUY2, UYVY and 4:2:0 luma too, for packed chroma the pair weight and
// for 4:2:0 chroma the block weight, worked out by hand below.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "filter_probe.h"
#include "video_geometry.h"
#include "yuv_frames.h"
#include "support/guarded_buffer.h"

// The YUY2 planes are made with new (std::nothrow) BYTE[]: a nothrow array allocation of
// exactly g_failArrayBytes bytes fails, so a test can have a plane's allocation fail.
static std::atomic<size_t> g_failArrayBytes{0};

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (size != 0 && size == g_failArrayBytes) return nullptr;
  return std::malloc(size ? size : 1);
}

namespace {

struct Bgra {
  BYTE b, g, r, a;
};

// One frame buffer ending at a guard page, as its header describes it.
class Frame {
 public:
  Frame(LONG width, LONG height, WORD bitCount, Bgra fill)
      : width(width), rows(height < 0 ? -height : height), bytes(bitCount / 8),
        stride((width * bytes + 3) & ~3), buffer(static_cast<size_t>(stride) * rows) {
    for (LONG r = 0; r < rows; ++r)
      for (LONG x = 0; x < width; ++x) std::memcpy(Pixel(r, x), &fill, bytes);
  }
  BYTE* Pixel(LONG memoryRow, LONG x) { return buffer.data() + memoryRow * stride + x * bytes; }
  Bgra At(LONG memoryRow, LONG x) {
    Bgra p = {0, 0, 0, 0};
    std::memcpy(&p, Pixel(memoryRow, x), bytes);
    return p;
  }
  long Size() const { return static_cast<long>(buffer.size()); }

  LONG width, rows, bytes, stride;
  GuardedBuffer buffer;
};

std::string Show(const Bgra& p) {
  return std::to_string(p.b) + "," + std::to_string(p.g) + "," + std::to_string(p.r) + "," +
         std::to_string(p.a);
}

#define EXPECT_PIXEL(expected, actual, what) \
  EXPECT_EQ(Show(expected), Show(actual)) << what

class Compositor : public ::testing::Test {
 protected:
  void SetUp() override { filter = FilterProbe::Create(); }
  void TearDown() override { filter->Destroy(); }

  void SetUniformPicture(LONG w, LONG h, Bgra colour) {
    HostBitmap picture(w, h, &colour.b);
    ASSERT_EQ(S_OK, filter->SetSubPicture(picture.handle, picture.bits, &picture.info));
  }
  // Connects the input with the type and sends one sample that carries nothing new.
  HRESULT Run(const VideoFormatFields& layout, Frame& frame) {
    VideoFormat type(layout);
    filter->ConnectInput(type.type);
    FakeSample sample(frame.buffer.data(), frame.Size());
    return filter->Transform(&sample);
  }

  FilterProbe* filter = nullptr;
};

TEST_F(Compositor, RgbFramesOfEveryLayoutTakeThePictureByItsAlpha) {
  // Picture 200, 100, 50 at alpha 128 (e = 128) over frame 100, 200, 37:
  // 100 + (100 * 128 >> 8) = 150; 200 + (-100 * 128 >> 8) = 150; 37 + (13 * 128 >> 8) = 43.
  const struct {
    const char* name;
    GUID subtype;
    WORD bits;
    LONG height;
  } layouts[] = {
      {"RGB24 bottom-up", MEDIASUBTYPE_RGB24, 24, 3},
      {"RGB24 top-down", MEDIASUBTYPE_RGB24, 24, -3},
      {"RGB32 bottom-up", MEDIASUBTYPE_RGB32, 32, 3},
      {"RGB32 top-down", MEDIASUBTYPE_RGB32, 32, -3},
      {"ARGB32 bottom-up", MEDIASUBTYPE_ARGB32, 32, 3},
      {"ARGB32 top-down", MEDIASUBTYPE_ARGB32, 32, -3},
  };
  SetUniformPicture(5, 3, {200, 100, 50, 128});
  for (const auto& layout : layouts) {
    Frame frame(5, layout.height, layout.bits, {100, 200, 37, 9});
    ASSERT_EQ(S_OK, Run(Rgb(layout.subtype, 5, layout.height, layout.bits), frame)) << layout.name;
    // 24-bit frames have no fourth byte; 32-bit frames end opaque.
    const Bgra expected = {150, 150, 43, static_cast<BYTE>(layout.bits == 32 ? 255 : 0)};
    for (LONG r = 0; r < 3; ++r)
      for (LONG x = 0; x < 5; ++x) EXPECT_PIXEL(expected, frame.At(r, x), layout.name);
  }
}

TEST_F(Compositor, AlphaExtremesOverRgb32) {
  const struct {
    BYTE alpha, frame, picture, expected;
  } cases[] = {
      {0, 77, 200, 77},     // e = 0 keeps the frame
      {1, 200, 100, 199},   // e = 2: (-100 * 2) >> 8 floors to -1
      {1, 0, 255, 1},       // e = 2: 510 >> 8
      {254, 0, 255, 253},   // e = 254: 64770 >> 8
      {255, 37, 180, 180},  // e = 256 gives the picture exactly
  };
  for (const auto& c : cases) {
    SetUniformPicture(2, 2, {c.picture, c.picture, c.picture, c.alpha});
    Frame frame(2, 2, 32, {c.frame, c.frame, c.frame, 0});
    ASSERT_EQ(S_OK, Run(Rgb(MEDIASUBTYPE_RGB32, 2, 2, 32), frame));
    EXPECT_PIXEL((Bgra{c.expected, c.expected, c.expected, 255}), frame.At(1, 1),
                 "alpha " << int(c.alpha));
  }
}

TEST_F(Compositor, PictureIsScaledUprightToTheFrame) {
  // A 2 x 2 picture, top line 250 and bottom line 10, opaque, into a 2 x 3 frame: the
  // vertical map 2 -> 3 has fractions 0, 170, 85, so the middle line is
  // 10 + (240 * 170 >> 8) = 169 and the picture reads 250, 169, 10 from the top.
  HostBitmap picture(2, 2, std::vector<BYTE>{10, 10, 10, 255}.data());
  for (LONG x = 0; x < 2; ++x) std::memset(picture.Pixel(1, x), 250, 3);  // memory row 1 = top
  ASSERT_EQ(S_OK, filter->SetSubPicture(picture.handle, picture.bits, &picture.info));

  for (LONG height : {3, -3}) {
    Frame frame(2, height, 32, {0, 0, 0, 0});
    ASSERT_EQ(S_OK, Run(Rgb(MEDIASUBTYPE_RGB32, 2, height, 32), frame));
    const BYTE fromTop[] = {250, 169, 10};
    for (LONG line = 0; line < 3; ++line) {
      const LONG memoryRow = height < 0 ? line : 2 - line;
      const BYTE v = fromTop[line];
      EXPECT_PIXEL((Bgra{v, v, v, 255}), frame.At(memoryRow, 1), "height " << height << " line " << line);
    }
  }
}

TEST_F(Compositor, EnlargedColumnsFollowTheBilinearMap) {
  // Columns 0 and 255 into three: the map 2 -> 3 gives 0, (255 * 170) >> 8 = 169, 255.
  HostBitmap picture(2, 1, std::vector<BYTE>{0, 0, 0, 255}.data());
  std::memset(picture.Pixel(0, 1), 255, 3);
  ASSERT_EQ(S_OK, filter->SetSubPicture(picture.handle, picture.bits, &picture.info));
  Frame frame(3, 1, 24, {9, 9, 9, 0});
  ASSERT_EQ(S_OK, Run(Rgb(MEDIASUBTYPE_RGB24, 3, 1, 24), frame));
  EXPECT_PIXEL((Bgra{0, 0, 0, 0}), frame.At(0, 0), "column 0");
  EXPECT_PIXEL((Bgra{169, 169, 169, 0}), frame.At(0, 1), "column 1");
  EXPECT_PIXEL((Bgra{255, 255, 255, 0}), frame.At(0, 2), "column 2");
}

TEST_F(Compositor, RegionsDecideWhereThePictureGoes) {
  // Picture 200 at alpha 128 over frame 0: once 100, twice 100 + (100 * 128 >> 8) = 150.
  const Bgra untouched = {0, 0, 0, 0};
  const Bgra once = {100, 100, 100, 255};
  const Bgra twice = {150, 150, 150, 255};
  struct Case {
    const char* name;
    std::vector<RECT> regions;
    Bgra atTopLeft, atOverlap, atBottomRight;
  };
  const Case cases[] = {
      {"no region", {}, untouched, untouched, untouched},
      {"two overlapping", {{0, 0, 3, 2}, {2, 1, 4, 4}}, once, twice, once},
      // The second reaches beyond the frame's right edge: not drawn at all.
      {"one outside", {{0, 0, 1, 1}, {2, 1, 5, 4}}, once, untouched, untouched},
  };
  for (const Case& c : cases) {
    SetUniformPicture(4, 4, {200, 200, 200, 128});
    std::vector<RECT> regions = c.regions;
    RECT unused = {};
    ASSERT_EQ(S_OK, filter->SetRegions(regions.empty() ? &unused : regions.data(),
                                       static_cast<int>(regions.size())));
    Frame frame(4, -4, 32, {0, 0, 0, 0});  // top-down: memory row = line
    ASSERT_EQ(S_OK, Run(Rgb(MEDIASUBTYPE_RGB32, 4, -4, 32), frame));
    EXPECT_PIXEL(c.atTopLeft, frame.At(0, 0), c.name);
    EXPECT_PIXEL(c.atOverlap, frame.At(1, 2), c.name);
    EXPECT_PIXEL(c.atBottomRight, frame.At(3, 3), c.name);
  }
}

TEST_F(Compositor, RefusedSamplesLeaveFrameAndGeometryAlone) {
  VideoFormat type(Rgb(MEDIASUBTYPE_RGB32, 4, 4, 32));
  VideoFormat other(Rgb(MEDIASUBTYPE_RGB32, 8, 8, 32));
  filter->ConnectInput(type.type);
  Frame frame(4, 4, 32, {1, 2, 3, 4});
  FakeSample sample(frame.buffer.data(), frame.Size());
  sample.SetNextType(other.type);

  // No picture: refused before the sample's type is read.
  EXPECT_EQ(E_UNEXPECTED, filter->Transform(&sample));
  EXPECT_EQ(4, filter->Frame().right);

  SetUniformPicture(4, 4, {255, 255, 255, 255});
  FakeSample empty(nullptr, 0);
  empty.SetNextType(other.type);
  EXPECT_EQ(E_INVALIDARG, filter->Transform(&empty));
  EXPECT_EQ(4, filter->Frame().right);
  // The picture's overlay, built when it came, is the connection's size still.
  ASSERT_NE(nullptr, filter->Overlay());
  EXPECT_EQ(4, filter->Overlay()->info.bmiHeader.biWidth);
  EXPECT_PIXEL((Bgra{1, 2, 3, 4}), frame.At(0, 0), "no picture, no buffer");
}

TEST_F(Compositor, OverlayIsCachedUntilTheFrameSizeChanges) {
  SetUniformPicture(8, 8, {255, 255, 255, 255});
  Frame small(4, 4, 32, {0, 0, 0, 0});
  ASSERT_EQ(S_OK, Run(Rgb(MEDIASUBTYPE_RGB32, 4, 4, 32), small));
  const ImageRecord* first = filter->Overlay();
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(4, filter->FrameRegions()[0].right);

  // Same size, other header (top-down): the overlay stays, the new header is used.
  VideoFormat topDown(Rgb(MEDIASUBTYPE_RGB32, 4, -4, 32));
  Frame again(4, -4, 32, {0, 0, 0, 0});
  FakeSample sample(again.buffer.data(), again.Size());
  sample.SetNextType(topDown.type);
  ASSERT_EQ(S_OK, filter->Transform(&sample));
  EXPECT_EQ(first, filter->Overlay());
  EXPECT_EQ(-4, filter->FrameHeader().biHeight);
  EXPECT_PIXEL((Bgra{255, 255, 255, 255}), again.At(3, 3), "same size");

  // A new size on a sample: rebuilt for this very sample, regions remapped.
  VideoFormat larger(Rgb(MEDIASUBTYPE_RGB24, 6, 2, 24));
  Frame big(6, 2, 24, {0, 0, 0, 0});
  sample.SetBuffer(big.buffer.data(), big.Size());
  sample.SetNextType(larger.type);
  ASSERT_EQ(S_OK, filter->Transform(&sample));
  BITMAPINFO info;
  ASSERT_NE(nullptr, filter->Overlay());
  CImageUtility().GetImageInfo(filter->Overlay(), &info);
  EXPECT_EQ(6, info.bmiHeader.biWidth);
  EXPECT_EQ(2, info.bmiHeader.biHeight);
  EXPECT_EQ(6, filter->FrameRegions()[0].right);
  EXPECT_EQ(2, filter->FrameRegions()[0].bottom);
  EXPECT_PIXEL((Bgra{255, 255, 255, 0}), big.At(1, 5), "new size");
}

TEST_F(Compositor, HeaderThatPromisesMoreThanTheBufferDrawsNothing) {
  SetUniformPicture(4, 4, {255, 255, 255, 255});
  const struct {
    const char* name;
    GUID subtype;
    LONG width, height;
    WORD bits;
    long bufferBytes;  // what the sample really holds
  } cases[] = {
      {"RGB32 one byte short", MEDIASUBTYPE_RGB32, 4, 4, 32, 63},
      {"RGB24 rows padded beyond buffer", MEDIASUBTYPE_RGB24, 5, 4, 24, 60},  // needs 16 * 4
      {"RGB header far too wide", MEDIASUBTYPE_RGB32, 4000, 4, 32, 64},
      {"YUY2 biSizeImage beyond buffer", MEDIASUBTYPE_YUY2, 4, 4, 16, 31},
      {"bit count the blend does not draw", MEDIASUBTYPE_RGB32, 4, 4, 8, 64},
      {"UYVY biSizeImage beyond buffer", MEDIASUBTYPE_UYVY, 4, 4, 16, 31},
      // No width in the header or the source rectangle: no pixel to draw.
      {"YUY2 width 0", MEDIASUBTYPE_YUY2, 0, 4, 16, 32},
      // 4 x 4 luma and 2 x 2 x 2 chroma: 24 bytes, whatever biSizeImage says.
      {"NV12 one byte short", MEDIASUBTYPE_NV12, 4, 4, 12, 23},
      {"YV12 one byte short", MEDIASUBTYPE_YV12, 4, 4, 12, 23},
      {"I420 one byte short, top-down", KV_MEDIASUBTYPE_I420, 4, -4, 12, 23},
      {"IYUV header far too high", MEDIASUBTYPE_IYUV, 4, 4000, 12, 64},
      // No agreed chroma size for odd planar sizes: such frames pass untouched.
      {"NV12 odd width", MEDIASUBTYPE_NV12, 3, 4, 12, 64},
      {"I420 odd height", KV_MEDIASUBTYPE_I420, 4, 3, 12, 64},
  };
  for (const auto& c : cases) {
    VideoFormat type(Rgb(c.subtype, c.width, c.height, c.bits));
    filter->ConnectInput(type.type);
    GuardedBuffer buffer(c.bufferBytes, 0x11);
    FakeSample sample(buffer.data(), c.bufferBytes);
    EXPECT_EQ(S_OK, filter->Transform(&sample)) << c.name;
    for (long i = 0; i < c.bufferBytes; ++i) ASSERT_EQ(0x11, buffer[i]) << c.name << " byte " << i;
  }
}

TEST_F(Compositor, SampleCarryingLessThanItsFrameDrawsNothing) {
  // The buffer has room for the frame, but the sample's data ends short of it (a dropped
  // frame, sent empty): its bytes are stale and pass untouched. The whole frame is drawn.
  SetUniformPicture(4, 4, {255, 255, 255, 255});
  const struct {
    GUID subtype;
    WORD bits;
    long frameBytes;
  } cases[] = {{MEDIASUBTYPE_RGB32, 32, 64}, {MEDIASUBTYPE_YUY2, 16, 32}, {MEDIASUBTYPE_NV12, 12, 24}};
  for (const auto& c : cases) {
    VideoFormat type(Rgb(c.subtype, 4, 4, c.bits));
    filter->ConnectInput(type.type);
    for (long actual : {0L, c.frameBytes - 1, c.frameBytes}) {
      GuardedBuffer buffer(c.frameBytes, 0x11);
      FakeSample sample(buffer.data(), c.frameBytes);
      sample.SetActualDataLength(actual);
      EXPECT_EQ(S_OK, filter->Transform(&sample)) << c.bits << " actual " << actual;
      long changed = 0;
      for (long i = 0; i < c.frameBytes; ++i) changed += buffer[i] != 0x11;
      if (actual < c.frameBytes)
        EXPECT_EQ(0, changed) << c.bits << " actual " << actual;
      else
        EXPECT_GT(changed, 0) << c.bits << ": a whole frame is drawn";
    }
  }
}

TEST_F(Compositor, SourceRectangleTooTallToMeasureDrawsNothing) {
  // rcSource from row INT32_MIN to row 1 is not empty, but its height does not fit 32 bits
  // and reads 0: no overlay has that height, and the frame passes as it is instead of
  // every sample failing.
  SetUniformPicture(4, 4, {255, 255, 255, 255});
  const struct {
    GUID subtype;
    WORD bits;
    long bufferBytes;
  } cases[] = {
      {MEDIASUBTYPE_RGB32, 32, 64}, {MEDIASUBTYPE_YUY2, 16, 32}, {MEDIASUBTYPE_NV12, 12, 24}};
  for (const auto& c : cases) {
    VideoFormat type({c.subtype, false, 4, 4, c.bits, {0, INT32_MIN, 4, 1}, 0});
    filter->ConnectInput(type.type);
    ASSERT_EQ(0, FrameHeight(filter->Frame())) << c.bits;
    GuardedBuffer buffer(c.bufferBytes, 0x11);
    FakeSample sample(buffer.data(), c.bufferBytes);
    EXPECT_EQ(S_OK, filter->Transform(&sample)) << c.bits;
    for (long i = 0; i < c.bufferBytes; ++i) ASSERT_EQ(0x11, buffer[i]) << c.bits << " byte " << i;
  }
}

TEST_F(Compositor, Yuy2RowsNarrowerThanTheFrameDrawNothing) {
  // rcSource says 8 pixels, the rows hold 4 (biSizeImage 4 * 2 * 2): pairs would run into
  // the next row and past the buffer's end.
  SetUniformPicture(8, 2, {255, 255, 255, 255});
  VideoFormat type({MEDIASUBTYPE_YUY2, false, 4, 2, 16, {0, 0, 8, 2}, 0});
  filter->ConnectInput(type.type);
  GuardedBuffer buffer(16, 0x40);
  FakeSample sample(buffer.data(), 16);
  EXPECT_EQ(S_OK, filter->Transform(&sample));
  for (long i = 0; i < 16; ++i) ASSERT_EQ(0x40, buffer[i]) << i;
}

// YUY2 frames: Y0, U, Y1, V per pixel pair, top-down.
struct Macropixel {
  BYTE y0, u, y1, v;
};

std::vector<BYTE> Yuy2Frame(LONG width, LONG rows, Macropixel fill) {
  std::vector<BYTE> frame(static_cast<size_t>(width) * 2 * rows);
  for (size_t i = 0; i < frame.size(); i += 4) std::memcpy(&frame[i], &fill, 4);
  return frame;
}

std::string ShowPair(const BYTE* p) {
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
         std::to_string(p[3]);
}

TEST_F(Compositor, Yuy2FramesTakeThePicturePairByPair) {
  // Opaque white converts to 234, 128, 234, 128: over black (16, 128) it lands as 234 and
  // 128 (e = 256). Alpha 128 (e = 128) gives 16 + ((218 * 128) >> 8) = 125 and 128.
  // Alpha 0 (e = 0) leaves the frame's 16 and 128.
  const struct {
    BYTE alpha;
    const char* expected;
  } cases[] = {{255, "234,128,234,128"}, {128, "125,128,125,128"}, {0, "16,128,16,128"}};
  for (const auto& c : cases) {
    SetUniformPicture(4, 2, {255, 255, 255, c.alpha});
    std::vector<BYTE> frame = Yuy2Frame(4, 2, {16, 128, 16, 128});
    VideoFormat type(Rgb(MEDIASUBTYPE_YUY2, 4, 2, 16));
    filter->ConnectInput(type.type);
    ASSERT_TRUE(filter->Yuy2());
    FakeSample sample(frame.data(), static_cast<long>(frame.size()));
    ASSERT_EQ(S_OK, filter->Transform(&sample));
    for (size_t i = 0; i < frame.size(); i += 4)
      EXPECT_EQ(c.expected, ShowPair(&frame[i])) << "alpha " << int(c.alpha) << " byte " << i;
  }
}

TEST_F(Compositor, SwitchBetweenRgbAndYuy2AtOneSizeMakesTheOverlayAgain) {
  // Top line opaque white, bottom line fully transparent.
  HostBitmap picture(4, 2, std::vector<BYTE>{0, 0, 0, 0}.data());
  for (LONG x = 0; x < 4; ++x) std::memset(picture.Pixel(1, x), 255, 4);
  ASSERT_EQ(S_OK, filter->SetSubPicture(picture.handle, picture.bits, &picture.info));

  Frame rgb(4, 2, 32, {10, 20, 30, 0});
  ASSERT_EQ(S_OK, Run(Rgb(MEDIASUBTYPE_RGB32, 4, 2, 32), rgb));
  EXPECT_PIXEL((Bgra{255, 255, 255, 255}), rgb.At(1, 0), "RGB top line");
  EXPECT_PIXEL((Bgra{10, 20, 30, 255}), rgb.At(0, 0), "RGB bottom line");

  // The same size in YUY2: planes made for a top-down overlay, top line first in memory.
  std::vector<BYTE> yuy2 = Yuy2Frame(4, 2, {16, 128, 16, 128});
  VideoFormat type(Rgb(MEDIASUBTYPE_YUY2, 4, 2, 16));
  filter->ConnectInput(type.type);
  FakeSample sample(yuy2.data(), static_cast<long>(yuy2.size()));
  ASSERT_EQ(S_OK, filter->Transform(&sample));
  ASSERT_NE(nullptr, filter->PackedOverlay());
  EXPECT_EQ("234,128,234,128", ShowPair(&yuy2[0])) << "YUY2 top line";
  EXPECT_EQ("16,128,16,128", ShowPair(&yuy2[8])) << "YUY2 bottom line";

  // And back to RGB.
  Frame again(4, 2, 32, {10, 20, 30, 0});
  ASSERT_EQ(S_OK, Run(Rgb(MEDIASUBTYPE_RGB32, 4, 2, 32), again));
  EXPECT_PIXEL((Bgra{255, 255, 255, 255}), again.At(1, 3), "RGB again, top line");
  EXPECT_PIXEL((Bgra{10, 20, 30, 255}), again.At(0, 3), "RGB again, bottom line");
}

TEST_F(Compositor, TypeChangesOnSamplesSwitchTheFamilyBothWays) {
  // White at alpha 128 (e = 128 for RGB). RGB frame 100, 200, 37:
  // 100 + (155 * 128 >> 8) = 177, 200 + (55 * 128 >> 8) = 227, 37 + (218 * 128 >> 8) = 146.
  // YUY2 frame 16, 128 (white converts to 234, 128): 16 + ((218 * 128) >> 8) = 125 and
  // 128 + 0 = 128.
  SetUniformPicture(4, 2, {255, 255, 255, 128});
  const std::vector<BYTE> rgb32 = {100, 200, 37, 9}, rgb32Out = {177, 227, 146, 255};
  const std::vector<BYTE> rgb24 = {100, 200, 37}, rgb24Out = {177, 227, 146};
  const std::vector<BYTE> yuy2 = {16, 128, 16, 128}, yuy2Out = {125, 128, 125, 128};
  const struct {
    const char* name;
    VideoFormatFields layout;
    const std::vector<BYTE>& fill;  // one pixel, or one macropixel for YUY2
    const std::vector<BYTE>& expected;
  } steps[] = {
      {"RGB32 connected", Rgb(MEDIASUBTYPE_RGB32, 4, 2, 32), rgb32, rgb32Out},
      {"RGB32 -> YUY2", Rgb(MEDIASUBTYPE_YUY2, 4, 2, 16), yuy2, yuy2Out},
      {"YUY2 -> RGB24", Rgb(MEDIASUBTYPE_RGB24, 4, 2, 24), rgb24, rgb24Out},
      {"RGB24 -> YUY2, wider", Rgb(MEDIASUBTYPE_YUY2, 8, 2, 16), yuy2, yuy2Out},
      {"YUY2 -> RGB32", Rgb(MEDIASUBTYPE_RGB32, 8, 2, 32), rgb32, rgb32Out},
      {"RGB32 -> RGB24 top-down", Rgb(MEDIASUBTYPE_RGB24, 8, -2, 24), rgb24, rgb24Out},
      {"RGB24 -> YUY2 again", Rgb(MEDIASUBTYPE_YUY2, 8, 2, 16), yuy2, yuy2Out},
  };
  bool first = true;
  for (const auto& step : steps) {
    VideoFormat type(step.layout);
    // Rows of these widths need no padding: the buffer is the unit repeated.
    const size_t bytes = type.header().biSizeImage;
    GuardedBuffer frame(bytes);
    for (size_t i = 0; i < bytes; ++i) frame[i] = step.fill[i % step.fill.size()];
    FakeSample sample(frame.data(), static_cast<long>(bytes));
    if (first) {
      filter->ConnectInput(type.type);
      first = false;
    } else {
      sample.SetNextType(type.type);
    }
    ASSERT_EQ(S_OK, filter->Transform(&sample)) << step.name;
    for (size_t i = 0; i < bytes; ++i)
      ASSERT_EQ(step.expected[i % step.expected.size()], frame[i]) << step.name << " byte " << i;
  }
}

TEST_F(Compositor, EachNewYuvLayoutTakesThePicture) {
  // Opaque red converts to Y 81, U 90, V 239 (four equal pixels: weights 0.25, mean 255;
  // block weight 1020 >> 2 = 255, e = 256). Over luma 16 and chroma 128 it lands as
  // itself: Y 81, U 90, V 239.
  SetUniformPicture(4, 2, {0, 0, 255, 255});
  const struct {
    const char* name;
    GUID subtype;
    bool info2;
    WORD bits;
  } layouts[] = {
      {"NV12", MEDIASUBTYPE_NV12, false, 12},      {"NV12 info2", MEDIASUBTYPE_NV12, true, 12},
      {"YV12", MEDIASUBTYPE_YV12, false, 12},      {"IYUV", MEDIASUBTYPE_IYUV, false, 12},
      {"I420", KV_MEDIASUBTYPE_I420, false, 12},   {"I420 info2", KV_MEDIASUBTYPE_I420, true, 12},
      {"UYVY", MEDIASUBTYPE_UYVY, false, 16},      {"UYVY info2", MEDIASUBTYPE_UYVY, true, 16},
  };
  for (const auto& l : layouts) {
    for (LONG height : {2, -2}) {
      SCOPED_TRACE(std::string(l.name) + (height < 0 ? ", top-down header" : ""));
      const std::vector<BYTE> before = YuvFrame(l.subtype, 4, 2, 16, 128, 128);
      const std::vector<BYTE> after = YuvFrame(l.subtype, 4, 2, 81, 90, 239);
      GuardedBuffer frame(before.size());
      std::memcpy(frame.data(), before.data(), before.size());
      VideoFormat type({l.subtype, l.info2, 4, height, l.bits, {0, 0, 0, 0}, 0});
      filter->ConnectInput(type.type);
      FakeSample sample(frame.data(), static_cast<long>(frame.size()));
      ASSERT_EQ(S_OK, filter->Transform(&sample));
      EXPECT_EQ(std::vector<BYTE>(frame.data(), frame.data() + frame.size()), after);
    }
  }
}

TEST_F(Compositor, PlanarRowsAreBiWidthLongWhateverTheSourceRectangle) {
  // NV12 and I420 with rows of 8 luma bytes and rcSource 4 wide: a 4 x 2 overlay, drawn
  // into columns 0-3 of each row and blocks 0-1 of each chroma row; the rest stays.
  // Opaque red over luma 16 and chroma 128: Y 81, U 90, V 239 (see above).
  SetUniformPicture(4, 2, {0, 0, 255, 255});
  const struct {
    GUID subtype;
    std::vector<BYTE> after;  // luma 16 bytes, then chroma 8
  } cases[] = {
      {MEDIASUBTYPE_NV12,
       {81, 81, 81, 81, 16, 16, 16, 16, 81, 81, 81, 81, 16, 16, 16, 16,
        90, 239, 90, 239, 128, 128, 128, 128}},
      {KV_MEDIASUBTYPE_I420,
       {81, 81, 81, 81, 16, 16, 16, 16, 81, 81, 81, 81, 16, 16, 16, 16,
        90, 90, 128, 128, 239, 239, 128, 128}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.subtype.Data1);
    VideoFormat type({c.subtype, false, 8, -2, 12, {0, 0, 4, 2}, 0});
    filter->ConnectInput(type.type);
    const std::vector<BYTE> before = YuvFrame(c.subtype, 8, 2, 16, 128, 128);
    GuardedBuffer frame(before.size());
    std::memcpy(frame.data(), before.data(), before.size());
    FakeSample sample(frame.data(), static_cast<long>(frame.size()));
    ASSERT_EQ(S_OK, filter->Transform(&sample));
    EXPECT_EQ(std::vector<BYTE>(frame.data(), frame.data() + frame.size()), c.after);
  }
}

// Every ordered pair of accepted formats: connected with the first (4 x 2), a sample
// carrying the second (4 x 2 or, for every other format of the table, 8 x 2), then one
// more sample without a type. A change within the 4:2:0 family at one size keeps the
// planes; any other rebuilds what the new format needs.
TEST_F(Compositor, EveryPairOfFormatsAcrossASampleTypeChange) {
  // Red at alpha 128. RGB (e = 128) over 100, 200, 37: 100 + (-100 * 128 >> 8) = 50,
  // 200 + (-200 * 128 >> 8) = 100, 37 + (218 * 128 >> 8) = 146.
  // YUV (red: Y 81, U 90, V 239; luma weight 128, block weight 512 >> 2 = 128, e = 128)
  // over luma 16 and chroma 128: Y = 16 + ((65 * 128) >> 8) = 16 + 32 = 48,
  // U = 128 + ((-38 * 128) >> 8) = 128 - 19 = 109, V = 128 + ((111 * 128) >> 8) = 128 + 55
  // = 183.
  SetUniformPicture(4, 2, {0, 0, 255, 128});
  auto frames = [](const GUID& subtype, LONG width, std::vector<BYTE>* before,
                   std::vector<BYTE>* after) {
    const bool rgb24 = subtype == MEDIASUBTYPE_RGB24;
    if (rgb24 || subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_ARGB32) {
      const size_t bytes = rgb24 ? 3 : 4;
      const BYTE in[4] = {100, 200, 37, 9}, out[4] = {50, 100, 146, 255};
      before->clear();
      after->clear();
      for (LONG i = 0; i < 2 * width; ++i) {
        before->insert(before->end(), in, in + bytes);
        after->insert(after->end(), out, out + bytes);
      }
      return;
    }
    *before = YuvFrame(subtype, width, 2, 16, 128, 128);
    *after = YuvFrame(subtype, width, 2, 48, 109, 183);
  };
  auto bits = [](const GUID& subtype) -> WORD {
    if (subtype == MEDIASUBTYPE_RGB24) return 24;
    if (subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_ARGB32) return 32;
    if (subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_UYVY) return 16;
    return 12;
  };
  for (const AcceptedSubtype& from : kAcceptedSubtypes) {
    for (const AcceptedSubtype& to : kAcceptedSubtypes) {
      const LONG toWidth = (&to - kAcceptedSubtypes) % 2 ? 8 : 4;
      SCOPED_TRACE(testing::Message() << std::hex << from.subtype->Data1 << " -> "
                                      << to.subtype->Data1 << std::dec << ", " << toWidth
                                      << " wide");
      VideoFormat first(Rgb(*from.subtype, 4, 2, bits(*from.subtype)));
      VideoFormat second(Rgb(*to.subtype, toWidth, 2, bits(*to.subtype)));
      filter->ConnectInput(first.type);
      for (int n = 0; n < 3; ++n) {
        const GUID& subtype = n == 0 ? *from.subtype : *to.subtype;
        std::vector<BYTE> before, after;
        frames(subtype, n == 0 ? 4 : toWidth, &before, &after);
        GuardedBuffer frame(before.size());
        std::memcpy(frame.data(), before.data(), before.size());
        FakeSample sample(frame.data(), static_cast<long>(frame.size()));
        if (n == 1) sample.SetNextType(second.type);
        ASSERT_EQ(S_OK, filter->Transform(&sample)) << "sample " << n;
        ASSERT_EQ(std::vector<BYTE>(frame.data(), frame.data() + frame.size()), after)
            << "sample " << n;
      }
    }
  }
}

TEST_F(Compositor, SampleTypeThePinsWouldRefuseIsRefused) {
  SetUniformPicture(4, 2, {255, 255, 255, 255});
  VideoFormat rgb(Rgb(MEDIASUBTYPE_RGB32, 4, 2, 32));
  filter->ConnectInput(rgb.type);
  VideoFormat rgb565(Rgb(MEDIASUBTYPE_RGB565, 4, 2, 16));
  GuardedBuffer frame(32, 0x11);
  FakeSample sample(frame.data(), 32);
  sample.SetNextType(rgb565.type);
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, filter->Transform(&sample));
  for (long i = 0; i < 32; ++i) ASSERT_EQ(0x11, frame[i]) << i;
  EXPECT_EQ(FRAME_FAMILY_RGB, filter->Family());
  EXPECT_EQ(32, filter->FrameHeader().biBitCount);
}

TEST_F(Compositor, Yuy2PlanesThatCannotBeMadeAreTriedAgainOnTheNextFrame) {
  // Opaque white over YUY2 black: 234, 128 (see above).
  SetUniformPicture(4, 2, {255, 255, 255, 255});
  VideoFormat type(Rgb(MEDIASUBTYPE_YUY2, 4, 2, 16));
  filter->ConnectInput(type.type);
  std::vector<BYTE> frame = Yuy2Frame(4, 2, {16, 128, 16, 128});
  FakeSample sample(frame.data(), static_cast<long>(frame.size()));

  g_failArrayBytes = 2 * 4 * 2;  // the packed overlay of a 4 x 2 frame
  EXPECT_EQ(E_OUTOFMEMORY, filter->Transform(&sample));
  g_failArrayBytes = 0;
  EXPECT_EQ(nullptr, filter->Overlay()) << "the overlay was kept without its planes";
  EXPECT_EQ("16,128,16,128", ShowPair(&frame[0])) << "drawn without planes";

  ASSERT_EQ(S_OK, filter->Transform(&sample));
  for (size_t i = 0; i < frame.size(); i += 4)
    EXPECT_EQ("234,128,234,128", ShowPair(&frame[i])) << "byte " << i;
}

TEST_F(Compositor, Yuv420BuffersThatCannotBeMadeAreTriedAgainOnTheNextFrame) {
  // Opaque red over NV12 luma 16 and chroma 128: Y 81, U 90, V 239 (see above). A 2 x 2
  // frame first, so that every buffer of the 4 x 2 build is new.
  SetUniformPicture(4, 2, {0, 0, 255, 255});
  const struct {
    const char* what;
    size_t bytes;
  } buffers[] = {
      {"4:2:0 planes: 8 luma bytes and 2 blocks of U, V and weight", 8 + 3 * 2},
      {"alpha plane", 4 * 2},
      {"band of 32-bit rows", 4 * 4 * 2},
      {"packed rows of the band", 2 * 4 * 2},
  };
  for (const auto& b : buffers) {
    SCOPED_TRACE(b.what);
    VideoFormat small({MEDIASUBTYPE_NV12, false, 2, 2, 12, {0, 0, 0, 0}, 0});
    filter->ConnectInput(small.type);
    std::vector<BYTE> smallFrame = YuvFrame(MEDIASUBTYPE_NV12, 2, 2, 16, 128, 128);
    FakeSample smallSample(smallFrame.data(), static_cast<long>(smallFrame.size()));
    ASSERT_EQ(S_OK, filter->Transform(&smallSample));

    VideoFormat type({MEDIASUBTYPE_NV12, false, 4, 2, 12, {0, 0, 0, 0}, 0});
    filter->ConnectInput(type.type);
    const std::vector<BYTE> before = YuvFrame(MEDIASUBTYPE_NV12, 4, 2, 16, 128, 128);
    std::vector<BYTE> frame = before;
    FakeSample sample(frame.data(), static_cast<long>(frame.size()));
    g_failArrayBytes = b.bytes;
    EXPECT_EQ(E_OUTOFMEMORY, filter->Transform(&sample));
    g_failArrayBytes = 0;
    EXPECT_EQ(frame, before) << "drawn without its buffers";
    ASSERT_EQ(S_OK, filter->Transform(&sample));
    EXPECT_EQ(frame, YuvFrame(MEDIASUBTYPE_NV12, 4, 2, 81, 90, 239));
  }
}

TEST_F(Compositor, Yuy2HeaderWithoutAnImageSizeHasRowsOfTwiceItsWidth) {
  // biSizeImage 0 over a 6 x 2 frame: rows of 12 bytes. Alpha 128 white over black gives
  // 125, 128 (see above).
  SetUniformPicture(6, 2, {255, 255, 255, 128});
  VideoFormat type(Rgb(MEDIASUBTYPE_YUY2, 6, -2, 16));
  type.header().biSizeImage = 0;
  filter->ConnectInput(type.type);
  GuardedBuffer frame(24);
  for (size_t i = 0; i < 24; i += 4) std::memcpy(&frame[i], std::vector<BYTE>{16, 128, 16, 128}.data(), 4);
  FakeSample sample(frame.data(), 24);
  ASSERT_EQ(S_OK, filter->Transform(&sample));
  for (size_t i = 0; i < 24; i += 4) EXPECT_EQ("125,128,125,128", ShowPair(&frame[i])) << "byte " << i;

  // Still checked against the buffer: one byte short of 2 rows of 12 draws nothing.
  GuardedBuffer shortFrame(23, 0x40);
  FakeSample shortSample(shortFrame.data(), 23);
  EXPECT_EQ(S_OK, filter->Transform(&shortSample));
  for (size_t i = 0; i < 23; ++i) ASSERT_EQ(0x40, shortFrame[i]) << i;
}

// Each format's region rule, as its table entry names it and the public header describes
// it, over an 8 x 2 frame and an opaque white picture of the same size (so picture and
// frame pixels coincide). Which pixels change, by hand from the two rules:
// - alone (1, 0, 2, 1): RGB [1, 2) x [0, 1) is pixel (1, 0); pairs: x0 = 0, columns 0
//   through 2 rounded up to a pair end at 3, rows 0 through 1.
// - (5, 0, 3, 1) then (1, 0, 2, 1): RGB skips the empty first and draws (1, 0); pairs:
//   x0 = 4 > right 3, so the first ends the list and nothing is drawn.
// - (6, 0, 9, 1): RGB reaches past column 8 and is not drawn; pairs: columns 6 through 9
//   cut at the frame, 6 and 7, rows 0 and 1.
TEST_F(Compositor, EachFormatFollowsItsRegionRuleAtTheEdges) {
  struct Case {
    const char* name;
    std::vector<RECT> regions;
    const char* halfOpen;    // drawn pixels, line by line, of REGION_RULE_HALF_OPEN
    const char* pixelPairs;  // of REGION_RULE_PIXEL_PAIRS
  } cases[] = {
      {"one region", {{1, 0, 2, 1}}, ".x......|........", "xxxx....|xxxx...."},
      {"an empty region first", {{5, 0, 3, 1}, {1, 0, 2, 1}}, ".x......|........",
       "........|........"},
      {"past the right edge", {{6, 0, 9, 1}}, "........|........", "......xx|......xx"},
  };
  for (const AcceptedSubtype& format : kAcceptedSubtypes) {
    const GUID& subtype = *format.subtype;
    const bool rgb24 = subtype == MEDIASUBTYPE_RGB24;
    const bool rgb = format.family == FRAME_FAMILY_RGB;
    const bool packed = format.family == FRAME_FAMILY_YUY2;
    const WORD bits = rgb ? (rgb24 ? 24 : 32) : packed ? 16 : 12;
    ASSERT_EQ(rgb ? REGION_RULE_HALF_OPEN : REGION_RULE_PIXEL_PAIRS, format.regionRule);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << subtype.Data1 << ", " << c.name);
      // Top-down RGB, so memory rows are lines as the YUV layouts' are.
      VideoFormat type(Rgb(subtype, 8, -2, bits));
      filter->ConnectInput(type.type);
      SetUniformPicture(8, 2, {255, 255, 255, 255});
      ASSERT_EQ(S_OK, filter->SetRegions(const_cast<RECT*>(c.regions.data()),
                                         static_cast<int>(c.regions.size())));
      // Black RGB of alpha 0; YUV luma 16, chroma 128.
      std::vector<BYTE> before = rgb ? std::vector<BYTE>(8 * 2 * bits / 8, 0)
                                     : YuvFrame(subtype, 8, 2, 16, 128, 128);
      GuardedBuffer frame(before.size());
      std::memcpy(frame.data(), before.data(), before.size());
      FakeSample sample(frame.data(), static_cast<long>(frame.size()));
      ASSERT_EQ(S_OK, filter->Transform(&sample));
      // The first byte of each pixel's colour (blue) or its luma byte.
      auto offset = [&](LONG x, LONG line) -> size_t {
        if (rgb) return (line * 8 + x) * (bits / 8);
        if (packed) return line * 16 + 2 * x + (subtype == MEDIASUBTYPE_UYVY ? 1 : 0);
        return line * 8 + x;
      };
      std::string drawn;
      for (LONG line = 0; line < 2; ++line) {
        if (line) drawn += '|';
        for (LONG x = 0; x < 8; ++x) {
          const size_t at = offset(x, line);
          drawn += frame[at] != before[at] ? 'x' : '.';
        }
      }
      EXPECT_EQ(rgb ? c.halfOpen : c.pixelPairs, drawn);
    }
  }
}

}  // namespace
