// The host's picture calls against a graph that holds a frame downstream: a paused
// renderer keeps its first frame inside Receive until Run, and the calls must not wait
// for that; nor may Stop wait for a picture file being decoded. Every call that could
// hang runs on a thread of its own with a bounded wait.
#include <atomic>
#include <functional>
#include <memory>

#include "bmp_file.h"
#include "overlay_graph.h"

namespace {

const BYTE kDark[4] = {10, 20, 30, 255};
const BYTE kLight[4] = {200, 150, 100, 255};

struct PictureCall {
  const char* name;
  std::function<HRESULT()> call;
};

// The four picture inputs, holding what they use by value: a call left behind by a
// deadlock must not reach into the test's stack. The last two leave the light picture in
// the left half of an 8 x 4 picture.
std::vector<PictureCall> PictureCalls(IBaseFilter* filter, const std::wstring& file) {
  ComPtr<IKVSubPic> subpic;
  ComPtr<IFileSinkFilter> sink;
  EXPECT_EQ(S_OK, filter->QueryInterface(IID_IKVSubPic, subpic.OutVoid()));
  EXPECT_EQ(S_OK, filter->QueryInterface(IID_IFileSinkFilter, sink.OutVoid()));
  auto light = std::make_shared<HostBitmap>(8, 4, kLight);
  return {
      {"SetFileName", [sink, file] { return sink->SetFileName(file.c_str(), nullptr); }},
      {"GetCurFile",
       [sink] {
         LPOLESTR name = nullptr;
         const HRESULT hr = sink->GetCurFile(&name, nullptr);
         CoTaskMemFree(name);
         return hr;
       }},
      {"SetSubPicture", [subpic, light] { return subpic->SetSubPicture(light->handle, light->bits, &light->info); }},
      {"SetRegions",
       [subpic] {
         RECT left = {0, 0, 4, 4};
         return subpic->SetRegions(&left, 1);
       }},
  };
}

void ExpectEachReturnsWithinASecond(const std::vector<PictureCall>& calls) {
  for (const PictureCall& c : calls) {
    auto result = std::make_shared<HRESULT>(E_FAIL);
    const std::function<HRESULT()> call = c.call;
    const bool returned = RunWithTimeout([call, result] { *result = call(); }, 1000);
    EXPECT_TRUE(returned) << c.name << " waits for the paused graph";
    if (returned) EXPECT_EQ(S_OK, *result) << c.name;
  }
}

TEST(PausedGraph, PictureCallsReturnWhileASinkHoldsAFrameAndTheNextFrameShowsThem) {
  ComScope com;
  PushGraph graph(MakeVideoType({&MEDIASUBTYPE_RGB32, 8, 4, true, false}));
  ASSERT_EQ(S_OK, SetUniformPicture(graph.filter.Get(), 8, 4, kDark));
  ASSERT_TRUE(graph.Start());
  ASSERT_EQ(S_OK, PauseGraph(graph.graph.Get()));

  graph.Sink().BlockNextSample();
  const std::vector<BYTE> frame = UniformFrame(8, 4, 4, {0, 0, 0, 0});
  auto held = std::make_shared<HRESULT>(E_FAIL);
  PushGraph* pushing = &graph;
  BackgroundStep push([pushing, frame, held] { *held = pushing->Push(frame); });
  ASSERT_TRUE(graph.Sink().WaitUntilBlocked(5000));

  const std::wstring file = WriteBmp(L"kvsubpic_paused.bmp", 8, 4);
  ExpectEachReturnsWithinASecond(PictureCalls(graph.filter.Get(), file));

  // What a renderer does at Run: the held frame goes, and the graph streams again.
  graph.Sink().Unblock();
  ASSERT_TRUE(push.Wait(5000));
  EXPECT_EQ(S_OK, *held);
  ASSERT_EQ(S_OK, RunGraph(graph.graph.Get()));
  ASSERT_EQ(S_OK, graph.Push(frame));
  ASSERT_TRUE(graph.Sink().WaitForSamples(2, 5000));
  const std::vector<CapturedSample> samples = graph.Sink().Samples();
  // Opaque pictures replace the frame exactly: the held frame was composed before the
  // calls, the next one after them (light in the left half, the right half untouched).
  for (size_t i = 0; i < samples[0].bytes.size(); i += 4)
    ASSERT_EQ("10,20,30,255", PixelText(&samples[0].bytes[i], 4)) << "held frame, byte " << i;
  for (size_t i = 0; i < samples[1].bytes.size(); i += 4) {
    const bool left = (i / 4) % 8 < 4;
    ASSERT_EQ(left ? "200,150,100,255" : "0,0,0,0", PixelText(&samples[1].bytes[i], 4))
        << "next frame, byte " << i;
  }
  DeleteFileW(file.c_str());
}

TEST(PausedGraph, PictureCallsReturnWhileWinesNullRendererHoldsItsFirstFrame) {
  ComScope com;
  const CMediaType type = MakeVideoType({&MEDIASUBTYPE_RGB32, 8, 4, false, false});
  auto* source = new CPushSource({type});
  ComPtr<IBaseFilter> sourceRef(source, true);
  ComPtr<IGraphBuilder> graph = CreateGraph();
  ComPtr<IBaseFilter> filter = LoadKVSubPic();
  ComPtr<IBaseFilter> renderer;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IBaseFilter, renderer.OutVoid()));
  ASSERT_TRUE(graph && filter);
  ASSERT_EQ(S_OK, graph->AddFilter(sourceRef.Get(), L"Source"));
  ASSERT_EQ(S_OK, graph->AddFilter(filter.Get(), L"Sub-picture"));
  ASSERT_EQ(S_OK, graph->AddFilter(renderer.Get(), L"Null Renderer"));
  ASSERT_EQ(S_OK, graph->ConnectDirect(source->OutputPin(),
                                       FindPinByDirection(filter.Get(), PINDIR_INPUT).Get(), &type));
  ASSERT_EQ(S_OK, graph->ConnectDirect(FindPinByDirection(filter.Get(), PINDIR_OUTPUT).Get(),
                                       FindPinByDirection(renderer.Get(), PINDIR_INPUT).Get(), &type));
  ASSERT_EQ(S_OK, SetUniformPicture(filter.Get(), 8, 4, kDark));

  // The pause completes only once the renderer holds a frame, so it is not waited for.
  ComPtr<IMediaControl> control = graph.As<IMediaControl>(IID_IMediaControl);
  ASSERT_TRUE(SUCCEEDED(control->Pause()));
  const std::vector<BYTE> frame = UniformFrame(8, 4, 4, {0, 0, 0, 0});
  auto held = std::make_shared<HRESULT>(E_FAIL);
  BackgroundStep push([sourceRef, source, frame, held] {
    *held = source->Deliver(frame.data(), static_cast<long>(frame.size()), 0, 400000);
  });
  OAFilterState state = State_Stopped;
  EXPECT_EQ(S_OK, control->GetState(5000, &state)) << "the renderer never got its frame";
  EXPECT_FALSE(push.Wait(200)) << "the renderer did not hold its frame";

  const std::wstring file = WriteBmp(L"kvsubpic_paused_null.bmp", 8, 4);
  ExpectEachReturnsWithinASecond(PictureCalls(filter.Get(), file));

  ASSERT_EQ(S_OK, RunGraph(graph.Get()));
  ASSERT_TRUE(push.Wait(5000)) << "Run did not let the frame go";
  EXPECT_EQ(S_OK, *held);
  EXPECT_EQ(S_OK, StopGraph(graph.Get()));
  DeleteFileW(file.c_str());
}

TEST(PausedGraph, StopAndPauseDoNotWaitForAPictureBeingDecoded) {
  ComScope com;
  PushGraph graph(MakeVideoType({&MEDIASUBTYPE_RGB32, 8, 4, false, false}));
  ASSERT_EQ(S_OK, SetUniformPicture(graph.filter.Get(), 8, 4, kDark));
  ASSERT_TRUE(graph.Start());
  ASSERT_EQ(S_OK, graph.Push(UniformFrame(8, 4, 4, {0, 0, 0, 0})));

  // Large enough that decoding it takes far longer than a state change.
  const std::wstring file = WriteBmp(L"kvsubpic_large.bmp", 3000, 3000);
  ComPtr<IFileSinkFilter> sink = graph.filter.As<IFileSinkFilter>(IID_IFileSinkFilter);
  auto loaded = std::make_shared<std::atomic<bool>>(false);
  auto result = std::make_shared<HRESULT>(E_FAIL);
  BackgroundStep load([sink, file, loaded, result] {
    *result = sink->SetFileName(file.c_str(), nullptr);
    *loaded = true;
  });
  Sleep(50);
  ASSERT_FALSE(*loaded) << "the file decoded too fast to show anything";
  EXPECT_EQ(S_OK, StopGraph(graph.graph.Get()));
  EXPECT_FALSE(*loaded) << "Stop waited for the decode";
  EXPECT_EQ(S_OK, PauseGraph(graph.graph.Get()));
  EXPECT_FALSE(*loaded) << "Pause waited for the decode";
  ASSERT_TRUE(load.Wait(30000));
  EXPECT_EQ(S_OK, *result);
  DeleteFileW(file.c_str());
}

}  // namespace
