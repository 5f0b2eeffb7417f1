// The filter as a host gets it from KVSubPic.ax, in Wine's filter graph between a source
// and a sink of the test's choosing.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture_sink.h"
#include "graph_helpers.h"
#include "host_bitmap.h"
#include "kvsubpic.h"
#include "push_source.h"
#include "video_types.h"

// A new filter from the module's own class factory; the module stays loaded.
inline ComPtr<IBaseFilter> LoadKVSubPic() {
  static HMODULE module = LoadLibraryW(WindowsPath(KVSUBPIC_AX).c_str());
  ComPtr<IBaseFilter> filter;
  if (!module) return filter;
  typedef HRESULT(STDAPICALLTYPE * GetClassObject)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObject>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  ComPtr<IClassFactory> factory;
  if (!get || FAILED(get(CLSID_KVSubPic, IID_IClassFactory, factory.OutVoid()))) return filter;
  factory->CreateInstance(nullptr, IID_IBaseFilter, filter.OutVoid());
  return filter;
}

inline HRESULT SetUniformPicture(IBaseFilter* filter, LONG w, LONG h, const BYTE bgra[4]) {
  HostBitmap picture(w, h, bgra);
  ComPtr<IKVSubPic> subpic;
  HRESULT hr = filter->QueryInterface(IID_IKVSubPic, subpic.OutVoid());
  if (FAILED(hr)) return hr;
  return subpic->SetSubPicture(picture.handle, picture.bits, &picture.info);
}

// Push source -> KVSubPic -> capturing sink, connected with one type and running.
class PushGraph {
 public:
  // The filter from the module's class factory, or the one given.
  explicit PushGraph(const CMediaType& type, ComPtr<IBaseFilter> given = {}) : m_type(type) {
    m_source = new CPushSource({type});
    m_sink = new CCaptureSink();
    m_sourceRef = ComPtr<IBaseFilter>(m_source, true);
    m_sinkRef = ComPtr<IBaseFilter>(m_sink, true);
    graph = CreateGraph();
    filter = given ? given : LoadKVSubPic();
  }
  ~PushGraph() {
    if (graph) StopGraph(graph.Get());
  }

  // Connects and runs; false with a test failure when the graph cannot be built.
  bool Start() {
    if (!graph || !filter) {
      ADD_FAILURE() << "no graph or no filter";
      return false;
    }
    EXPECT_EQ(S_OK, graph->AddFilter(m_source, L"Source"));
    EXPECT_EQ(S_OK, graph->AddFilter(filter.Get(), L"Sub-picture"));
    EXPECT_EQ(S_OK, graph->AddFilter(m_sink, L"Sink"));
    ComPtr<IPin> in = FindPinByDirection(filter.Get(), PINDIR_INPUT);
    ComPtr<IPin> out = FindPinByDirection(filter.Get(), PINDIR_OUTPUT);
    HRESULT hr = graph->ConnectDirect(m_source->OutputPin(), in.Get(), &m_type);
    EXPECT_EQ(S_OK, hr) << "source to filter";
    if (FAILED(hr)) return false;
    hr = graph->ConnectDirect(out.Get(), m_sink->InputPin(), &m_type);
    EXPECT_EQ(S_OK, hr) << "filter to sink";
    if (FAILED(hr)) return false;
    // No clock: samples go through as fast as they are pushed.
    ComPtr<IMediaFilter> media = graph.As<IMediaFilter>(IID_IMediaFilter);
    media->SetSyncSource(nullptr);
    hr = RunGraph(graph.Get());
    EXPECT_EQ(S_OK, hr) << "run";
    return SUCCEEDED(hr);
  }

  HRESULT Push(const std::vector<BYTE>& frame, const AM_MEDIA_TYPE* newType = nullptr) {
    const REFERENCE_TIME start = m_next * 400000;
    ++m_next;
    return m_source->Deliver(frame.data(), static_cast<long>(frame.size()), start,
                             start + 400000, newType);
  }
  CCaptureSink& Sink() { return *m_sink; }
  // For buffer requests before Start.
  CPushSource& Source() { return *m_source; }

  ComPtr<IGraphBuilder> graph;
  ComPtr<IBaseFilter> filter;

 private:
  CMediaType m_type;
  CPushSource* m_source;
  CCaptureSink* m_sink;
  ComPtr<IBaseFilter> m_sourceRef;
  ComPtr<IBaseFilter> m_sinkRef;
  REFERENCE_TIME m_next = 0;
};

// A frame of one repeated pixel of bytesPerPixel bytes, rows padded to 4 bytes.
inline std::vector<BYTE> UniformFrame(LONG width, LONG rows, int bytesPerPixel,
                                      std::vector<BYTE> pixel) {
  const LONG stride = (width * bytesPerPixel + 3) & ~3;
  std::vector<BYTE> frame(static_cast<size_t>(stride) * rows, 0);
  for (LONG r = 0; r < rows; ++r)
    for (LONG x = 0; x < width; ++x)
      std::memcpy(&frame[r * stride + x * bytesPerPixel], pixel.data(), bytesPerPixel);
  return frame;
}

// "b,g,r[,a]" of one pixel, for messages that show what broke.
inline std::string PixelText(const BYTE* p, int bytes) {
  std::string text;
  for (int i = 0; i < bytes; ++i) text += (i ? "," : "") + std::to_string(p[i]);
  return text;
}
