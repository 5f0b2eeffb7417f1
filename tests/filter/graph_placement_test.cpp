// IKVSubPic2 in Wine's filter graph: the interface through QueryInterface on the module's
// filter, a placed picture, and a fade over the push source's timed samples (frame n at
// n x 40 ms) and a new segment. Expected bytes by the blend d + ((s - d) * e) >> 8,
// e = (w + 1) & ~1, w the alpha scaled by the frame level.
#include "overlay_graph.h"

namespace {

const BYTE kOrange[4] = {200, 100, 50, 255};  // B, G, R, A
const BYTE kWhite[4] = {255, 255, 255, 255};
const REFERENCE_TIME kFrame = 400000;

ComScope* g_com = nullptr;

class PlacementGraphs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { g_com = new ComScope(); }
  static void TearDownTestSuite() { delete g_com; }
};

ComPtr<IKVSubPic2> Placed(IBaseFilter* filter, DWORD anchor, LONG mx, LONG my) {
  ComPtr<IKVSubPic2> subpic;
  EXPECT_EQ(S_OK, filter->QueryInterface(IID_IKVSubPic2, subpic.OutVoid()));
  if (!subpic) return subpic;
  KVSUBPIC_PLACEMENT p = {sizeof(p)};
  p.dwMode = KVSP_NATIVE;
  p.dwAnchor = anchor;
  p.lMarginX = mx;
  p.lMarginY = my;
  p.dwOpacity = 255;
  EXPECT_EQ(S_OK, subpic->SetPlacement(&p));
  return subpic;
}

// A 2 x 1 opaque orange picture at its own size at the bottom-right of an 8 x 4 RGB32
// frame, one pixel in: pixels 5 and 6 of the last line; the window shows frames 1 to 3,
// fading in over two frames.
TEST_F(PlacementGraphs, PlacedAndFadingOverTimedSamples) {
  PushGraph graph(MakeVideoType({&MEDIASUBTYPE_RGB32, 8, 4, true, false}));
  ASSERT_EQ(S_OK, SetUniformPicture(graph.filter.Get(), 2, 1, kOrange));
  ComPtr<IKVSubPic2> subpic = Placed(graph.filter.Get(), KVSP_BOTTOM_RIGHT, 1, 0);
  ASSERT_TRUE(subpic);
  ASSERT_EQ(S_OK, subpic->SetTimeWindow(kFrame, 4 * kFrame, 2 * kFrame, 0));
  ASSERT_TRUE(graph.Start());
  const std::vector<BYTE> before = UniformFrame(8, 4, 4, {96, 64, 32, 0});
  for (int i = 0; i < 5; ++i) ASSERT_EQ(S_OK, graph.Push(before));
  // A segment from 2 frames before the stream's 0: sample 5 (at 5 frames) is at 3.
  ASSERT_EQ(S_OK, graph.Source().DeliverNewSegment(-2 * kFrame, 100 * kFrame, 1.0));
  ASSERT_EQ(S_OK, graph.Push(before));
  ASSERT_TRUE(graph.Sink().WaitForSamples(6, 5000));

  // Frame 1 at level 0: colours kept, the alpha byte opaque; frame 2 at 127 (weight 128):
  // 96 + 52, 64 + 18, 32 + 9; frame 3 and the new segment's at full level.
  const std::vector<BYTE> drawn[] = {{96, 64, 32, 0},    {96, 64, 32, 255}, {148, 82, 41, 255},
                                     {200, 100, 50, 255}, {96, 64, 32, 0},  {200, 100, 50, 255}};
  for (int i = 0; i < 6; ++i) {
    const std::vector<BYTE> out = graph.Sink().Samples()[i].bytes;
    ASSERT_EQ(before.size(), out.size());
    for (LONG y = 0; y < 4; ++y)
      for (LONG x = 0; x < 8; ++x) {
        const BYTE* p = &out[4 * (y * 8 + x)];  // top-down
        const bool inBox = y == 3 && (x == 5 || x == 6);
        const std::vector<BYTE>& want = inBox ? drawn[i] : before;
        EXPECT_EQ(PixelText(want.data(), 4), PixelText(p, 4))
            << "frame " << i << ", pixel " << x << "," << y;
      }
  }
}

// YUY2: the box's left column 8 - 2 - 1 = 5 goes down to 4, so the pair 4, 5 takes it.
TEST_F(PlacementGraphs, PairsStayWholeInYuy2) {
  PushGraph graph(MakeVideoType({&MEDIASUBTYPE_YUY2, 8, 2, false, false}));
  ASSERT_EQ(S_OK, SetUniformPicture(graph.filter.Get(), 2, 1, kWhite));
  ASSERT_TRUE(Placed(graph.filter.Get(), KVSP_BOTTOM_RIGHT, 1, 0));
  ASSERT_TRUE(graph.Start());
  const std::vector<BYTE> black = UniformFrame(4, 2, 4, {16, 128, 16, 128});
  ASSERT_EQ(S_OK, graph.Push(black));
  ASSERT_TRUE(graph.Sink().WaitForSamples(1, 5000));
  const std::vector<BYTE> out = graph.Sink().Samples()[0].bytes;
  ASSERT_EQ(black.size(), out.size());
  for (int pair = 0; pair < 8; ++pair) {
    // Opaque white is Y 234, U and V 128 (as every YUY2 case of the graph tests).
    const bool drawn = pair == 6;  // line 1, pair 2 (pixels 4 and 5)
    const std::vector<BYTE> want = drawn ? std::vector<BYTE>{234, 128, 234, 128}
                                         : std::vector<BYTE>{16, 128, 16, 128};
    EXPECT_EQ(PixelText(want.data(), 4), PixelText(&out[4 * pair], 4)) << "pair " << pair;
  }
}

}  // namespace
