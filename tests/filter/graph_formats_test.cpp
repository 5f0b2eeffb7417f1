// NV12, YV12, IYUV, I420 and UYVY frames through KVSubPic.ax in Wine's filter graph, fed
// by a push source of ours and captured by a sink of ours. Expected bytes follow
// d + (((s - d) * e) >> 8) with e = (w + 1) & ~1, w the pixel's alpha for luma, the pair
// weight (a0 + a1) >> 1 for packed chroma and for 4:2:0 chroma the block weight
// (a0 + a1 + a2 + a3) >> 2, worked out by hand below.
#include "overlay_graph.h"
#include "yuv_frames.h"

namespace {

// Red at alpha 128: Y 81, U 90, V 239 (a uniform picture stays uniform when scaled; four
// equal pixels give weights 0.25 and the mean 255 exactly), block weight 512 >> 2 = 128,
// e = 128. Over luma 16 and chroma 128: Y = 16 + ((65 * 128) >> 8) = 16 + 32 = 48,
// U = 128 + ((-38 * 128) >> 8) = 128 - 19 = 109, V = 128 + ((111 * 128) >> 8) = 128 + 55
// = 183.
const BYTE kHalfRed[4] = {0, 0, 255, 128};  // B, G, R, A

ComScope* g_com = nullptr;

class FormatGraphs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { g_com = new ComScope(); }
  static void TearDownTestSuite() { delete g_com; }
};

std::string Mismatch(const std::vector<BYTE>& expected, const std::vector<BYTE>& out) {
  if (expected.size() != out.size())
    return "size " + std::to_string(out.size()) + ", expected " + std::to_string(expected.size());
  for (size_t i = 0; i < out.size(); ++i) {
    if (expected[i] != out[i])
      return "byte " + std::to_string(i) + ": " + std::to_string(out[i]) + ", expected " +
             std::to_string(expected[i]);
  }
  return "";
}

TEST_F(FormatGraphs, EachNewFormatConnectsAndComesOutBlended) {
  const struct {
    const char* name;
    const GUID* subtype;
  } formats[] = {{"NV12", &MEDIASUBTYPE_NV12}, {"YV12", &MEDIASUBTYPE_YV12},
                 {"IYUV", &MEDIASUBTYPE_IYUV}, {"I420", &MEDIASUBTYPE_I420_FOURCC},
                 {"UYVY", &MEDIASUBTYPE_UYVY}};
  for (const auto& f : formats) {
    for (bool info2 : {false, true}) {
      // Planar frames are top-down whatever the sign of biHeight.
      SCOPED_TRACE(std::string(f.name) + (info2 ? ", VIDEOINFOHEADER2 top-down" : ""));
      PushGraph graph(MakeVideoType({f.subtype, 8, 4, info2, info2}));
      ASSERT_EQ(S_OK, SetUniformPicture(graph.filter.Get(), 3, 5, kHalfRed)) << "scaled picture";
      ASSERT_TRUE(graph.Start());
      ASSERT_EQ(S_OK, graph.Push(YuvFrame(*f.subtype, 8, 4, 16, 128, 128)));
      ASSERT_TRUE(graph.Sink().WaitForSamples(1, 5000));
      EXPECT_EQ("", Mismatch(YuvFrame(*f.subtype, 8, 4, 48, 109, 183),
                             graph.Sink().Samples()[0].bytes));
    }
  }
}

// Over a frame of every byte value, in every YUV format: a fully transparent picture (e = 0)
// leaves each byte as it came, and an opaque one (e = 256) gives the overlay's bytes, opaque
// red's Y 81, U 90, V 239 everywhere, whatever the frame held.
TEST_F(FormatGraphs, TransparentLeavesEveryYuvFrameAsItCameAndOpaqueGivesTheOverlay) {
  constexpr LONG W = 16, H = 8;
  const struct {
    const char* name;
    const GUID* subtype;
  } formats[] = {{"YUY2", &MEDIASUBTYPE_YUY2}, {"UYVY", &MEDIASUBTYPE_UYVY},
                 {"NV12", &MEDIASUBTYPE_NV12}, {"YV12", &MEDIASUBTYPE_YV12},
                 {"IYUV", &MEDIASUBTYPE_IYUV}, {"I420", &MEDIASUBTYPE_I420_FOURCC}};
  const BYTE clearWhite[4] = {255, 255, 255, 0}, opaqueRed[4] = {0, 0, 255, 255};
  for (const auto& f : formats) {
    // Byte i holds (167 i + 3) mod 256: each value once in the 256 bytes of a packed frame,
    // 192 different ones in the 192 bytes of a 4:2:0 frame, 0 and 255 among them.
    std::vector<BYTE> frame = YuvFrame(*f.subtype, W, H, 0, 0, 0);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<BYTE>((i * 167 + 3) % 256);
    const struct {
      const char* what;
      const BYTE* bgra;
      std::vector<BYTE> expected;
    } cases[] = {{"transparent", clearWhite, frame},
                 {"opaque", opaqueRed, YuvFrame(*f.subtype, W, H, 81, 90, 239)}};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(f.name) + ", " + c.what);
      PushGraph graph(MakeVideoType({f.subtype, W, H, true, false}));
      ASSERT_EQ(S_OK, SetUniformPicture(graph.filter.Get(), 5, 3, c.bgra)) << "scaled picture";
      ASSERT_TRUE(graph.Start());
      ASSERT_EQ(S_OK, graph.Push(frame));
      ASSERT_TRUE(graph.Sink().WaitForSamples(1, 5000));
      EXPECT_EQ("", Mismatch(c.expected, graph.Sink().Samples()[0].bytes));
    }
  }
}

// The same picture and regions over the same frame, once as YUY2 and once as NV12: the
// NV12 luma plane comes out as the YUY2 run's luma bytes.
TEST_F(FormatGraphs, Nv12LumaEqualsTheYuy2RunsLuma) {
  constexpr LONG W = 16, H = 6;
  // A 5 x 3 picture of different colours and alphas (0 and 255 among them), scaled up.
  HostBitmap picture(5, 3, std::vector<BYTE>{0, 0, 0, 0}.data());
  for (LONG r = 0; r < 3; ++r) {
    for (LONG x = 0; x < 5; ++x) {
      const BYTE a = static_cast<BYTE>(x == 0 ? 0 : x == 4 ? 255 : 60 * x + 17 * r);
      const BYTE bgra[4] = {static_cast<BYTE>(40 * x), static_cast<BYTE>(90 * r),
                            static_cast<BYTE>(200 - 30 * x), a};
      std::memcpy(picture.Pixel(r, x), bgra, 4);
    }
  }
  RECT regions[] = {{0, 0, 5, 3}, {1, 1, 3, 2}, {4, 0, 4, 3}};
  std::vector<BYTE> luma(W * H);
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<BYTE>(16 + (i * 37) % 220);

  std::vector<BYTE> yuy2(2 * W * H, 128), nv12(W * H * 3 / 2, 128);
  for (size_t i = 0; i < luma.size(); ++i) yuy2[2 * i] = nv12[i] = luma[i];
  std::vector<BYTE> out[2];
  const GUID* subtypes[] = {&MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_NV12};
  for (int run = 0; run < 2; ++run) {
    PushGraph graph(MakeVideoType({subtypes[run], W, H, true, false}));
    ComPtr<IKVSubPic> subpic = graph.filter.As<IKVSubPic>(IID_IKVSubPic);
    ASSERT_EQ(S_OK, subpic->SetSubPicture(picture.handle, picture.bits, &picture.info));
    ASSERT_EQ(S_OK, subpic->SetRegions(regions, 3));
    ASSERT_TRUE(graph.Start());
    ASSERT_EQ(S_OK, graph.Push(run == 0 ? yuy2 : nv12));
    ASSERT_TRUE(graph.Sink().WaitForSamples(1, 5000));
    out[run] = graph.Sink().Samples()[0].bytes;
  }
  ASSERT_EQ(yuy2.size(), out[0].size());
  ASSERT_EQ(nv12.size(), out[1].size());
  int drawn = 0;
  for (size_t i = 0; i < luma.size(); ++i) {
    ASSERT_EQ(out[0][2 * i], out[1][i]) << "pixel " << i % W << " row " << i / W;
    drawn += out[1][i] != luma[i];
  }
  EXPECT_GT(drawn, W * H / 4) << "the picture must reach the frame for the comparison to count";
}

// Samples that carry a new type, between formats of every family and of several sizes:
// each frame is blended by its own layout.
TEST_F(FormatGraphs, TypeChangesBetweenAnyTwoFormats) {
  // RGB (e = 128) over 100, 200, 37: 100 + (-100 * 128 >> 8) = 50,
  // 200 + (-200 * 128 >> 8) = 100, 37 + (218 * 128 >> 8) = 146, alpha 255.
  const struct {
    const char* name;
    const GUID* subtype;
    LONG width;
  } steps[] = {
      {"NV12 connected", &MEDIASUBTYPE_NV12, 8},
      {"NV12 -> I420", &MEDIASUBTYPE_I420_FOURCC, 8},
      {"I420 -> UYVY", &MEDIASUBTYPE_UYVY, 8},
      {"UYVY -> YV12, wider", &MEDIASUBTYPE_YV12, 16},
      {"YV12 -> RGB32", &MEDIASUBTYPE_RGB32, 8},
      {"RGB32 -> IYUV", &MEDIASUBTYPE_IYUV, 8},
      {"IYUV -> YUY2", &MEDIASUBTYPE_YUY2, 8},
      {"YUY2 -> NV12, wider", &MEDIASUBTYPE_NV12, 16},
  };
  PushGraph graph(MakeVideoType({steps[0].subtype, steps[0].width, 2, true, false}));
  graph.Source().SetBufferRequest(2, 16 * 2 * 4);  // 16 x 2 at 4 bytes: above the largest (64)
  ASSERT_EQ(S_OK, SetUniformPicture(graph.filter.Get(), 4, 2, kHalfRed));
  ASSERT_TRUE(graph.Start());
  std::vector<std::vector<BYTE>> expected;
  for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
    const auto& step = steps[i];
    CMediaType type = MakeVideoType({step.subtype, step.width, 2, true, false});
    std::vector<BYTE> frame;
    if (step.subtype == &MEDIASUBTYPE_RGB32) {
      frame = UniformFrame(step.width, 2, 4, {100, 200, 37, 9});
      expected.push_back(UniformFrame(step.width, 2, 4, {50, 100, 146, 255}));
    } else {
      frame = YuvFrame(*step.subtype, step.width, 2, 16, 128, 128);
      expected.push_back(YuvFrame(*step.subtype, step.width, 2, 48, 109, 183));
    }
    ASSERT_EQ(S_OK, graph.Push(frame, i == 0 ? nullptr : &type)) << step.name;
  }
  ASSERT_TRUE(graph.Sink().WaitForSamples(static_cast<int>(expected.size()), 5000));
  const std::vector<CapturedSample> samples = graph.Sink().Samples();
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(i != 0, samples[i].typeChanged) << steps[i].name;
    EXPECT_EQ("", Mismatch(expected[i], samples[i].bytes)) << steps[i].name;
  }
}

// A buffer shorter than all planes together passes untouched; one exactly as long is
// drawn.
TEST_F(FormatGraphs, PlanesThatDoNotFitTheBufferPassUntouched) {
  // 8 x 4 NV12: luma 32 bytes and chroma 16, 48 in all.
  for (long size : {47L, 48L}) {
    SCOPED_TRACE(testing::Message() << "buffer of " << size << " bytes");
    PushGraph graph(MakeVideoType({&MEDIASUBTYPE_NV12, 8, 4, true, false}));
    graph.Source().SetBufferRequest(2, size);
    ASSERT_EQ(S_OK, SetUniformPicture(graph.filter.Get(), 8, 4, kHalfRed));
    ASSERT_TRUE(graph.Start());
    std::vector<BYTE> frame = YuvFrame(MEDIASUBTYPE_NV12, 8, 4, 16, 128, 128);
    frame.resize(static_cast<size_t>(size), 128);
    ASSERT_EQ(S_OK, graph.Push(frame));
    ASSERT_TRUE(graph.Sink().WaitForSamples(1, 5000));
    std::vector<BYTE> expected = frame;
    if (size == 48) expected = YuvFrame(MEDIASUBTYPE_NV12, 8, 4, 48, 109, 183);
    EXPECT_EQ("", Mismatch(expected, graph.Sink().Samples()[0].bytes));
  }
}

}  // namespace
