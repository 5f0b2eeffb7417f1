// The transform in a real Media Session: an H.264 MP4 made by ffmpeg as the source, the
// transform as a topology node, a sample grabber as the sink. Every frame must reach the
// grabber with the picture drawn, and the session must end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "graph_helpers.h"
#include "host_bitmap.h"
#include "new_transform.h"

namespace {

const UINT32 W = 16, H = 8;
const size_t FRAMES = 3;

// Copies of the frames the grabber was handed, in order.
class Grabber : public IMFSampleGrabberSinkCallback {
 public:
  Grabber() { InitializeCriticalSection(&m_lock); }
  ~Grabber() { DeleteCriticalSection(&m_lock); }

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMFClockStateSink ||
        iid == IID_IMFSampleGrabberSinkCallback) {
      *out = static_cast<IMFSampleGrabberSinkCallback*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the test's stack, past the session.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }

  STDMETHODIMP OnClockStart(MFTIME, LONGLONG) override { return S_OK; }
  STDMETHODIMP OnClockStop(MFTIME) override { return S_OK; }
  STDMETHODIMP OnClockPause(MFTIME) override { return S_OK; }
  STDMETHODIMP OnClockRestart(MFTIME) override { return S_OK; }
  STDMETHODIMP OnClockSetRate(MFTIME, float) override { return S_OK; }
  STDMETHODIMP OnSetPresentationClock(IMFPresentationClock*) override { return S_OK; }
  STDMETHODIMP OnShutdown() override { return S_OK; }
  STDMETHODIMP OnProcessSample(REFGUID major, DWORD, LONGLONG time, LONGLONG, const BYTE* bytes,
                               DWORD size) override {
    EnterCriticalSection(&m_lock);
    if (major == MFMediaType_Video) {
      m_frames.emplace_back(bytes, bytes + size);
      m_times.push_back(time);
    }
    LeaveCriticalSection(&m_lock);
    return S_OK;
  }

  std::vector<std::vector<BYTE>> Frames() {
    EnterCriticalSection(&m_lock);
    std::vector<std::vector<BYTE>> frames = m_frames;
    LeaveCriticalSection(&m_lock);
    return frames;
  }
  std::vector<LONGLONG> Times() {
    EnterCriticalSection(&m_lock);
    std::vector<LONGLONG> times = m_times;
    LeaveCriticalSection(&m_lock);
    return times;
  }

 private:
  CRITICAL_SECTION m_lock;
  std::vector<std::vector<BYTE>> m_frames;
  std::vector<LONGLONG> m_times;
};

// The picture: (R, G, B) = (200, 100, 50) over the whole frame, opaque in the top half and
// alpha 128 in the bottom half (a bottom-up DIB: memory rows 4-7 are the top).
HRESULT GivePicture(IMFTransform* transform) {
  const BYTE half[4] = {50, 100, 200, 128};
  HostBitmap bitmap(W, H, half);
  const BYTE opaque[4] = {50, 100, 200, 255};
  for (LONG row = H / 2; row < static_cast<LONG>(H); ++row)
    for (LONG x = 0; x < static_cast<LONG>(W); ++x) std::memcpy(bitmap.Pixel(row, x), opaque, 4);
  ComPtr<IKVSubPic> subpic;
  HRESULT hr = transform->QueryInterface(IID_IKVSubPic, subpic.OutVoid());
  if (SUCCEEDED(hr)) hr = subpic->SetSubPicture(bitmap.handle, bitmap.bits, &bitmap.info);
  return hr;
}

// The frame that must reach the grabber. The MP4's flat colour (0x64, 0x50, 0x3C) decodes
// (ffmpeg's decode, which Wine's GStreamer libav decoder shares) to Y, U, V = 88, 116, 138;
// the picture is Y, U, V = 122, 91, 175. Blend: d + floor((s - d) * e / 256), e = 256 for
// alpha 255 and 128 for alpha 128. Top half: the picture's own bytes; bottom half:
// Y 88 + floor(34 * 128 / 256) = 105, U 116 + floor(-25 * 128 / 256) = 103,
// V 138 + floor(37 * 128 / 256) = 156. The 2x2 blocks of 4:2:0 chroma and the pixel pairs
// of YUY2 never straddle the two halves.
enum Layout { NV12, I420, YV12, YUY2 };
std::vector<BYTE> ExpectedFrame(Layout layout) {
  const BYTE top[3] = {122, 91, 175}, bottom[3] = {105, 103, 156};
  std::vector<BYTE> frame;
  if (layout == YUY2) {
    for (UINT32 y = 0; y < H; ++y) {
      const BYTE* p = y < H / 2 ? top : bottom;
      for (UINT32 x = 0; x < W / 2; ++x) frame.insert(frame.end(), {p[0], p[1], p[0], p[2]});
    }
    return frame;
  }
  for (UINT32 y = 0; y < H; ++y) frame.insert(frame.end(), W, (y < H / 2 ? top : bottom)[0]);
  for (int plane = 0; plane < (layout == NV12 ? 1 : 2); ++plane) {
    for (UINT32 y = 0; y < H / 2; ++y) {
      const BYTE* p = y < H / 4 ? top : bottom;
      if (layout == NV12) {
        for (UINT32 x = 0; x < W / 2; ++x) frame.insert(frame.end(), {p[1], p[2]});
      } else {
        const bool u = (plane == 0) == (layout == I420);
        frame.insert(frame.end(), W / 2, u ? p[1] : p[2]);
      }
    }
  }
  return frame;
}

// Where the source lists an uncompressed type of the subtype (Wine's, which decodes
// inside GStreamer), it is made the stream's type, so the topology needs no decoder;
// otherwise (Windows: H.264 alone) the topology loader puts a decoder in.
HRESULT ChooseListedType(IMFStreamDescriptor* stream, const GUID& subtype, bool* listed) {
  *listed = false;
  ComPtr<IMFMediaTypeHandler> handler;
  HRESULT hr = stream->GetMediaTypeHandler(handler.Out());
  DWORD count = 0;
  if (SUCCEEDED(hr)) hr = handler->GetMediaTypeCount(&count);
  for (DWORD i = 0; SUCCEEDED(hr) && i < count; ++i) {
    ComPtr<IMFMediaType> type;
    GUID listedSubtype = GUID_NULL;
    if (FAILED(handler->GetMediaTypeByIndex(i, type.Out())) ||
        FAILED(type->GetGUID(MF_MT_SUBTYPE, &listedSubtype)) || listedSubtype != subtype)
      continue;
    *listed = true;
    return handler->SetCurrentMediaType(type.Get());
  }
  return hr;
}

struct SessionRun {
  HRESULT failure = S_OK;
  std::string where;
  bool ended = false;
  bool sourceListedType = false;
};

// Topology: source node -> transform node holding the transform itself -> grabber node.
HRESULT BuildTopology(IMFMediaSource* source, IMFTransform* transform, const GUID& subtype,
                      Grabber* grabber, IMFTopology** out, SessionRun* run) {
  ComPtr<IMFPresentationDescriptor> presentation;
  ComPtr<IMFStreamDescriptor> stream;
  BOOL selected = FALSE;
  HRESULT hr = source->CreatePresentationDescriptor(presentation.Out());
  if (SUCCEEDED(hr)) hr = presentation->GetStreamDescriptorByIndex(0, &selected, stream.Out());
  if (SUCCEEDED(hr)) hr = ChooseListedType(stream.Get(), subtype, &run->sourceListedType);
  if (FAILED(hr)) return hr;

  ComPtr<IMFMediaType> sinkType;
  ComPtr<IMFActivate> sink;
  hr = MFCreateMediaType(sinkType.Out());
  if (SUCCEEDED(hr)) hr = sinkType->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  if (SUCCEEDED(hr)) hr = sinkType->SetGUID(MF_MT_SUBTYPE, subtype);
  if (SUCCEEDED(hr)) hr = MFCreateSampleGrabberSinkActivate(sinkType.Get(), grabber, sink.Out());
  // The grabber keeps the presentation clock's pace (0.3 s): with
  // MF_SAMPLEGRABBERSINK_IGNORE_CLOCK, Wine's session now and then never sends
  // MESessionEnded, with or without the transform.
  if (FAILED(hr)) return hr;

  ComPtr<IMFTopology> topology;
  ComPtr<IMFTopologyNode> sourceNode, transformNode, sinkNode;
  hr = MFCreateTopology(topology.Out());
  if (SUCCEEDED(hr)) hr = MFCreateTopologyNode(MF_TOPOLOGY_SOURCESTREAM_NODE, sourceNode.Out());
  if (SUCCEEDED(hr)) hr = sourceNode->SetUnknown(MF_TOPONODE_SOURCE, source);
  if (SUCCEEDED(hr))
    hr = sourceNode->SetUnknown(MF_TOPONODE_PRESENTATION_DESCRIPTOR, presentation.Get());
  if (SUCCEEDED(hr)) hr = sourceNode->SetUnknown(MF_TOPONODE_STREAM_DESCRIPTOR, stream.Get());
  if (SUCCEEDED(hr)) hr = MFCreateTopologyNode(MF_TOPOLOGY_TRANSFORM_NODE, transformNode.Out());
  if (SUCCEEDED(hr)) hr = transformNode->SetObject(transform);
  if (SUCCEEDED(hr)) hr = MFCreateTopologyNode(MF_TOPOLOGY_OUTPUT_NODE, sinkNode.Out());
  if (SUCCEEDED(hr)) hr = sinkNode->SetObject(sink.Get());
  if (SUCCEEDED(hr)) hr = topology->AddNode(sourceNode.Get());
  if (SUCCEEDED(hr)) hr = topology->AddNode(transformNode.Get());
  if (SUCCEEDED(hr)) hr = topology->AddNode(sinkNode.Get());
  if (SUCCEEDED(hr)) hr = sourceNode->ConnectOutput(0, transformNode.Get(), 0);
  if (SUCCEEDED(hr)) hr = transformNode->ConnectOutput(0, sinkNode.Get(), 0);
  if (SUCCEEDED(hr)) *out = topology.Detach();
  return hr;
}

// The session's events until MESessionEnded, a failure, or the deadline: polled, so a
// session that goes quiet cannot hang the test.
void RunUntilEnded(IMFMediaSession* session, DWORD deadlineMs, SessionRun* run) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < deadlineMs) {
    ComPtr<IMFMediaEvent> event;
    HRESULT hr = session->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.Out());
    if (hr == MF_E_NO_EVENTS_AVAILABLE) {
      Sleep(5);
      continue;
    }
    MediaEventType type = MEUnknown;
    HRESULT status = S_OK;
    if (SUCCEEDED(hr)) hr = event->GetType(&type);
    if (SUCCEEDED(hr)) hr = event->GetStatus(&status);
    if (FAILED(hr) || FAILED(status)) {
      run->failure = FAILED(hr) ? hr : status;
      run->where = "session event " + std::to_string(type);
      return;
    }
    if (type == MESessionTopologySet) {
      PROPVARIANT from;
      PropVariantInit(&from);
      hr = session->Start(&GUID_NULL, &from);
      if (FAILED(hr)) {
        run->failure = hr;
        run->where = "Start";
        return;
      }
    } else if (type == MESessionEnded) {
      run->ended = true;
      return;
    }
  }
  run->where = "no MESessionEnded within the deadline";
}

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08lx", static_cast<unsigned long>(hr));
  return text;
}

struct Case {
  const char* name;
  const GUID* subtype;
  Layout layout;
};

class TransformSession : public ::testing::TestWithParam<Case> {};

TEST_P(TransformSession, EveryFrameReachesTheSinkWithThePicture) {
  const Case& c = GetParam();
  ComPtr<IMFTransform> transform = NewTransform();
  ASSERT_TRUE(transform);
  ASSERT_EQ(S_OK, GivePicture(transform.Get()));

  ComPtr<IMFSourceResolver> resolver;
  ComPtr<IUnknown> object;
  MF_OBJECT_TYPE objectType = MF_OBJECT_INVALID;
  ASSERT_EQ(S_OK, MFCreateSourceResolver(resolver.Out()));
  ASSERT_EQ(S_OK, resolver->CreateObjectFromURL(WindowsPath(KV_SESSION_MP4).c_str(),
                                                MF_RESOLUTION_MEDIASOURCE, nullptr, &objectType,
                                                object.Out()));
  ComPtr<IMFMediaSource> source = object.As<IMFMediaSource>(IID_IMFMediaSource);
  ASSERT_TRUE(source);

  Grabber grabber;
  SessionRun run;
  ComPtr<IMFTopology> topology;
  HRESULT hr = BuildTopology(source.Get(), transform.Get(), *c.subtype, &grabber, topology.Out(),
                             &run);
  ComPtr<IMFMediaSession> session;
  if (SUCCEEDED(hr)) hr = MFCreateMediaSession(nullptr, session.Out());
  if (SUCCEEDED(hr)) hr = session->SetTopology(0, topology.Get());
  EXPECT_EQ(S_OK, hr) << Hex(hr);
  if (SUCCEEDED(hr)) RunUntilEnded(session.Get(), 20000, &run);
  // Wine's MESessionClosed does not always come: Shutdown without waiting for it.
  if (session) EXPECT_EQ(S_OK, session->Shutdown());
  source->Shutdown();

  EXPECT_TRUE(run.ended) << run.where << " " << Hex(run.failure);
  std::printf("%s: the source %s the type itself\n", c.name,
              run.sourceListedType ? "listed" : "did not list (a decoder was put in for)");
  const std::vector<std::vector<BYTE>> frames = grabber.Frames();
  ASSERT_EQ(FRAMES, frames.size());
  const std::vector<BYTE> want = ExpectedFrame(c.layout);
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(want, frames[i]) << "frame " << i;
  const std::vector<LONGLONG> times = grabber.Times();
  for (size_t i = 1; i < times.size(); ++i) EXPECT_LT(times[i - 1], times[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Layouts, TransformSession,
                         ::testing::Values(Case{"NV12", &MFVideoFormat_NV12, NV12},
                                           Case{"I420", &MFVideoFormat_I420, I420},
                                           Case{"YV12", &MFVideoFormat_YV12, YV12},
                                           Case{"YUY2", &MFVideoFormat_YUY2, YUY2}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
