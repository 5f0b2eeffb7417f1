// Connections of the in-place filter in Wine's filter graph, between our push source and
// capture sink: accepted and refused types, the check against the other side's peer,
// reconnection with another type, and one allocator through the filter.
#include <gtest/gtest.h>

#include "capture_sink.h"
#include "graph_helpers.h"
#include "invert_filter.h"
#include "push_source.h"
#include "video_types.h"

namespace {

// An 8 by 4 picture at 4 bytes a pixel: a frame is 8 * 4 * 4 = 128 bytes, which the buffer size
// checks below are measured against.
const VideoLayout kRgb32{&MEDIASUBTYPE_RGB32, 8, 4, false, false};
const VideoLayout kYuy2{&MEDIASUBTYPE_YUY2, 8, 4, false, false};

// Fixture with a graph that already holds the filter under test but none of its peers; each test
// adds its own source and sink and picks the order of connections, since which side connects first
// decides whose types and allocator count. The graph holds references to the filters, and the
// fixture holds one more on each, so the raw pointers stay usable for the whole test.
class Connect : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(m_com.Result()));
    m_graph = CreateGraph();
    ASSERT_TRUE(m_graph);
    HRESULT hr = S_OK;
    m_filter = new CInvertFilter(nullptr, &hr);
    m_filter->NonDelegatingAddRef();
    ASSERT_EQ(m_graph->AddFilter(m_filter, L"Invert"), S_OK);
  }
  // Stops the graph before letting go of it, then drops the fixture's own references, which match
  // the AddRef calls made when the filters were created. The null checks cover a SetUp that failed
  // before the graph or filter existed.
  void TearDown() override {
    if (m_graph) StopGraph(m_graph.Get());
    m_graph.Reset();
    for (CBaseFilter* f : m_peers) static_cast<IBaseFilter*>(f)->Release();
    if (m_filter) m_filter->NonDelegatingRelease();
  }
  CPushSource* AddSource(const std::vector<CMediaType>& types) {
    auto* source = new CPushSource(types);
    static_cast<IBaseFilter*>(source)->AddRef();
    m_peers.push_back(source);
    EXPECT_EQ(m_graph->AddFilter(source, L"Source"), S_OK);
    return source;
  }
  // With an empty list the sink takes whatever it is offered: the tests below connect such a sink
  // with both RGB32 and YUY2. A non-empty list limits it.
  CCaptureSink* AddSink(const std::vector<CMediaType>& accepted = {}) {
    auto* sink = new CCaptureSink(accepted);
    static_cast<IBaseFilter*>(sink)->AddRef();
    m_peers.push_back(sink);
    EXPECT_EQ(m_graph->AddFilter(sink, L"Sink"), S_OK);
    return sink;
  }
  IPin* In() { return m_filter->Input(); }
  IPin* Out() { return m_filter->Output(); }

  // Declared first so that it is destroyed last: COM stays initialised until the other members are
  // gone.
  ComScope m_com;
  ComPtr<IGraphBuilder> m_graph;
  CInvertFilter* m_filter = nullptr;
  std::vector<CBaseFilter*> m_peers;
};

TEST_F(Connect, InputTakesAcceptedTypesAndRefusesOthers) {
  struct Case {
    VideoLayout layout;
    const GUID* major;
    bool accepted;
  };
  // The two refused rows differ from accepted ones in one respect each: ARGB32 has a subtype the
  // filter doesn't take, and the last row pairs an accepted subtype with the audio major type.
  const Case cases[] = {
      {{&MEDIASUBTYPE_RGB24, 7, 3, false, false}, &MEDIATYPE_Video, true},
      {{&MEDIASUBTYPE_RGB32, 8, 4, true, false}, &MEDIATYPE_Video, true},
      {{&MEDIASUBTYPE_YUY2, 8, 2, false, true}, &MEDIATYPE_Video, true},
      {{&MEDIASUBTYPE_ARGB32, 8, 4, false, false}, &MEDIATYPE_Video, false},
      {{&MEDIASUBTYPE_RGB32, 8, 4, false, false}, &MEDIATYPE_Audio, false},
  };
  CPushSource* source = AddSource({});
  for (const Case& c : cases) {
    CMediaType mt = MakeVideoType(c.layout);
    mt.SetType(c.major);
    source->SetTypes({mt});
    // No type is passed, so the source's one-entry list is what gets proposed, and a failure means
    // that this entry was turned down.
    const HRESULT hr = m_graph->ConnectDirect(source->OutputPin(), In(), nullptr);
    if (c.accepted) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_TRUE(ConnectionType(In()) == mt);
      EXPECT_TRUE(ConnectionType(source->OutputPin()) == mt);
    } else {
      EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
      EXPECT_FALSE(m_filter->Input()->IsConnected());
      // Offered directly, the refusal names the type.
      EXPECT_EQ(In()->QueryAccept(&mt), S_FALSE);
    }
    // Disconnect on the graph breaks one pin's side of a connection, so both ends are named. The
    // source is reused for the next row and has to be free by then. After a refused row there is
    // nothing to break, hence the ignored results.
    m_graph->Disconnect(source->OutputPin());
    m_graph->Disconnect(In());
  }
}

TEST_F(Connect, BothSidesCarryOneTypeAndOneAllocator) {
  CPushSource* source = AddSource({MakeVideoType(kRgb32)});
  CCaptureSink* sink = AddSink();
  ASSERT_EQ(m_graph->ConnectDirect(source->OutputPin(), In(), nullptr), S_OK);
  // The output proposes what upstream offers: the sink has no types of its own.
  ASSERT_EQ(m_graph->ConnectDirect(Out(), sink->InputPin(), nullptr), S_OK);
  // RGB32 was never named for this link; it came from the source through the filter's input.
  EXPECT_TRUE(ConnectionType(Out()) == MakeVideoType(kRgb32));

  IMemAllocator* shared = source->Allocator();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(m_filter->Input()->PeekAllocator(), shared);
  EXPECT_EQ(m_filter->Output()->PeekAllocator(), shared);
  ALLOCATOR_PROPERTIES props = {};
  ASSERT_EQ(shared->GetProperties(&props), S_OK);
  // At least 128 bytes; an allocator may round the size up, so the check isn't for equality.
  EXPECT_GE(props.cbBuffer, FrameBytes(kRgb32));
}

TEST_F(Connect, OutputFirstStillSharesTheDownstreamAllocator) {
  CPushSource* source = AddSource({MakeVideoType(kRgb32)});
  CCaptureSink* sink = AddSink();
  // Neither the sink nor an upstream peer can supply a type yet, so the test passes one. The cast
  // to a const reference allows the address of a temporary to be taken; the temporary lives until
  // the full expression ends, which covers the call.
  ASSERT_EQ(m_graph->ConnectDirect(Out(), sink->InputPin(), &static_cast<const AM_MEDIA_TYPE&>(
                                                                 MakeVideoType(kRgb32))),
            S_OK);
  // The output already has an allocator when the input connects. The source must end up on that
  // one, or each frame would have to be copied.
  ASSERT_EQ(m_graph->ConnectDirect(source->OutputPin(), In(), nullptr), S_OK);
  IMemAllocator* shared = m_filter->Output()->PeekAllocator();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(source->Allocator(), shared);
  EXPECT_EQ(m_filter->Input()->PeekAllocator(), shared);
}

TEST_F(Connect, SinkAllocatorItInsistsOnIsKeptApart) {
  CPushSource* source = AddSource({MakeVideoType(kRgb32)});
  CCaptureSink* sink = AddSink();
  // Set before the output connects, because the allocator is settled during the connection.
  sink->InsistOnOwnAllocator(true);
  ASSERT_EQ(m_graph->ConnectDirect(source->OutputPin(), In(), nullptr), S_OK);
  ASSERT_EQ(m_graph->ConnectDirect(Out(), sink->InputPin(), nullptr), S_OK);
  // A null allocator would also differ from the source's, so it is ruled out first.
  EXPECT_NE(m_filter->Output()->PeekAllocator(), nullptr);
  EXPECT_NE(m_filter->Output()->PeekAllocator(), source->Allocator());
  ALLOCATOR_PROPERTIES props = {};
  ASSERT_EQ(m_filter->Output()->PeekAllocator()->GetProperties(&props), S_OK);
  EXPECT_GE(props.cbBuffer, FrameBytes(kRgb32)) << "own buffers hold a whole frame";
}

TEST_F(Connect, InputAsksTheDownstreamPeerFirst) {
  // The sink takes RGB32 only; once the output is connected, the input refuses YUY2.
  CPushSource* source = AddSource({MakeVideoType(kYuy2)});
  CCaptureSink* sink = AddSink({MakeVideoType(kRgb32)});
  ASSERT_EQ(m_graph->ConnectDirect(Out(), sink->InputPin(), &static_cast<const AM_MEDIA_TYPE&>(
                                                                 MakeVideoType(kRgb32))),
            S_OK);
  // The filter itself takes YUY2, so this refusal can come only from asking the sink.
  EXPECT_TRUE(FAILED(m_graph->ConnectDirect(source->OutputPin(), In(), nullptr)));
  CMediaType yuy2 = MakeVideoType(kYuy2);
  EXPECT_EQ(In()->QueryAccept(&yuy2), S_FALSE);
  // RGB32 is still accepted after the failed attempt, so the input refuses by type and not because
  // its output is taken.
  CMediaType rgb32 = MakeVideoType(kRgb32);
  EXPECT_EQ(In()->QueryAccept(&rgb32), S_OK);
}

TEST_F(Connect, OutputAsksTheUpstreamPeerFirst) {
  CPushSource* source = AddSource({MakeVideoType(kRgb32)});
  CCaptureSink* sink = AddSink();
  ASSERT_EQ(m_graph->ConnectDirect(source->OutputPin(), In(), nullptr), S_OK);
  CMediaType yuy2 = MakeVideoType(kYuy2);
  EXPECT_EQ(Out()->QueryAccept(&yuy2), S_FALSE) << "the source cannot send YUY2";
  // The sink would take YUY2; what stops the connection is that the source lists RGB32 alone.
  EXPECT_TRUE(FAILED(m_graph->ConnectDirect(Out(), sink->InputPin(), &yuy2)));
  EXPECT_FALSE(m_filter->Output()->IsConnected());
}

TEST_F(Connect, OutputWithAnotherTypeReconnectsTheInput) {
  CPushSource* source = AddSource({MakeVideoType(kRgb32), MakeVideoType(kYuy2)});
  CCaptureSink* sink = AddSink();
  ASSERT_EQ(m_graph->ConnectDirect(source->OutputPin(), In(), nullptr), S_OK);
  // The source lists RGB32 first, so the input starts with the type that the output is about to
  // leave.
  ASSERT_TRUE(ConnectionType(In()) == MakeVideoType(kRgb32));
  // Taken as a baseline, so that the later check counts just the reconnection: exactly one more
  // completed connect, neither none nor a repeated one.
  const int inputConnects = m_filter->CompleteConnectCalls(PINDIR_INPUT);

  CMediaType yuy2 = MakeVideoType(kYuy2);
  ASSERT_EQ(m_graph->ConnectDirect(Out(), sink->InputPin(), &yuy2), S_OK);
  EXPECT_TRUE(ConnectionType(Out()) == yuy2);
  EXPECT_TRUE(ConnectionType(In()) == yuy2) << "the input follows the output's type";
  EXPECT_TRUE(ConnectionType(source->OutputPin()) == yuy2);
  EXPECT_EQ(m_filter->CompleteConnectCalls(PINDIR_INPUT), inputConnects + 1);
  // The reconnection settles the allocator anew, and both sides must still agree on it afterwards.
  EXPECT_EQ(m_filter->Input()->PeekAllocator(), m_filter->Output()->PeekAllocator());
}

TEST_F(Connect, DisconnectAndConnectAgainWithAnotherType) {
  CPushSource* source = AddSource({MakeVideoType(kRgb32)});
  CCaptureSink* sink = AddSink();
  ASSERT_EQ(m_graph->ConnectDirect(source->OutputPin(), In(), nullptr), S_OK);
  ASSERT_EQ(m_graph->ConnectDirect(Out(), sink->InputPin(), nullptr), S_OK);

  // Connections are refused and kept while the graph runs.
  ASSERT_EQ(RunGraph(m_graph.Get()), S_OK);
  // Called on the pin itself, so the answer is the pin's own and not the graph's.
  EXPECT_EQ(In()->Disconnect(), VFW_E_NOT_STOPPED);
  EXPECT_TRUE(m_filter->Input()->IsConnected());
  ASSERT_EQ(StopGraph(m_graph.Get()), S_OK);

  // Two links have four ends, and each pin is disconnected on its own.
  for (IPin* pin : {source->OutputPin(), In(), Out(), sink->InputPin()})
    EXPECT_EQ(m_graph->Disconnect(pin), S_OK);
  EXPECT_FALSE(m_filter->Input()->IsConnected());
  // Disconnecting also drops the allocator, so the next connection can't pick up buffers sized for
  // the old type.
  EXPECT_EQ(m_filter->Output()->PeekAllocator(), nullptr);

  // The list is replaced while the source is unconnected, and neither link below names a type, so
  // YUY2 has to travel from the source to the sink.
  source->SetTypes({MakeVideoType(kYuy2)});
  ASSERT_EQ(m_graph->ConnectDirect(source->OutputPin(), In(), nullptr), S_OK);
  ASSERT_EQ(m_graph->ConnectDirect(Out(), sink->InputPin(), nullptr), S_OK);
  EXPECT_TRUE(ConnectionType(Out()) == MakeVideoType(kYuy2));
  EXPECT_TRUE(ConnectionType(sink->InputPin()) == MakeVideoType(kYuy2));
}

TEST_F(Connect, PinsRefuseWrongDirectionsAndSecondConnections) {
  CPushSource* source = AddSource({MakeVideoType(kRgb32)});
  CMediaType rgb32 = MakeVideoType(kRgb32);
  // An output pin is offered another output as its peer. The type is one the filter takes and the
  // pin is still free, so direction is the reason left.
  EXPECT_EQ(Out()->ReceiveConnection(source->OutputPin(), &rgb32), VFW_E_INVALID_DIRECTION);
  ASSERT_EQ(m_graph->ConnectDirect(source->OutputPin(), In(), nullptr), S_OK);
  // Same peer and same type as the existing connection, so being connected is the reason left. The
  // check after it shows that the refused call left the first peer in place.
  EXPECT_EQ(In()->ReceiveConnection(source->OutputPin(), &rgb32), VFW_E_ALREADY_CONNECTED);
  // ConnectedTo hands out a reference, which the smart pointer releases.
  ComPtr<IPin> peer;
  ASSERT_EQ(In()->ConnectedTo(peer.Out()), S_OK);
  EXPECT_EQ(peer.Get(), source->OutputPin());
}

}  // namespace
