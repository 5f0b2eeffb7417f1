// Streaming through the in-place filter in Wine's running filter graph, between our push
// source and capture sink: frames transformed in order and in place, the copy when the
// allocators differ, Transform results, type changes, state changes, flushing, end of
// stream, new segments, quality messages and seeking. Every delivery runs on a thread
// with a timeout, so a deadlock fails the test.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "capture_sink.h"
#include "graph_helpers.h"
#include "invert_filter.h"
#include "push_source.h"
#include "video_types.h"

namespace {

// In milliseconds; it is the limit for a delivery that hangs, not a time that a passing test
// waits.
const DWORD kTimeout = 5000;
const VideoLayout kRgb32{&MEDIASUBTYPE_RGB32, 8, 4, false, false};

// Fills a frame with a pattern in which misplaced bytes show: seed 1 gives 1, 8, 15 and so on,
// modulo 256. As 7 and 256 share no factor, values repeat only after 256 bytes, and frames with
// different seeds below 256 differ at every position.
std::vector<BYTE> Frame(const VideoLayout& layout, BYTE seed) {
  std::vector<BYTE> bytes(static_cast<size_t>(FrameBytes(layout)));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(seed + i * 7);
  return bytes;
}

std::vector<BYTE> Inverted(std::vector<BYTE> bytes) {
  // The operator widens the byte to int, so the cast takes the low 8 bits back: 0x01 becomes 0xFE.
  for (BYTE& b : bytes) b = static_cast<BYTE>(~b);
  return bytes;
}

class Stream : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }
  // Also called by tests that build several graphs in turn. It doesn't clear the filter pointers,
  // so those tests set them to null before the next Build; otherwise a Build that failed early
  // would leave old pointers to be released a second time.
  void TearDown() override {
    if (m_graph) EXPECT_EQ(StopGraph(m_graph.Get()), S_OK) << "the graph stops";
    m_graph.Reset();
    for (CBaseFilter* f : {static_cast<CBaseFilter*>(m_source), static_cast<CBaseFilter*>(m_sink)})
      if (f) static_cast<IBaseFilter*>(f)->Release();
    if (m_filter) m_filter->NonDelegatingRelease();
  }

  // source -> invert -> sink, connected with one type; the sink and source may be set up
  // by configure before connecting.
  void Build(const VideoLayout& layout, bool modifiesData = true,
             void (*configure)(CPushSource*, CCaptureSink*) = nullptr, bool outputFirst = false) {
    m_layout = layout;
    m_graph = CreateGraph();
    ASSERT_TRUE(m_graph);
    HRESULT hr = S_OK;
    m_filter = new CInvertFilter(nullptr, &hr, modifiesData);
    m_filter->NonDelegatingAddRef();
    m_source = new CPushSource({MakeVideoType(layout)});
    static_cast<IBaseFilter*>(m_source)->AddRef();
    m_sink = new CCaptureSink();
    static_cast<IBaseFilter*>(m_sink)->AddRef();
    // Runs before the filters join the graph, because allocator choices, buffer sizes and the
    // read-only setting have to be in place when the pins connect.
    if (configure) configure(m_source, m_sink);
    ASSERT_EQ(m_graph->AddFilter(m_source, L"Source"), S_OK);
    ASSERT_EQ(m_graph->AddFilter(m_filter, L"Invert"), S_OK);
    ASSERT_EQ(m_graph->AddFilter(m_sink, L"Sink"), S_OK);
    CMediaType mt = MakeVideoType(layout);
    // With the output first there is no upstream type to propose, so mt is passed. In the usual
    // order the type comes from the source and none is needed.
    if (outputFirst)
      ASSERT_EQ(m_graph->ConnectDirect(m_filter->Output(), m_sink->InputPin(), &mt), S_OK);
    ASSERT_EQ(m_graph->ConnectDirect(m_source->OutputPin(), m_filter->Input(), nullptr), S_OK);
    if (!outputFirst)
      ASSERT_EQ(m_graph->ConnectDirect(m_filter->Output(), m_sink->InputPin(), nullptr), S_OK);
  }

  // Runs the graph and delivers one frame, which must arrive transformed in a buffer of
  // the output's own allocator, the source's bytes untouched.
  void ExpectCopiedIntoOwnBuffers();

  // Delivers on a thread; the results come back in order.
  std::vector<HRESULT> DeliverFrames(const std::vector<std::vector<BYTE>>& frames,
                                     std::vector<BYTE*>* buffers = nullptr,
                                     const AM_MEDIA_TYPE* typeOnFirst = nullptr) {
    std::vector<HRESULT> results;
    std::vector<BYTE*> written;
    const bool finished = RunWithTimeout(
        [&] {
          for (size_t i = 0; i < frames.size(); ++i) {
            BYTE* buffer = nullptr;
            // Times are in units of 100 ns, so frames are 40 ms long and follow without a gap:
            // frame 2 runs from 800000 to 1200000. Tests recognise a frame at the sink by its
            // start.
            const REFERENCE_TIME start = static_cast<REFERENCE_TIME>(i) * 400000;
            // The type goes with the first frame alone. The call also reports which buffer the
            // source filled, which lets tests tell a frame passed on in place from a copied one.
            results.push_back(m_source->Deliver(frames[i].data(), static_cast<long>(frames[i].size()),
                                                start, start + 400000,
                                                i == 0 ? typeOnFirst : nullptr, &buffer));
            written.push_back(buffer);
          }
        },
        kTimeout);
    EXPECT_TRUE(finished) << "delivery did not return";
    if (buffers) *buffers = written;
    return results;
  }

  // Empties the graph's event queue and returns how many events had the given code; the others are
  // discarded. The timeout of 0 ends the loop as soon as the queue is empty. A second call
  // therefore counts just what arrived since the first.
  long EventCount(long code) {
    ComPtr<IMediaEvent> events = m_graph.As<IMediaEvent>(IID_IMediaEvent);
    long count = 0;
    long got;
    LONG_PTR p1, p2;
    while (events->GetEvent(&got, &p1, &p2, 0) == S_OK) {
      if (got == code) ++count;
      events->FreeEventParams(got, p1, p2);
    }
    return count;
  }

  ComScope m_com;
  VideoLayout m_layout{};
  ComPtr<IGraphBuilder> m_graph;
  CInvertFilter* m_filter = nullptr;
  CPushSource* m_source = nullptr;
  CCaptureSink* m_sink = nullptr;
};

TEST_F(Stream, FramesArriveTransformedInOrderAndInPlace) {
  const VideoLayout layouts[] = {
      {&MEDIASUBTYPE_RGB24, 5, 3, false, false},  // rows padded: 15 bytes to 16
      {&MEDIASUBTYPE_RGB32, 8, 4, true, false},
      {&MEDIASUBTYPE_YUY2, 8, 2, false, true},
  };
  for (const VideoLayout& layout : layouts) {
    SCOPED_TRACE(testing::Message() << "bits " << BitsPerPixel(*layout.subtype) << " vih2 " << layout.videoInfo2);
    // Each layout gets a graph of its own. On the first pass there is nothing to take down, and
    // the null checks in TearDown cover that.
    TearDown();
    m_graph.Reset();
    m_filter = nullptr;
    m_source = nullptr;
    m_sink = nullptr;
    Build(layout);
    ASSERT_EQ(RunGraph(m_graph.Get()), S_OK);
    const std::vector<std::vector<BYTE>> frames = {Frame(layout, 1), Frame(layout, 2), Frame(layout, 3)};
    std::vector<BYTE*> written;
    const std::vector<HRESULT> results = DeliverFrames(frames, &written);
    ASSERT_EQ(results.size(), 3u);
    const std::vector<CapturedSample> got = m_sink->Samples();
    ASSERT_EQ(got.size(), 3u);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(results[i], S_OK);
      EXPECT_EQ(got[i].bytes, Inverted(frames[i])) << "frame " << i;
      EXPECT_EQ(got[i].start, static_cast<REFERENCE_TIME>(i) * 400000) << "in order";
      EXPECT_EQ(got[i].buffer, written[i]) << "the buffer that left the source arrives";
    }
    // Transform saw the very buffers that the source filled, in the same order, so nothing was
    // copied on the way.
    EXPECT_EQ(m_filter->TransformedBuffers(), written);
  }
}

TEST_F(Stream, DifferentAllocatorsCopyAndLeaveTheSourceBufferAlone) {
  const struct {
    const char* name;
    void (*configure)(CPushSource*, CCaptureSink*);
  } cases[] = {
      {"the sink insists on its own allocator",
       [](CPushSource*, CCaptureSink* sink) { sink->InsistOnOwnAllocator(true); }},
      // Sharing would hand the sink buffers smaller than it asked for.
      {"the source's buffers cannot grow to the sink's four frames",
       [](CPushSource* source, CCaptureSink* sink) {
         // The source keeps its own allocator with buffers held to one frame of 128 bytes, while
         // the sink asks for 2 buffers of 4 * 128 = 512 bytes. Sharing would break the sink's
         // request, so the filter needs a second allocator.
         source->UseOwnAllocator(true);
         source->LimitOwnBuffers(FrameBytes(kRgb32));
         sink->SetRequirements({2, 4 * FrameBytes(kRgb32), 1, 0});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    m_graph.Reset();
    m_filter = nullptr;
    m_source = nullptr;
    m_sink = nullptr;
    Build(kRgb32, true, c.configure);
    ExpectCopiedIntoOwnBuffers();
  }
}

void Stream::ExpectCopiedIntoOwnBuffers() {
  ASSERT_EQ(RunGraph(m_graph.Get()), S_OK);
  IMemAllocator* output = m_filter->Output()->PeekAllocator();
  // The case depends on two allocators; with a shared one the checks below would mean nothing.
  ASSERT_NE(output, m_filter->Input()->PeekAllocator());
  ALLOCATOR_PROPERTIES props = {};
  output->GetProperties(&props);
  EXPECT_GE(props.cbBuffer, FrameBytes(kRgb32));
  IMemInputPin* sinkInput = nullptr;
  ASSERT_EQ(m_sink->InputPin()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&sinkInput)), S_OK);
  ALLOCATOR_PROPERTIES asked = {};
  // A sink may decline to state requirements, so the size is compared only if it answers. In the
  // case with four frames this demands 512 bytes, where the check above is content with 128.
  if (SUCCEEDED(sinkInput->GetAllocatorRequirements(&asked)))
    EXPECT_GE(props.cbBuffer, asked.cbBuffer) << "buffers smaller than the sink asked for";
  sinkInput->Release();
  const std::vector<BYTE> frame = Frame(kRgb32, 9);
  std::vector<BYTE*> written;
  EXPECT_EQ(DeliverFrames({frame}, &written)[0], S_OK);
  const std::vector<CapturedSample> got = m_sink->Samples();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].buffer, written[0]);
  EXPECT_EQ(got[0].bytes, Inverted(frame));
  EXPECT_EQ(got[0].start, 0);
  // Reads the source's buffer after delivery, while the graph still runs. An inversion done before
  // the copy would show here even though the sink's bytes were right.
  EXPECT_EQ(std::memcmp(written[0], frame.data(), frame.size()), 0) << "the source's bytes untouched";
  ASSERT_EQ(m_filter->TransformedBuffers().size(), 1u);
  EXPECT_EQ(m_filter->TransformedBuffers()[0], got[0].buffer) << "Transform works on the copy";
}

TEST_F(Stream, CopyThatDoesNotFitFailsWithUnexpected) {
  // The output connects first and gets the sink's buffers of one frame; the source then
  // keeps its own buffers of two frames and fills one.
  Build(
      kRgb32, true,
      [](CPushSource* source, CCaptureSink* sink) {
        // The output settles on buffers of 128 bytes before the filter knows of the source's
        // 256-byte ones, so a full source buffer can't be copied.
        sink->InsistOnOwnAllocator(true);
        source->UseOwnAllocator(true);
        source->SetBufferRequest(2, 2 * FrameBytes(kRgb32));
      },
      true);
  ASSERT_EQ(RunGraph(m_graph.Get()), S_OK);
  std::vector<BYTE> doubled = Frame(kRgb32, 1);
  // Grows the frame from 128 to 256 bytes; the added half is filled with 0x11.
  doubled.resize(2 * doubled.size(), 0x11);
  ALLOCATOR_PROPERTIES props = {};
  m_filter->Output()->PeekAllocator()->GetProperties(&props);
  // Checks the setup itself: had the allocator rounded its buffers up to 256 bytes, the copy would
  // fit and the expected failure would not occur.
  ASSERT_LT(props.cbBuffer, static_cast<long>(doubled.size())) << "the case needs small output buffers";
  EXPECT_EQ(DeliverFrames({doubled})[0], E_UNEXPECTED);
  // A sample that doesn't fit is not passed on cut short.
  EXPECT_TRUE(m_sink->Samples().empty());
}

TEST_F(Stream, ReadOnlyBuffersAreNeverHandedToATransformThatWrites) {
  struct Case {
    bool modifiesData;
    bool inPlace;
  };
  // A filter that writes must copy out of a read-only buffer; one that only reads may work on the
  // source's buffer and pass that on.
  for (const Case c : {Case{true, false}, Case{false, true}}) {
    SCOPED_TRACE(c.modifiesData ? "modifies data" : "reads only");
    TearDown();
    m_graph.Reset();
    m_filter = nullptr;
    m_source = nullptr;
    m_sink = nullptr;
    Build(kRgb32, c.modifiesData, [](CPushSource* source, CCaptureSink*) { source->SetReadOnly(true); });
    ASSERT_EQ(RunGraph(m_graph.Get()), S_OK);
    const std::vector<BYTE> frame = Frame(kRgb32, 4);
    std::vector<BYTE*> written;
    EXPECT_EQ(DeliverFrames({frame}, &written)[0], S_OK);
    const std::vector<CapturedSample> got = m_sink->Samples();
    ASSERT_EQ(got.size(), 1u);
    // Compares two truth values, so one line covers both cases: same buffer when in place, another
    // when copied.
    EXPECT_EQ(got[0].buffer == written[0], c.inPlace);
    const std::vector<BYTE*> transformed = m_filter->TransformedBuffers();
    ASSERT_EQ(transformed.size(), 1u);
    if (c.modifiesData) {
      EXPECT_NE(transformed[0], written[0]);
      EXPECT_EQ(std::memcmp(written[0], frame.data(), frame.size()), 0);
    }
  }
}

TEST_F(Stream, TransformResultsDecideDelivery) {
  Build(kRgb32);
  // Samples count from 0, so number 0 and number 5 keep the normal result.
  m_filter->SetResultForSample(1, E_FAIL);
  m_filter->SetResultForSample(2, S_FALSE);
  m_filter->SetResultForSample(3, S_FALSE);
  m_filter->SetResultForSample(4, VFW_E_INVALIDMEDIATYPE);
  ASSERT_EQ(RunGraph(m_graph.Get()), S_OK);
  // The count is ignored; the call empties the queue, so the check at the end sees only events
  // caused by the deliveries.
  EventCount(EC_QUALITY_CHANGE);  // drain anything from start-up
  std::vector<std::vector<BYTE>> frames;
  for (BYTE i = 0; i < 6; ++i) frames.push_back(Frame(kRgb32, i));
  const std::vector<HRESULT> results = DeliverFrames(frames);
  // Sample by sample: 0 passes, 1 returns its failure, 2 and 3 are dropped yet report S_OK so that
  // the source keeps sending, 4 returns its failure, and 5 passes, which shows that neither
  // failure stopped the stream.
  const std::vector<HRESULT> expected = {S_OK, E_FAIL, S_OK, S_OK, VFW_E_INVALIDMEDIATYPE, S_OK};
  EXPECT_EQ(results, expected) << "failures reach the source's delivery call; drops do not";
  const std::vector<CapturedSample> got = m_sink->Samples();
  ASSERT_EQ(got.size(), 2u) << "only the samples Transform passed";
  EXPECT_EQ(got[0].start, 0);
  // Frame 5 keeps its own time of 2000000; the samples lost before it don't shift it.
  EXPECT_EQ(got[1].start, 5 * 400000);
  EXPECT_EQ(EventCount(EC_QUALITY_CHANGE), 1) << "one quality change for two drops";
}

TEST_F(Stream, TypeChangeOnASampleIsCheckedAndPassedOn) {
  const VideoLayout wide{&MEDIASUBTYPE_RGB32, 8, 4, true, false};  // same size, top-down
  Build(kRgb32);
  ASSERT_EQ(RunGraph(m_graph.Get()), S_OK);
  CMediaType changed = MakeVideoType(wide);
  const std::vector<BYTE> frame = Frame(kRgb32, 6);
  // The new type is attached to the first frame alone. The second must arrive without one, since a
  // type on a sample announces a change and then holds for those after it.
  EXPECT_EQ(DeliverFrames({frame, frame}, nullptr, &changed)[0], S_OK);
  std::vector<CapturedSample> got = m_sink->Samples();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0].typeChanged);
  EXPECT_TRUE(got[0].type == changed);
  EXPECT_EQ(got[0].bytes, Inverted(frame));
  EXPECT_FALSE(got[1].typeChanged);

  // A change to a type the filter refuses ends the stream.
  CMediaType refused = MakeVideoType({&MEDIASUBTYPE_ARGB32, 8, 4, false, false});
  // ARGB32 has the same frame size as the current type, so the refusal is about the type and not
  // about a buffer that is too small.
  EXPECT_EQ(DeliverFrames({frame}, nullptr, &refused)[0], VFW_E_INVALIDMEDIATYPE);
  EXPECT_EQ(m_sink->Samples().size(), 2u);
  // The source sent no end of stream here, so this one comes from the filter, which lets the sink
  // finish instead of waiting for more samples.
  EXPECT_TRUE(m_sink->WaitForEvent("eos", kTimeout));
}

TEST_F(Stream, StateChangesReachTheSinkAndGateDelivery) {
  Build(kRgb32);
  const std::vector<BYTE> frame = Frame(kRgb32, 2);
  // The allocator hands out buffers only once it is committed, which happens when the filters
  // leave the stopped state.
  EXPECT_EQ(DeliverFrames({frame})[0], VFW_E_NOT_COMMITTED) << "no buffers while stopped";

  ASSERT_EQ(PauseGraph(m_graph.Get()), S_OK);
  EXPECT_EQ(DeliverFrames({frame})[0], S_OK) << "a paused graph takes samples";
  ASSERT_EQ(RunGraph(m_graph.Get()), S_OK);
  EXPECT_EQ(DeliverFrames({frame})[0], S_OK);
  ASSERT_EQ(StopGraph(m_graph.Get()), S_OK);
  EXPECT_TRUE(FAILED(DeliverFrames({frame})[0]));
  FILTER_STATE state;
  // The timeout of 0 asks for the state without waiting for a change to finish.
  EXPECT_EQ(m_filter->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
  ASSERT_EQ(RunGraph(m_graph.Get()), S_OK);
  EXPECT_EQ(DeliverFrames({frame})[0], S_OK) << "and runs again after a stop";

  const std::vector<std::string> kinds = m_sink->EventKinds();
  // Wine's graph pauses a running graph on its way to stopped.
  const std::vector<std::string> expected = {"pause", "sample", "run", "sample", "pause",
                                             "stop",  "pause",  "run", "sample"};
  EXPECT_EQ(kinds, expected);
}

TEST_F(Stream, FlushEndOfStreamAndSegmentsReachTheSink) {
  Build(kRgb32);
  ASSERT_EQ(RunGraph(m_graph.Get()), S_OK);
  // Drops the events of starting the graph, so that the expected list begins with the segment.
  m_sink->Clear();
  const std::vector<BYTE> frame = Frame(kRgb32, 3);
  // Starts as a value that the test doesn't expect, so S_FALSE can come only from the delivery.
  HRESULT flushingResult = E_FAIL;
  ASSERT_TRUE(RunWithTimeout(
      [&] {
        // A segment from 2 s to 4 s at normal rate.
        m_source->DeliverNewSegment(20000000, 40000000, 1.0);
        m_source->DeliverBeginFlush();
        BYTE* unused;
        flushingResult = m_source->Deliver(frame.data(), static_cast<long>(frame.size()), 0, 1,
                                           nullptr, &unused);
        m_source->DeliverEndFlush();
        // Repeats the refused delivery after the flush. It accounts for the single "sample" in the
        // expected list, so leaving the flush must open the pin again.
        m_source->Deliver(frame.data(), static_cast<long>(frame.size()), 0, 1, nullptr, &unused);
        m_source->DeliverEndOfStream();
      },
      kTimeout));
  EXPECT_EQ(flushingResult, S_FALSE) << "samples are refused while flushing";
  const std::vector<std::string> expected = {"segment", "beginflush", "endflush", "sample", "eos"};
  EXPECT_EQ(m_sink->EventKinds(), expected);
  EXPECT_EQ(m_sink->Events()[0].start, 20000000);
  // The input pin remembers the segment's start as well as passing it on.
  EXPECT_EQ(m_sink->InputPin() ? m_filter->Input()->CurrentStartTime() : 0, 20000000);
}

TEST_F(Stream, FlushFreesASampleBlockedDownstream) {
  Build(kRgb32);
  ASSERT_EQ(RunGraph(m_graph.Get()), S_OK);
  m_sink->BlockNextSample();
  const std::vector<BYTE> frame = Frame(kRgb32, 8);
  // Atomic because the streaming thread writes it and the test thread reads it.
  std::atomic<bool> returned{false};
  // The streaming thread blocks inside the sink with the filter's receive lock held.
  std::thread streaming([&] {
    BYTE* unused;
    m_source->Deliver(frame.data(), static_cast<long>(frame.size()), 0, 1, nullptr, &unused);
    returned = true;
  });
  // The flush must not begin earlier: with no sample held in the sink, it would succeed whatever
  // lock it took.
  ASSERT_TRUE(m_sink->WaitUntilBlocked(kTimeout));
  // Begin flush has to get through without the receive lock, because the thread that holds the
  // lock waits for this very flush.
  const bool flushed = RunWithTimeout(
      [&] {
        m_source->DeliverBeginFlush();
        m_source->DeliverEndFlush();
      },
      kTimeout);
  EXPECT_TRUE(flushed) << "begin flush waited for the receive lock";
  // After a flush that hung, the sink is released by hand so that the join below can return and
  // the test can report. When the flush worked, it alone has freed the streaming thread.
  if (!flushed) m_sink->Unblock();
  streaming.join();
  EXPECT_TRUE(returned);
}

TEST_F(Stream, StopWaitsForAnEndOfStreamDuringWhichDownstreamQuestionsTheFilter) {
  // Wine's renderers ask the pin upstream for its stop position while an end of stream is
  // delivered: on the streaming thread, inside the filter's receive lock. Stop holds the
  // filter lock while it waits for the receive lock, so the pins must answer without it.
  Build(kRgb32);
  ASSERT_EQ(RunGraph(m_graph.Get()), S_OK);
  m_sink->HoldNextEndOfStream();
  // Copied to a local so that the step captures the pointer itself and not the fixture.
  CPushSource* source = m_source;
  BackgroundStep streaming([source] { source->DeliverEndOfStream(); });
  // From here on the streaming thread is inside the sink with the receive lock held, so the Stop
  // started next has to wait for it.
  ASSERT_TRUE(m_sink->WaitUntilBlocked(kTimeout));
  IBaseFilter* filter = m_filter;
  // Shared with the step, so the result's storage remains valid if Stop outlasts the test.
  auto stopResult = std::make_shared<HRESULT>(E_FAIL);
  BackgroundStep stop([filter, stopResult] { *stopResult = filter->Stop(); });
  // A false result is the wanted one: after 200 ms Stop must still be waiting. Returning sooner
  // would mean that it stopped the filter in the middle of an end of stream.
  EXPECT_FALSE(stop.Wait(200)) << "Stop waits for the end of stream in progress";
  m_sink->Unblock();
  // The order matters: the end of stream has to leave the receive lock before Stop can go on. If a
  // pin needed the filter lock to answer the sink, each thread would wait for the other and both
  // waits would time out.
  ASSERT_TRUE(streaming.Wait(kTimeout)) << "the end of stream did not return";
  ASSERT_TRUE(stop.Wait(kTimeout)) << "Stop did not return";
  EXPECT_EQ(*stopResult, S_OK);

  // What the filter's output pin told the sink while the end of stream was in progress.
  const UpstreamAnswers answers = m_sink->Answers();
  EXPECT_EQ(answers.connectedTo, S_OK);
  EXPECT_EQ(answers.peerOfUpstream, m_sink->InputPin());
  EXPECT_EQ(answers.connectionType, S_OK);
  EXPECT_EQ(answers.seeking, S_OK);
  EXPECT_EQ(answers.stop, S_OK);
  EXPECT_EQ(answers.stopPosition, 100000000) << "the source's stop, through the filter";
  // back() on an empty list is undefined, so that is ruled out first.
  ASSERT_FALSE(m_sink->EventKinds().empty());
  EXPECT_EQ(m_sink->EventKinds().back(), "eos");
}

// Builds its graph by hand, as Build would connect the input too. With no source upstream, nobody
// else would tell the sink that no data is coming.
TEST_F(Stream, PauseWithoutAnInputConnectionEndsTheStreamDownstream) {
  m_graph = CreateGraph();
  HRESULT hr = S_OK;
  m_filter = new CInvertFilter(nullptr, &hr);
  m_filter->NonDelegatingAddRef();
  m_sink = new CCaptureSink();
  static_cast<IBaseFilter*>(m_sink)->AddRef();
  ASSERT_EQ(m_graph->AddFilter(m_filter, L"Invert"), S_OK);
  ASSERT_EQ(m_graph->AddFilter(m_sink, L"Sink"), S_OK);
  CMediaType rgb32 = MakeVideoType(kRgb32);
  ASSERT_EQ(m_graph->ConnectDirect(m_filter->Output(), m_sink->InputPin(), &rgb32), S_OK);
  ASSERT_EQ(m_filter->Pause(), S_OK);
  // The filter is already paused, so this call must not send a second end of stream. The Stop
  // after it makes the next Pause count as a fresh start, which gives the two expected below.
  ASSERT_EQ(m_filter->Pause(), S_OK);
  ASSERT_EQ(m_filter->Stop(), S_OK);
  ASSERT_EQ(m_filter->Pause(), S_OK);
  m_filter->Stop();
  long eos = 0;
  // The comparison adds 1 for each match and 0 otherwise.
  for (const std::string& k : m_sink->EventKinds()) eos += k == "eos";
  EXPECT_EQ(eos, 2) << "one end of stream for each pause from stopped";
}

TEST_F(Stream, QualityMessagesTravelUpstream) {
  Build(kRgb32);
  ASSERT_EQ(RunGraph(m_graph.Get()), S_OK);
  // Each field has a value of its own, so a swapped or dropped one shows at the source. The
  // negative Late also checks that the sign survives.
  Quality q = {Famine, 800, -20000, 123456};
  EXPECT_EQ(m_sink->SendQuality(q), S_OK);
  const std::vector<Quality> got = m_source->Qualities();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Type, Famine);
  EXPECT_EQ(got[0].Proportion, 800);
  EXPECT_EQ(got[0].Late, -20000);
  EXPECT_EQ(got[0].TimeStamp, 123456);
}

TEST_F(Stream, SeekingThroughTheFilterMovesTheSource) {
  Build(kRgb32);
  // The output pin itself, then the graph (which asks the sink, which asks our pin).
  ComPtr<IMediaSeeking> pinSeeking;
  ASSERT_EQ(m_filter->Output()->QueryInterface(IID_IMediaSeeking, pinSeeking.OutVoid()), S_OK);
  LONGLONG duration = 0;
  EXPECT_EQ(pinSeeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 100000000);
  // Positions are in units of 100 ns: this is 3 s into a stream of 10 s. The stop position is left
  // alone, which allows the null pointer.
  LONGLONG position = 30000000;
  EXPECT_EQ(pinSeeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                     AM_SEEKING_NoPositioning), S_OK);
  EXPECT_EQ(m_source->CurrentPosition(), 30000000);

  ComPtr<IMediaSeeking> graphSeeking = m_graph.As<IMediaSeeking>(IID_IMediaSeeking);
  ASSERT_TRUE(graphSeeking);
  // Differs from the position set through the pin, so the check can't pass on the value left from
  // before.
  position = 70000000;
  EXPECT_EQ(graphSeeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                       AM_SEEKING_NoPositioning), S_OK);
  EXPECT_EQ(m_source->CurrentPosition(), 70000000);
  LONGLONG current = 0;
  EXPECT_EQ(graphSeeking->GetCurrentPosition(&current), S_OK);
  EXPECT_EQ(current, 70000000);

  ComPtr<IMediaPosition> pinPosition;
  ASSERT_EQ(m_filter->Output()->QueryInterface(IID_IMediaPosition, pinPosition.OutVoid()), S_OK);
  // The pin does offer IMediaPosition, but it answers by asking upstream, so the call can do no
  // more than the source supports.
  EXPECT_EQ(pinPosition->put_CurrentPosition(1.0), E_NOTIMPL) << "the source has no IMediaPosition";

  // An unconnected filter has nobody to ask.
  m_graph->Disconnect(m_filter->Input());
  m_graph->Disconnect(m_source->OutputPin());
  // The same interface pointer worked before the disconnect, so its answer depends on the
  // connection at the time of the call and not at the time it was obtained.
  EXPECT_EQ(pinSeeking->GetDuration(&duration), VFW_E_NOT_CONNECTED);
}

}  // namespace
