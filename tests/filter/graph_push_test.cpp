// KVSubPic.ax in Wine's filter graph, fed by a push source of ours for the layouts Wine's
// AVI splitter cannot deliver, and captured by a sink of ours. Expected bytes follow the
// blend d + ((s - d) * e) >> 8, e = (w + 1) & ~1, for RGB with w the alpha, for YUY2 the
// alpha for luma and the pair weight for chroma, opaque white at Y 234, U and V 128.
#include "overlay_graph.h"

#include <dvdmedia.h>

namespace {

const BYTE kHalfOrange[4] = {200, 100, 50, 128};  // B, G, R, A
const BYTE kWhite[4] = {255, 255, 255, 255};
const BYTE kHalfWhite[4] = {255, 255, 255, 128};

ComScope* g_com = nullptr;

class PushGraphs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { g_com = new ComScope(); }
  static void TearDownTestSuite() { delete g_com; }
};

RECT* SourceRect(CMediaType& type) {
  return type.formattype == FORMAT_VideoInfo2
             ? &reinterpret_cast<VIDEOINFOHEADER2*>(type.Format())->rcSource
             : &reinterpret_cast<VIDEOINFOHEADER*>(type.Format())->rcSource;
}

TEST_F(PushGraphs, EveryLayoutComesOutBlended) {
  // Orange at alpha 128 over 96, 64, 32: 96 + (104 * 128 >> 8) = 148,
  // 64 + (36 * 128 >> 8) = 82, 32 + (18 * 128 >> 8) = 41; 32-bit frames end opaque.
  // Half white over YUY2 black (e = 128): 16 + ((218 * 128) >> 8) = 125, 128 + 0 = 128.
  const struct {
    const char* name;
    VideoLayout layout;
    int bytes;
    std::vector<BYTE> before, after;
    const BYTE* picture;
  } cases[] = {
      {"ARGB32 bottom-up", {&MEDIASUBTYPE_ARGB32, 8, 4, false, false}, 4, {96, 64, 32, 7}, {148, 82, 41, 255}, kHalfOrange},
      {"RGB32 top-down", {&MEDIASUBTYPE_RGB32, 8, 4, true, false}, 4, {96, 64, 32, 0}, {148, 82, 41, 255}, kHalfOrange},
      {"RGB24 top-down", {&MEDIASUBTYPE_RGB24, 6, 3, true, false}, 3, {96, 64, 32}, {148, 82, 41}, kHalfOrange},
      {"RGB32 VIDEOINFOHEADER2", {&MEDIASUBTYPE_RGB32, 8, 4, false, true}, 4, {96, 64, 32, 0}, {148, 82, 41, 255}, kHalfOrange},
      {"ARGB32 VIDEOINFOHEADER2 top-down", {&MEDIASUBTYPE_ARGB32, 4, 2, true, true}, 4, {96, 64, 32, 0}, {148, 82, 41, 255}, kHalfOrange},
      {"YUY2 VIDEOINFOHEADER2", {&MEDIASUBTYPE_YUY2, 8, 2, false, true}, 4, {16, 128, 16, 128}, {125, 128, 125, 128}, kHalfWhite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PushGraph graph(MakeVideoType(c.layout));
    ASSERT_EQ(S_OK, SetUniformPicture(graph.filter.Get(), 3, 5, c.picture)) << "scaled picture";
    ASSERT_TRUE(graph.Start());
    const bool yuy2 = c.layout.subtype == &MEDIASUBTYPE_YUY2;
    const LONG pixels = yuy2 ? c.layout.width / 2 : c.layout.width;  // YUY2: per pixel pair
    ASSERT_EQ(S_OK, graph.Push(UniformFrame(pixels, c.layout.height, c.bytes, c.before)));
    ASSERT_TRUE(graph.Sink().WaitForSamples(1, 5000));
    const std::vector<BYTE> out = graph.Sink().Samples()[0].bytes;
    const std::vector<BYTE> expected = UniformFrame(pixels, c.layout.height, c.bytes, c.after);
    ASSERT_EQ(expected.size(), out.size());
    for (size_t i = 0; i < out.size(); i += c.bytes)
      ASSERT_EQ(PixelText(&expected[i], c.bytes), PixelText(&out[i], c.bytes)) << "byte " << i;
  }
}

TEST_F(PushGraphs, SampleBeforeAnyPictureIsRefusedAndNotDelivered) {
  PushGraph graph(MakeVideoType({&MEDIASUBTYPE_RGB32, 4, 2, false, false}));
  ASSERT_TRUE(graph.Start());
  EXPECT_EQ(E_UNEXPECTED, graph.Push(UniformFrame(4, 2, 4, {1, 2, 3, 4})));
  EXPECT_FALSE(graph.Sink().WaitForSamples(1, 200));

  // Once a picture is set, frames flow.
  ASSERT_EQ(S_OK, SetUniformPicture(graph.filter.Get(), 4, 2, kWhite));
  EXPECT_EQ(S_OK, graph.Push(UniformFrame(4, 2, 4, {1, 2, 3, 4})));
  EXPECT_TRUE(graph.Sink().WaitForSamples(1, 5000));
}

TEST_F(PushGraphs, SourceThatCannotReportItsTypeWhileConnectingStillGetsFramesDrawn) {
  // Orange at alpha 128 over 96, 64, 32 gives 148, 82, 41 (see above); the frame's size
  // comes from our own input pin's type.
  PushGraph graph(MakeVideoType({&MEDIASUBTYPE_RGB32, 8, 4, false, false}));
  graph.Source().ReportTypeLate(true);
  ASSERT_EQ(S_OK, SetUniformPicture(graph.filter.Get(), 3, 5, kHalfOrange));
  ASSERT_TRUE(graph.Start());
  ASSERT_EQ(S_OK, graph.Push(UniformFrame(8, 4, 4, {96, 64, 32, 0})));
  ASSERT_TRUE(graph.Sink().WaitForSamples(1, 5000));
  const std::vector<BYTE> out = graph.Sink().Samples()[0].bytes;
  ASSERT_EQ(128u, out.size());
  for (size_t i = 0; i < out.size(); i += 4)
    ASSERT_EQ("148,82,41,255", PixelText(&out[i], 4)) << "byte " << i;
}

TEST_F(PushGraphs, RegionsNoneOverlappingAndOutside) {
  // Half white over black, top-down 8 x 4: once (255 * 128) >> 8 = 127, twice
  // 127 + (128 * 128 >> 8) = 191. A region reaching past the frame is not drawn at all.
  struct Case {
    const char* name;
    std::vector<RECT> regions;
    BYTE topLeft, overlap, rightEdge;  // pixels (0, 0), (3, 1), (7, 3)
  };
  const Case cases[] = {
      {"none", {}, 0, 0, 0},
      {"two overlapping", {{0, 0, 4, 2}, {3, 1, 8, 4}}, 127, 191, 127},
      {"one outside", {{0, 0, 1, 1}, {6, 0, 10, 4}}, 127, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PushGraph graph(MakeVideoType({&MEDIASUBTYPE_RGB32, 8, 4, true, false}));
    ASSERT_EQ(S_OK, SetUniformPicture(graph.filter.Get(), 8, 4, kHalfWhite));
    ComPtr<IKVSubPic> subpic = graph.filter.As<IKVSubPic>(IID_IKVSubPic);
    std::vector<RECT> regions = c.regions;
    RECT unused = {};
    ASSERT_EQ(S_OK, subpic->SetRegions(regions.empty() ? &unused : regions.data(),
                                       static_cast<int>(regions.size())));
    ASSERT_TRUE(graph.Start());
    ASSERT_EQ(S_OK, graph.Push(UniformFrame(8, 4, 4, {0, 0, 0, 0})));
    ASSERT_TRUE(graph.Sink().WaitForSamples(1, 5000));
    const std::vector<BYTE> out = graph.Sink().Samples()[0].bytes;
    EXPECT_EQ(c.topLeft, out[0]);
    EXPECT_EQ(c.overlap, out[1 * 32 + 3 * 4]);
    EXPECT_EQ(c.rightEdge, out[3 * 32 + 7 * 4]);
  }
}

TEST_F(PushGraphs, SourceRectangleNarrowerThanTheRows) {
  // Rows of 8 pixels, rcSource 4 wide: the overlay is 4 x 4 and the full region covers
  // columns 0 to 3 from the frame's first pixel; columns 4 to 7 stay.
  CMediaType type = MakeVideoType({&MEDIASUBTYPE_RGB32, 8, 4, true, false});
  SetRect(SourceRect(type), 2, 0, 6, 4);
  PushGraph graph(type);
  ASSERT_EQ(S_OK, SetUniformPicture(graph.filter.Get(), 2, 2, kWhite));
  ASSERT_TRUE(graph.Start());
  ASSERT_EQ(S_OK, graph.Push(UniformFrame(8, 4, 4, {10, 20, 30, 40})));
  ASSERT_TRUE(graph.Sink().WaitForSamples(1, 5000));
  const std::vector<BYTE> out = graph.Sink().Samples()[0].bytes;
  for (LONG r = 0; r < 4; ++r) {
    for (LONG x = 0; x < 8; ++x) {
      const std::string expected = x < 4 ? "255,255,255,255" : "10,20,30,40";
      EXPECT_EQ(expected, PixelText(&out[r * 32 + x * 4], 4)) << "row " << r << " column " << x;
    }
  }
}

TEST_F(PushGraphs, TypeChangeMidStreamRebuildsTheOverlay) {
  // 8 x 4 RGB32, then a sample carrying 4 x 2 RGB24 bottom-up. A 2 x 2 picture, top line
  // opaque white, bottom line transparent. Into 8 x 4 the vertical map 2 -> 4 (fractions
  // 0, 128, 0, 128 from the bottom) gives, from the top, white, white, white at alpha
  // 0 + (255 * 128 >> 8) = 127, transparent. Into 4 x 2 the rows keep their size, so the
  // bottom row moves a quarter toward the top one: alpha (255 * 64) >> 8 = 63, e = 64.
  HostBitmap picture(2, 2, std::vector<BYTE>{0, 0, 0, 0}.data());
  for (LONG x = 0; x < 2; ++x) std::memset(picture.Pixel(1, x), 255, 4);
  PushGraph graph(MakeVideoType({&MEDIASUBTYPE_RGB32, 8, 4, true, false}));
  ComPtr<IKVSubPic> subpic = graph.filter.As<IKVSubPic>(IID_IKVSubPic);
  ASSERT_EQ(S_OK, subpic->SetSubPicture(picture.handle, picture.bits, &picture.info));
  ASSERT_TRUE(graph.Start());

  ASSERT_EQ(S_OK, graph.Push(UniformFrame(8, 4, 4, {9, 9, 9, 0})));
  CMediaType smaller = MakeVideoType({&MEDIASUBTYPE_RGB24, 4, 2, false, false});
  ASSERT_EQ(S_OK, graph.Push(UniformFrame(4, 2, 3, {9, 9, 9}), &smaller));
  ASSERT_TRUE(graph.Sink().WaitForSamples(2, 5000));
  const std::vector<CapturedSample> samples = graph.Sink().Samples();

  const std::vector<BYTE>& first = samples[0].bytes;  // top-down: line = memory row
  EXPECT_EQ("255,255,255,255", PixelText(&first[1 * 32 + 7 * 4], 4)) << "first, top half";
  // 9 + (246 * 128 >> 8) = 132.
  EXPECT_EQ("132,132,132,255", PixelText(&first[2 * 32 + 0], 4)) << "first, line 2";
  EXPECT_EQ("9,9,9,255", PixelText(&first[3 * 32 + 0], 4)) << "first, line 3";

  EXPECT_TRUE(samples[1].typeChanged);
  const std::vector<BYTE>& second = samples[1].bytes;  // bottom-up, rows of 12 bytes
  ASSERT_EQ(24u, second.size());
  EXPECT_EQ("255,255,255", PixelText(&second[12 + 3 * 3], 3)) << "second, top line";
  // 9 + (246 * 64 >> 8) = 70.
  EXPECT_EQ("70,70,70", PixelText(&second[0], 3)) << "second, bottom line";
}

}  // namespace
