// The in-place filter between peers that Wine supplies: its AVI splitter reading
// uncompressed AVIs made at build time by ffmpeg, and its Sample Grabber with its Null
// Renderer. Reference frames come from the same graph without our filter.
#include <gtest/gtest.h>

#include <string>

#include "graph_helpers.h"
#include "invert_filter.h"
#include "video_types.h"

namespace {

const DWORD kTimeout = 5000;

// KV_GRAPH_AVI_DIR has to be a string literal, because "/" is joined to it at compile time.
std::wstring Avi(const char* name) { return WindowsPath(std::string(KV_GRAPH_AVI_DIR "/") + name); }

class WinePeers : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }
  // Build calls this too, so it has to work when nothing has been built and when a build stopped
  // half way. The graph stops before its pins and filters are released, since streaming may still
  // be using them.
  void TearDown() override {
    if (m_graph) EXPECT_EQ(StopGraph(m_graph.Get()), S_OK) << "the graph stops";
    m_video.Reset();
    m_graph.Reset();
    if (m_filter) m_filter->NonDelegatingRelease();
    m_filter = nullptr;
  }

  // splitter -> [invert ->] grabber -> null renderer
  HRESULT Build(const wchar_t* file, bool withFilter, GrabberTap* tap,
                const std::vector<GUID>* accepted = nullptr) {
    TearDown();
    m_graph = CreateGraph();
    if (!m_graph) return E_FAIL;
    ComPtr<IPin> video;
    HRESULT hr = AddAviSource(m_graph.Get(), file, &video);
    if (FAILED(hr)) return hr;
    m_video = video;
    if (FAILED(hr = tap->Add(m_graph.Get()))) return hr;
    IPin* upstream = video.Get();
    if (withFilter) {
      HRESULT created = S_OK;
      m_filter = new CInvertFilter(nullptr, &created);
      // This reference belongs to the fixture. It keeps m_filter usable after a failed Build or
      // the graph's release, and TearDown gives it back.
      m_filter->NonDelegatingAddRef();
      // Has to come before ConnectDirect, which is when CheckInputType reads the list.
      if (accepted) m_filter->SetAcceptedSubtypes(*accepted);
      if (FAILED(hr = m_graph->AddFilter(m_filter, L"Invert"))) return hr;
      // ConnectDirect puts no other filter in between, so a format our filter refuses fails here
      // instead of being converted on the way.
      if (FAILED(hr = m_graph->ConnectDirect(video.Get(), m_filter->Input(), nullptr))) return hr;
      upstream = m_filter->Output();
    }
    if (FAILED(hr = m_graph->ConnectDirect(upstream, tap->GrabberInput().Get(), nullptr))) return hr;
    return tap->ConnectRenderer(m_graph.Get());
  }

  // Runs to the end of the file; false when the graph did not complete in time.
  bool PlayToEnd() {
    if (RunGraph(m_graph.Get()) != S_OK) return false;
    ComPtr<IMediaEvent> events = m_graph.As<IMediaEvent>(IID_IMediaEvent);
    long code = 0;
    // A timeout gives a failed hr, and a graph that ended through an error or an abort gives
    // another code, so both have to be checked.
    const HRESULT hr = events->WaitForCompletion(static_cast<long>(kTimeout), &code);
    return hr == S_OK && code == EC_COMPLETE;
  }

  // Declared first so that it is destroyed last, after the smart pointers below.
  ComScope m_com;
  ComPtr<IGraphBuilder> m_graph;
  ComPtr<IPin> m_video;
  CInvertFilter* m_filter = nullptr;
};

TEST_F(WinePeers, FramesOfEachFormatArriveInvertedAndTheStreamCompletes) {
  struct Case {
    const char* file;
    const GUID* subtype;
  };
  const Case cases[] = {
      {"red_bgr24.avi", &MEDIASUBTYPE_RGB24},
      {"blue_bgra.avi", &MEDIASUBTYPE_RGB32},
      {"green_yuy2.avi", &MEDIASUBTYPE_YUY2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    GrabberTap reference;
    // The run without the filter supplies the expected bytes and times, so the test needs no
    // knowledge of row padding or of the splitter's timestamps.
    ASSERT_EQ(Build(Avi(c.file).c_str(), false, &reference), S_OK);
    ASSERT_TRUE(PlayToEnd());
    const std::vector<GrabberTap::Grab> plain = reference.Grabs();
    ASSERT_EQ(plain.size(), 3u) << "the file has three frames";

    GrabberTap tap;
    ASSERT_EQ(Build(Avi(c.file).c_str(), true, &tap), S_OK);
    EXPECT_TRUE(IsEqualGUID(*ConnectionType(m_filter->Output()).Subtype(), *c.subtype));
    ASSERT_TRUE(PlayToEnd()) << "end of stream passes through the filter";
    const std::vector<GrabberTap::Grab> got = tap.Grabs();
    ASSERT_EQ(got.size(), plain.size());
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].bytes.size(), plain[i].bytes.size());
      std::vector<BYTE> inverted = plain[i].bytes;
      for (BYTE& b : inverted) b = static_cast<BYTE>(~b);
      EXPECT_EQ(got[i].bytes, inverted) << "frame " << i;
      EXPECT_EQ(got[i].start, plain[i].start) << "frame " << i;
    }
    // A solid red 24-bit frame has bytes B=0, G=0, R=255; inverted 255, 255, 0.
    if (c.subtype == &MEDIASUBTYPE_RGB24) {
      EXPECT_EQ(got[0].bytes[0], 255);
      EXPECT_EQ(got[0].bytes[1], 255);
      EXPECT_EQ(got[0].bytes[2], 0);
    }
    // One buffer is noted per Transform call, so 3 means that no frame was skipped or processed
    // twice.
    EXPECT_EQ(m_filter->TransformedBuffers().size(), 3u);
  }
}

TEST_F(WinePeers, RefusedFormatDoesNotConnect) {
  GrabberTap tap;
  const std::vector<GUID> onlyYuy2 = {MEDIASUBTYPE_YUY2};
  // The splitter offers RGB24, CheckInputType finds only YUY2 in its list, and Build returns at
  // the first ConnectDirect. m_filter is already set by then, so the next line can look at its
  // input pin.
  EXPECT_TRUE(FAILED(Build(Avi("red_bgr24.avi").c_str(), true, &tap, &onlyYuy2)));
  EXPECT_FALSE(m_filter->Input()->IsConnected());
  GrabberTap again;
  EXPECT_EQ(Build(Avi("green_yuy2.avi").c_str(), true, &again, &onlyYuy2), S_OK);
}

TEST_F(WinePeers, SeekingThroughTheFilterMovesTheSplitter) {
  GrabberTap tap;
  ASSERT_EQ(Build(Avi("red_long.avi").c_str(), true, &tap), S_OK);
  ComPtr<IMediaSeeking> graphSeeking = m_graph.As<IMediaSeeking>(IID_IMediaSeeking);
  LONGLONG duration = 0;
  ASSERT_EQ(graphSeeking->GetDuration(&duration), S_OK);
  // Times are in units of 100 ns: 20 frames / 10 per second = 2 s = 20,000,000.
  EXPECT_EQ(duration, 20000000) << "20 frames at 10 a second";

  // 1.5 s into 2 s: frames 15 to 19 are left.
  LONGLONG position = 15000000;
  // The stop position is left alone. The graph has not run yet, so the seek takes effect before
  // the first frame is delivered.
  ASSERT_EQ(graphSeeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                       AM_SEEKING_NoPositioning), S_OK);
  // Asked at the splitter's own pin, past the graph and our filter, so the value can't be a
  // position that either of them remembers.
  ComPtr<IMediaSeeking> splitterSeeking = m_video.As<IMediaSeeking>(IID_IMediaSeeking);
  LONGLONG current = 0;
  ASSERT_EQ(splitterSeeking->GetCurrentPosition(&current), S_OK);
  EXPECT_EQ(current, 15000000) << "the splitter itself moved";
  ASSERT_TRUE(PlayToEnd());
  EXPECT_EQ(tap.Grabs().size(), 5u);
}

}  // namespace
