// KVSubPic.ax between Wine's AVI splitter and its Sample Grabber with Null Renderer, over
// uncompressed AVIs of one colour made with ffmpeg at build time.
#include "overlay_graph.h"

namespace {

std::wstring Avi(const char* name) { return WindowsPath(std::string(KV_FILTER_AVI_DIR "/") + name); }

struct AviCase {
  const char* name;
  const char* file;
  LONG width, height;  // of the AVI's frames
  int bytes;           // per pixel, or per pixel pair for YUY2
  BYTE picture[4];
  LONG pictureWidth, pictureHeight;
  std::vector<BYTE> expected;
};

TEST(GraphAvi, SplitterFramesComeOutBlended) {
  ComScope com;
  // The AVIs hold grey 64 (ffmpeg's colour source keeps greys exact) and YUY2 black
  // (Y 16, U and V 128). Orange 200, 100, 50 at alpha 128: 64 + (136 * 128 >> 8) = 132,
  // 64 + (36 * 128 >> 8) = 82, 64 + (-14 * 128 >> 8) = 64 - 7 = 57. Opaque white on YUY2 black (e = 256): its own 234
  // and 128. A uniform picture stays uniform when scaled.
  const AviCase cases[] = {
      {"RGB24, picture of the frame size", "grey_bgr24.avi", 8, 4, 3, {200, 100, 50, 128}, 8, 4, {132, 82, 57}},
      {"RGB24, scaled picture", "grey_bgr24.avi", 8, 4, 3, {200, 100, 50, 128}, 3, 7, {132, 82, 57}},
      {"RGB32, picture of the frame size", "grey_bgra.avi", 6, 2, 4, {200, 100, 50, 128}, 6, 2, {132, 82, 57, 255}},
      {"RGB32, scaled picture", "grey_bgra.avi", 6, 2, 4, {200, 100, 50, 128}, 12, 1, {132, 82, 57, 255}},
      {"YUY2, picture of the frame size", "black_yuy2.avi", 8, 2, 4, {255, 255, 255, 255}, 8, 2, {234, 128, 234, 128}},
      {"YUY2, scaled picture", "black_yuy2.avi", 8, 2, 4, {255, 255, 255, 255}, 2, 6, {234, 128, 234, 128}},
  };
  for (const AviCase& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IGraphBuilder> graph = CreateGraph();
    ComPtr<IBaseFilter> filter = LoadKVSubPic();
    ASSERT_TRUE(graph && filter);
    ComPtr<IPin> video;
    ASSERT_EQ(S_OK, AddAviSource(graph.Get(), Avi(c.file), &video));
    ASSERT_EQ(S_OK, graph->AddFilter(filter.Get(), L"Sub-picture"));
    GrabberTap tap;
    ASSERT_EQ(S_OK, tap.Add(graph.Get()));
    ASSERT_EQ(S_OK, graph->ConnectDirect(video.Get(), FindPinByDirection(filter.Get(), PINDIR_INPUT).Get(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(FindPinByDirection(filter.Get(), PINDIR_OUTPUT).Get(), tap.GrabberInput().Get(), nullptr));
    ASSERT_EQ(S_OK, tap.ConnectRenderer(graph.Get()));
    ASSERT_EQ(S_OK, SetUniformPicture(filter.Get(), c.pictureWidth, c.pictureHeight, c.picture));
    graph.As<IMediaFilter>(IID_IMediaFilter)->SetSyncSource(nullptr);
    ASSERT_EQ(S_OK, RunGraph(graph.Get()));
    ASSERT_TRUE(tap.WaitForGrabs(3, 5000));
    ASSERT_EQ(S_OK, StopGraph(graph.Get())) << "the graph stops at the end of the stream";

    const LONG units = c.bytes == 4 && std::string(c.file).find("yuy2") != std::string::npos
                           ? c.width / 2 : c.width;
    const std::vector<BYTE> expected = UniformFrame(units, c.height, c.bytes, c.expected);
    for (const GrabberTap::Grab& grab : tap.Grabs()) {
      ASSERT_EQ(expected.size(), grab.bytes.size());
      for (size_t i = 0; i < expected.size(); i += c.bytes)
        ASSERT_EQ(PixelText(&expected[i], c.bytes), PixelText(&grab.bytes[i], c.bytes)) << "byte " << i;
    }
  }
}

}  // namespace
