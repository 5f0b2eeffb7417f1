// A filter saved to a stream and loaded into a new one draws the same bytes in Wine's
// real graph: picture (from memory and from a file), regions, placement and opacity, in RGB
// and YUV frames.
#include "overlay_graph.h"

#include "bmp_file.h"

namespace {

ComScope* g_com = nullptr;

class PersistedGraphs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { g_com = new ComScope(); }
  static void TearDownTestSuite() { delete g_com; }
};

// A 7 x 5 picture whose colour and alpha change with every pixel, so that a picture
// restored a row off, mirrored or with its alpha lost draws other bytes.
HRESULT SetGradientPicture(IBaseFilter* filter) {
  const BYTE any[4] = {};
  HostBitmap picture(7, 5, any);
  for (LONG r = 0; r < 5; ++r)
    for (LONG x = 0; x < 7; ++x) {
      BYTE* p = picture.Pixel(r, x);
      p[0] = static_cast<BYTE>(30 * x);
      p[1] = static_cast<BYTE>(50 * r);
      p[2] = static_cast<BYTE>(200 - 20 * x);
      p[3] = static_cast<BYTE>(40 * r + 10 * x + 1);
    }
  ComPtr<IKVSubPic> subpic;
  HRESULT hr = filter->QueryInterface(IID_IKVSubPic, subpic.OutVoid());
  if (FAILED(hr)) return hr;
  return subpic->SetSubPicture(picture.handle, picture.bits, &picture.info);
}

HRESULT SetTwoRegions(IBaseFilter* filter) {
  ComPtr<IKVSubPic> subpic;
  HRESULT hr = filter->QueryInterface(IID_IKVSubPic, subpic.OutVoid());
  if (FAILED(hr)) return hr;
  RECT regions[] = {{0, 0, 4, 3}, {3, 2, 7, 5}};
  return subpic->SetRegions(regions, 2);
}

ComPtr<IStream> SaveFilter(IBaseFilter* filter) {
  ComPtr<IStream> stream;
  EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
  ComPtr<IPersistStream> persist;
  EXPECT_EQ(S_OK, filter->QueryInterface(IID_IPersistStream, persist.OutVoid()));
  if (!persist || !stream) return stream;
  EXPECT_EQ(S_OK, persist->Save(stream.Get(), TRUE));
  LARGE_INTEGER zero = {};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return stream;
}

HRESULT LoadFilter(IBaseFilter* filter, IStream* stream) {
  ComPtr<IPersistStream> persist;
  HRESULT hr = filter->QueryInterface(IID_IPersistStream, persist.OutVoid());
  return FAILED(hr) ? hr : persist->Load(stream);
}

// One frame of the layout, every byte different, through a graph with the filter.
std::vector<BYTE> Through(ComPtr<IBaseFilter> filter, const VideoLayout& layout) {
  PushGraph graph(MakeVideoType(layout), filter);
  if (!graph.Start()) return {};
  std::vector<BYTE> frame(FrameBytes(layout));
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<BYTE>(i * 7 + 3);
  EXPECT_EQ(S_OK, graph.Push(frame));
  if (!graph.Sink().WaitForSamples(1, 5000)) return {};
  std::vector<BYTE> out = graph.Sink().Samples()[0].bytes;
  EXPECT_NE(frame, out) << "the picture was drawn";
  return out;
}

TEST_F(PersistedGraphs, ALoadedFilterDrawsTheSavedFiltersBytes) {
  const std::wstring file = WriteBmp(L"kvsubpic_graph_persist.bmp", 6, 4, 0x90);
  const VideoLayout layouts[] = {
      {&MEDIASUBTYPE_RGB32, 12, 8, false, false},
      {&MEDIASUBTYPE_RGB24, 10, 6, true, false},
      {&MEDIASUBTYPE_YUY2, 12, 6, false, false},
      {&MEDIASUBTYPE_NV12, 12, 8, false, false},
  };
  for (bool fromFile : {false, true}) {
    ComPtr<IBaseFilter> original = LoadKVSubPic();
    ASSERT_TRUE(original);
    if (fromFile) {
      ComPtr<IFileSinkFilter> sink;
      ASSERT_EQ(S_OK, original->QueryInterface(IID_IFileSinkFilter, sink.OutVoid()));
      ASSERT_EQ(S_OK, sink->SetFileName(file.c_str(), nullptr));
    } else {
      ASSERT_EQ(S_OK, SetGradientPicture(original.Get()));
    }
    ASSERT_EQ(S_OK, SetTwoRegions(original.Get()));
    // A box at the bottom right, partly transparent, inside a window round the frame's time.
    ComPtr<IKVSubPic2> placed;
    ASSERT_EQ(S_OK, original->QueryInterface(IID_IKVSubPic2, placed.OutVoid()));
    KVSUBPIC_PLACEMENT placement = {sizeof(placement), KVSP_BOX, KVSP_BOTTOM_RIGHT, 1, 1, 6, 0,
                                    200};
    ASSERT_EQ(S_OK, placed->SetPlacement(&placement));
    ASSERT_EQ(S_OK, placed->SetTimeWindow(-1, 100000000, 0, 0));
    ComPtr<IStream> saved = SaveFilter(original.Get());
    ASSERT_TRUE(saved);
    ComPtr<IBaseFilter> loaded = LoadKVSubPic();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(S_OK, LoadFilter(loaded.Get(), saved.Get()));
    for (const VideoLayout& layout : layouts) {
      SCOPED_TRACE(std::string(fromFile ? "file, " : "memory, ") +
                   std::to_string(BitsPerPixel(*layout.subtype)) + " bits");
      const std::vector<BYTE> expected = Through(original, layout);
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(expected, Through(loaded, layout));
    }
  }
  DeleteFileW(file.c_str());
}

}  // namespace
