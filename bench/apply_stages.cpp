// Where kvsubpic-apply's time goes under Wine: the stages of its graph timed apart, each
// from Run to EC_COMPLETE with no clock, so every filter goes as fast as it can.
//   platform read   File Source + the splitter the graph picks -> a sink that drops frames
//   platform tool   ... -> the KVSubPic filter -> the tool's AVI writer
//   own read        the tool's AVI source -> the same sink
//   + overlay       ... -> the KVSubPic filter -> the same sink
//   + writer        ... -> the tool's AVI writer (no overlay)
//   tool            ... -> the KVSubPic filter -> the AVI writer: the tool's own graph
// usage: apply_stages INPUT.avi PICTURE OUTPUT.avi [ROUNDS]   (medians of ROUNDS, 3)
// KVSubPic.ax is loaded from beside the program, as the tool does.
#include <windows.h>
#include <dshow.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "avi_header.h"
#include "avi_source.h"
#include "avi_writer.h"
#include "platform/com_ptr.h"
#include "filter_loader.h"
#include "graph_pieces.h"
#include "overlay_setup.h"
#include "platform/baseclasses/streams.h"

namespace {

// Takes video only (so that intelligent connect puts the splitter in front of it), drops
// each frame and completes the run at the end of the stream.
class DropSink : public CBaseFilter, public IAMFilterMiscFlags {
 public:
  DropSink() : CBaseFilter(nullptr, nullptr, &m_lock, GUID_NULL), m_pin(this, &m_lock) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IAMFilterMiscFlags)
      return GetInterface(static_cast<IAMFilterMiscFlags*>(this), out);
    return CBaseFilter::NonDelegatingQueryInterface(iid, out);
  }
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

 private:
  class Pin : public CBaseInputPin {
   public:
    Pin(DropSink* sink, CCritSec* lock)
        : CBaseInputPin(nullptr, sink, lock, &m_created, L"In"), m_sink(sink) {}
    HRESULT CheckMediaType(const CMediaType* type) override {
      return *type->Type() == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    STDMETHODIMP EndOfStream() override { return m_sink->NotifyEvent(EC_COMPLETE, S_OK, 0); }

   private:
    HRESULT m_created = S_OK;
    DropSink* m_sink;
  };
  CCritSec m_lock;
  Pin m_pin;
};

HRESULT Add(IGraphBuilder* graph, const CLSID& id, const wchar_t* name, ComPtr<IBaseFilter>* f) {
  HRESULT hr = CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f->OutVoid());
  return SUCCEEDED(hr) ? graph->AddFilter(f->Get(), name) : hr;
}

// Connects from's free output to to's free input: through the graph's intelligent
// connect from the source, directly after that.
HRESULT Link(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to, bool intelligent) {
  ComPtr<IPin> out, in;
  if (!FindFreePin(from, PINDIR_OUTPUT, &out) || !FindFreePin(to, PINDIR_INPUT, &in)) return VFW_E_NOT_FOUND;
  return intelligent ? graph->Connect(out.Get(), in.Get())
                     : graph->ConnectDirect(out.Get(), in.Get(), nullptr);
}

struct Stage {
  const char* name;
  bool ownSource;
  bool overlay;
  bool writer;
};

// Seconds from Run to EC_COMPLETE, or a negative value when the graph cannot be built.
double RunStage(const Stage& stage, const std::wstring& input, const std::wstring& picture,
                const std::wstring& output) {
  ComPtr<IGraphBuilder> graph;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              graph.OutVoid())))
    return -1;
  ComPtr<IBaseFilter> source, overlay, sink;
  if (stage.ownSource) {
    if (CreateAviSource(input.c_str(), source.Out(), nullptr) != S_OK ||
        FAILED(graph->AddFilter(source.Get(), L"AVI source")))
      return -1;
  } else {
    ComPtr<IFileSourceFilter> load;
    if (FAILED(Add(graph.Get(), CLSID_AsyncReader, L"File Source", &source)) ||
        FAILED(source->QueryInterface(IID_IFileSourceFilter, load.OutVoid())) ||
        FAILED(load->Load(input.c_str(), nullptr)))
      return -1;
  }
  IBaseFilter* upstream = source.Get();
  bool intelligent = !stage.ownSource;
  if (stage.overlay) {
    std::wstring from;
    std::vector<std::wstring> warnings;
    ApplyFailure failure;
    if (!CreateKVSubPicFilter(false, overlay.Out(), &from, &failure) ||
        !GiveOverlayPicture(overlay.Get(), picture, {}, &warnings, &failure) ||
        FAILED(graph->AddFilter(overlay.Get(), L"KVSubPic")) ||
        FAILED(Link(graph.Get(), source.Get(), overlay.Get(), !stage.ownSource)))
      return -1;
    upstream = overlay.Get();
    intelligent = false;
  }
  if (stage.writer) {
    DeleteFileW(output.c_str());
    if (FAILED(CreateAviWriter(output.c_str(), sink.Out())) ||
        FAILED(graph->AddFilter(sink.Get(), L"AVI writer")))
      return -1;
  } else {
    DropSink* drop = new DropSink();
    drop->AddRef();
    *sink.Out() = drop;
    if (FAILED(graph->AddFilter(sink.Get(), L"Drop"))) return -1;
  }
  if (FAILED(Link(graph.Get(), upstream, sink.Get(), intelligent))) return -1;

  ComPtr<IMediaFilter> timing;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  if (FAILED(graph->QueryInterface(IID_IMediaFilter, timing.OutVoid())) ||
      FAILED(graph->QueryInterface(IID_IMediaControl, control.OutVoid())) ||
      FAILED(graph->QueryInterface(IID_IMediaEvent, events.OutVoid())))
    return -1;
  timing->SetSyncSource(nullptr);
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  long code = 0;
  bool done = SUCCEEDED(control->Run()) && events->WaitForCompletion(120000, &code) == S_OK &&
              code == EC_COMPLETE;
  QueryPerformanceCounter(&end);
  control->Stop();
  if (stage.writer) CloseAviWriter(sink.Get());
  RemoveAllFilters(graph.Get());
  if (stage.writer) DeleteFileW(output.c_str());
  return done ? static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart : -1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    fwprintf(stderr, L"usage: apply_stages INPUT.avi PICTURE OUTPUT.avi [ROUNDS]\n");
    return 2;
  }
  const std::wstring input = argv[1], picture = argv[2], output = argv[3];
  const int rounds = argc > 4 ? _wtoi(argv[4]) : 3;
  AviHeaderInfo header;
  if (!ReadAviHeader(input, &header) || header.frames <= 0) {
    fwprintf(stderr, L"apply_stages: %ls is no AVI with a frame count\n", input.c_str());
    return 2;
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  const Stage stages[] = {
      {"platform read", false, false, false},
      {"platform tool", false, true, true},
      {"own read", true, false, false},
      {"+ overlay", true, true, false},
      {"+ writer", true, false, true},
      {"tool", true, true, true},
  };
  // Rounds go stage by stage in turn, so that a busy moment of the machine hits each.
  std::vector<std::vector<double>> seconds(sizeof(stages) / sizeof(stages[0]));
  for (int r = 0; r < rounds; ++r)
    for (size_t s = 0; s < seconds.size(); ++s)
      seconds[s].push_back(RunStage(stages[s], input, picture, output));
  int status = 0;
  for (size_t s = 0; s < seconds.size(); ++s) {
    std::vector<double>& v = seconds[s];
    std::sort(v.begin(), v.end());
    double median = v[v.size() / 2];
    if (v.front() < 0) {
      printf("  %-14s  failed\n", stages[s].name);
      status = 1;
      continue;
    }
    printf("  %-14s %7.2f s %7.1f ms a frame\n", stages[s].name, median,
           1000 * median / static_cast<double>(header.frames));
  }
  CoUninitialize();
  return status;
}
