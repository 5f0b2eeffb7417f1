// The AVI writer filter in Wine's filter graph, fed by push sources of video and PCM
// audio: its pins, the types it takes, the file it writes (read back here, and by ffprobe
// in avi_writer_ffprobe.sh from the files left in KV_TOOLS_OUT_DIR), its completion and
// a second run over the same file.
#include <gtest/gtest.h>

#include <windows.h>
#include <dshow.h>
#include <dvdmedia.h>
#include <mmreg.h>

#include <string>
#include <vector>

#include "avi_file_reader.h"
#include "avi_header.h"
#include "avi_writer.h"
#include "graph_helpers.h"
#include "push_source.h"
#include "video_types.h"
#include "wave_format.h"

namespace {

// Milliseconds, used both for the RunWithTimeout calls and for the wait for EC_COMPLETE.
const DWORD kTimeout = 5000;
// 64x32 RGB24: 6144-byte frames, 25 a second.
const VideoLayout kVideo{&MEDIASUBTYPE_RGB24, 64, 32, false, false};
// In REFERENCE_TIME units of 100 ns: 400000 of them are 40 ms, so 25 frames fill a second.
const REFERENCE_TIME kFrameTime = 400000;
// 8 kHz mono 16-bit: 640 bytes are 40 ms, one frame's worth.
const DWORD kAudioChunk = 640;

// The subtype stays PCM whatever the tag, so the MP3 and float types differ from the PCM one only
// inside their WAVEFORMATEX.
CMediaType AudioType(WORD tag) {
  WAVEFORMATEX w = LinearWave(tag);
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  mt.SetFormat(reinterpret_cast<BYTE*>(&w), sizeof(w));
  return mt;
}

std::string OutPath(const std::string& name) { return std::string(KV_TOOLS_OUT_DIR) + "/" + name; }

// Returns an empty vector when the file cannot be opened or read. Sharing is for reading only, so
// the open fails while another handle still has write access; the tests close the writer before
// they read its file.
std::vector<BYTE> ReadAll(const std::string& path) {
  std::vector<BYTE> bytes;
  HANDLE file = CreateFileW(WindowsPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER size;
  if (GetFileSizeEx(file, &size)) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr))
      bytes.clear();
    // Trims the buffer to what was really read, so a short read leaves no zero bytes at the end
    // that could pass for file content.
    bytes.resize(got);
  }
  CloseHandle(file);
  return bytes;
}

// Asks for input pin 0, 1, 2 and so on until none is found; the first index that fails is the
// count.
int InputPins(IBaseFilter* filter) {
  int count = 0;
  while (FindPinByDirection(filter, PINDIR_INPUT, count)) ++count;
  return count;
}

// EC_COMPLETE comes within ms; other events (a clock change) pass by.
bool Completes(IMediaEvent* events, DWORD ms) {
  ULONGLONG end = GetTickCount64() + ms;
  for (;;) {
    ULONGLONG now = GetTickCount64();
    if (now >= end) return false;
    long code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    HRESULT hr = events->GetEvent(&code, &param1, &param2, static_cast<long>(end - now));
    // Wine's queue may answer E_ABORT at once, before the time is up, when it has just
    // been emptied: wait on.
    if (hr == E_ABORT) {
      Sleep(5);
      continue;
    }
    if (hr != S_OK) return false;
    events->FreeEventParams(code, param1, param2);
    if (code == EC_COMPLETE) return true;
  }
}

class Writer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }
  // Runs after a failed ASSERT too, so any member may still be null. The graph is stopped before
  // the writer is closed and the filters are let go. The result of CloseAviWriter is not checked
  // here, since a test may have closed the writer already.
  void TearDown() override {
    if (m_graph) EXPECT_EQ(StopGraph(m_graph.Get()), S_OK) << "the graph stops";
    if (m_writer) CloseAviWriter(m_writer.Get());
    m_graph.Reset();
    m_writer.Reset();
    for (CPushSource* s : {m_video, m_audio})
      if (s != nullptr) static_cast<IBaseFilter*>(s)->Release();
  }

  // video source -> writer <- audio source; the file at path, with small RIFFs.
  void Build(const std::string& path, ULONGLONG riffBytes, const CMediaType* videoType = nullptr) {
    m_graph = CreateGraph();
    ASSERT_TRUE(m_graph);
    AviFileLimits limits;
    limits.riffBytes = riffBytes;
    ASSERT_EQ(CreateAviWriterWithLimits(WindowsPath(path).c_str(), limits, m_writer.Out()), S_OK);
    m_video = new CPushSource({videoType != nullptr ? *videoType : MakeVideoType(kVideo)});
    static_cast<IBaseFilter*>(m_video)->AddRef();
    m_audio = new CPushSource({AudioType(WAVE_FORMAT_PCM)});
    static_cast<IBaseFilter*>(m_audio)->AddRef();
    m_audio->SetBufferRequest(2, 4096);
    ASSERT_EQ(m_graph->AddFilter(m_writer.Get(), L"Writer"), S_OK);
    ASSERT_EQ(m_graph->AddFilter(m_video, L"Video"), S_OK);
    ASSERT_EQ(m_graph->AddFilter(m_audio, L"Audio"), S_OK);
    EXPECT_EQ(InputPins(m_writer.Get()), 1);
    ASSERT_EQ(m_graph->ConnectDirect(m_video->OutputPin(),
                                     FindPinByDirection(m_writer.Get(), PINDIR_INPUT, 0).Get(),
                                     nullptr),
              S_OK);
    EXPECT_EQ(InputPins(m_writer.Get()), 2) << "a free pin after the video's";
    ASSERT_EQ(m_graph->ConnectDirect(m_audio->OutputPin(),
                                     FindPinByDirection(m_writer.Get(), PINDIR_INPUT, 1).Get(),
                                     nullptr),
              S_OK);
    EXPECT_EQ(InputPins(m_writer.Get()), 3);
  }

  // Frame i (and its 40 ms of sound) every byte 0x10 + i (0x60 + i), both streams ended.
  void Play(int frames) {
    // What an earlier run left in the graph's queue.
    ComPtr<IMediaEvent> events = m_graph.As<IMediaEvent>(IID_IMediaEvent);
    // A timeout of 0 takes only what is already queued. An EC_COMPLETE left from the run before
    // would otherwise make the check for "audio still open" below fail.
    long code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    while (events->GetEvent(&code, &param1, &param2, 0) == S_OK)
      events->FreeEventParams(code, param1, param2);
    ASSERT_EQ(RunGraph(m_graph.Get()), S_OK);
    CPushSource* video = m_video;
    CPushSource* audio = m_audio;
    // Filled inside the lambda and checked once it has finished: two results a frame and one for
    // the end of the video, so 21 for ten frames.
    std::vector<HRESULT> results;
    ASSERT_TRUE(RunWithTimeout(
        [&] {
          for (int i = 0; i < frames; ++i) {
            std::vector<BYTE> frame(FrameBytes(kVideo), static_cast<BYTE>(0x10 + i));
            std::vector<BYTE> sound(kAudioChunk, static_cast<BYTE>(0x60 + i));
            // Frame 3, for example, is filled with 0x13 and runs from 1200000 to 1600000; its
            // sound is filled with 0x63 and has the same times.
            results.push_back(video->Deliver(frame.data(), static_cast<long>(frame.size()),
                                             i * kFrameTime, (i + 1) * kFrameTime));
            results.push_back(audio->Deliver(sound.data(), static_cast<long>(sound.size()),
                                             i * kFrameTime, (i + 1) * kFrameTime));
          }
          results.push_back(video->DeliverEndOfStream());
        },
        kTimeout));
    for (HRESULT hr : results) EXPECT_EQ(hr, S_OK);
    // One stream has ended: the run is not complete until the other has too.
    EXPECT_FALSE(Completes(events.Get(), 100)) << "complete with audio still open";
    ASSERT_TRUE(RunWithTimeout([&] { EXPECT_EQ(audio->DeliverEndOfStream(), S_OK); }, kTimeout));
    EXPECT_TRUE(Completes(events.Get(), kTimeout));
    // Each run ends with a stopped graph, so that Play can be called again on the same one.
    ASSERT_EQ(StopGraph(m_graph.Get()), S_OK);
  }

  // The file holds frames video frames and as many audio chunks, each with its bytes.
  void ExpectFile(const std::string& path, int frames, size_t minRiffs) {
    // Looks at the file in two ways: chunk by chunk through avi_test::Read, then through
    // ParseAviHeader for the total frame count.
    std::vector<BYTE> f = ReadAll(path);
    ASSERT_FALSE(f.empty());
    avi_test::File file = avi_test::Read(f);
    EXPECT_GE(file.riffs.size(), minRiffs);
    ASSERT_EQ(file.streams.size(), 2u);
    EXPECT_EQ(file.streams[0].chunkCode, "00db");
    EXPECT_EQ(file.streams[1].chunkCode, "01wb");
    const size_t sizes[] = {static_cast<size_t>(FrameBytes(kVideo)), kAudioChunk};
    const BYTE fills[] = {0x10, 0x60};
    for (int s = 0; s < 2; ++s) {
      SCOPED_TRACE(s == 0 ? "video" : "audio");
      const avi_test::StreamIndex& stream = file.streams[s];
      ASSERT_EQ(stream.byOpenDml.size(), static_cast<size_t>(frames));
      ASSERT_EQ(stream.byMovi.size(), static_cast<size_t>(frames));
      for (int i = 0; i < frames; ++i) {
        const avi_test::Found& c = stream.byOpenDml[i];
        // The chunk that the OpenDML index points to must be the very one found by walking the
        // movi lists, in the same order.
        EXPECT_EQ(c.data, stream.byMovi[i].data);
        // An ASSERT, because the lines below use the size to index into the file's bytes.
        ASSERT_EQ(c.size, sizes[s]);
        EXPECT_TRUE(c.keyFrame);
        // The first and last byte are enough to show a chunk that is shifted or cut: both must
        // hold the fill value of this frame and stream.
        EXPECT_EQ(f[c.data], fills[s] + i);
        EXPECT_EQ(f[c.data + c.size - 1], fills[s] + i);
      }
    }
    AviHeaderInfo info;
    ASSERT_TRUE(ParseAviHeader(f.data(), f.size(), &info));
    EXPECT_EQ(info.frames, frames);
  }

  // A sample as a source sends it: every byte `fill`, or none (an empty sample) when
  // bytes is 0.
  struct Sent {
    int fill;
    long bytes;
    REFERENCE_TIME start, stop;
  };

  // Ends what Build made, so that a case can build again.
  void Release() {
    if (m_graph) EXPECT_EQ(StopGraph(m_graph.Get()), S_OK);
    if (m_writer) CloseAviWriter(m_writer.Get());
    m_graph.Reset();
    m_writer.Reset();
    for (CPushSource** s : {&m_video, &m_audio}) {
      if (*s != nullptr) static_cast<IBaseFilter*>(*s)->Release();
      *s = nullptr;
    }
  }

  // The samples of each stream, then its end (all the video's first, or all the audio's);
  // the run completes.
  void PlayTimed(const std::vector<Sent>& video, const std::vector<Sent>& audio,
                 bool audioFirst = false) {
    ComPtr<IMediaEvent> events = m_graph.As<IMediaEvent>(IID_IMediaEvent);
    ASSERT_EQ(RunGraph(m_graph.Get()), S_OK);
    std::vector<HRESULT> results;
    CPushSource* sources[] = {m_video, m_audio};
    const std::vector<Sent>* sent[] = {&video, &audio};
    ASSERT_TRUE(RunWithTimeout(
        [&] {
          for (int n = 0; n < 2; ++n) {
            int k = audioFirst ? 1 - n : n;
            for (const Sent& x : *sent[k]) {
              std::vector<BYTE> bytes(x.bytes > 0 ? x.bytes : 1, static_cast<BYTE>(x.fill));
              results.push_back(sources[k]->Deliver(bytes.data(), x.bytes, x.start, x.stop));
            }
            results.push_back(sources[k]->DeliverEndOfStream());
          }
        },
        kTimeout));
    for (HRESULT hr : results) EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(Completes(events.Get(), kTimeout));
    ASSERT_EQ(StopGraph(m_graph.Get()), S_OK);
  }

  // Declared first, so it is constructed before the COM pointers below and destroyed after them.
  ComScope m_com;
  ComPtr<IGraphBuilder> m_graph;
  ComPtr<IBaseFilter> m_writer;
  CPushSource* m_video = nullptr;
  CPushSource* m_audio = nullptr;
};

TEST_F(Writer, WritesVideoAndAudioSideBySideAndCompletesWhenBothEnd) {
  // RIFFs of 16 KiB hold two frames and their sound each: ten frames need five or more.
  const std::string path = OutPath("writer_av.avi");
  // A frame and its sound take 6144 + 640 = 6784 bytes of data. Two pairs make 13568 and fit in
  // 16384; a third would bring it to 20352.
  Build(path, 16384);
  Play(10);
  AviWriterStatus status;
  ASSERT_EQ(GetAviWriterStatus(m_writer.Get(), &status), S_OK);
  EXPECT_EQ(status.error, S_OK);
  EXPECT_EQ(status.videoFrames, 10);
  ASSERT_EQ(status.streams.size(), 2u);
  EXPECT_TRUE(status.streams[0].video);
  EXPECT_FALSE(status.streams[1].video);
  EXPECT_EQ(status.streams[1].bytes, 10u * kAudioChunk);
  EXPECT_EQ(status.streams[0].duration, 10 * kFrameTime);
  // 6400 / 16000 is 0.4 s, or 4000000 units, the same as ten frames of 400000.
  EXPECT_EQ(status.streams[1].duration, 10 * kFrameTime) << "6400 bytes at 16000 a second";
  EXPECT_EQ(CloseAviWriter(m_writer.Get()), S_OK);
  ExpectFile(path, 10, 5);
}

TEST_F(Writer, ASecondRunRewritesTheFileFromItsStart) {
  const std::string path = OutPath("writer_rerun.avi");
  // The second run is the shorter one and uses the same fill values as the first, so leftovers of
  // the first show up as too many chunks or a wrong frame count, not as wrong bytes.
  Build(path, 1ull << 30);
  Play(6);
  Play(3);
  ASSERT_EQ(CloseAviWriter(m_writer.Get()), S_OK);
  ExpectFile(path, 3, 1);
}

TEST_F(Writer, TakesOnlyStreamsItCanWriteAndTime) {
  m_graph = CreateGraph();
  ASSERT_TRUE(m_graph);
  ASSERT_EQ(CreateAviWriter(WindowsPath(OutPath("writer_refused.avi")).c_str(), m_writer.Out()),
            S_OK);
  ASSERT_EQ(m_graph->AddFilter(m_writer.Get(), L"Writer"), S_OK);
  ComPtr<IPin> pin = FindPinByDirection(m_writer.Get(), PINDIR_INPUT, 0);
  ASSERT_TRUE(pin);

  CMediaType mp3 = AudioType(WAVE_FORMAT_MPEGLAYER3);  // no fixed bytes a second to time by
  CMediaType noRate = AudioType(WAVE_FORMAT_PCM);
  reinterpret_cast<WAVEFORMATEX*>(noRate.Format())->nAvgBytesPerSec = 0;
  CMediaType text;
  text.SetType(&MEDIATYPE_Text);
  CMediaType flat = MakeVideoType(kVideo);
  reinterpret_cast<VIDEOINFOHEADER*>(flat.Format())->bmiHeader.biHeight = 0;
  CMediaType info2 = MakeVideoType(VideoLayout{&MEDIASUBTYPE_YUY2, 8, 2, false, true});
  CMediaType floatAudio = AudioType(WAVE_FORMAT_IEEE_FLOAT);
  WAVEFORMATEX* floatWave = reinterpret_cast<WAVEFORMATEX*>(floatAudio.Format());
  floatWave->wBitsPerSample = 32;
  floatWave->nBlockAlign = 4;
  floatWave->nAvgBytesPerSec = 32000;
  // PCM whose header no reader takes: no channels; blocks of 3 bytes for 16-bit mono.
  CMediaType noChannels = AudioType(WAVE_FORMAT_PCM);
  reinterpret_cast<WAVEFORMATEX*>(noChannels.Format())->nChannels = 0;
  CMediaType oddBlocks = AudioType(WAVE_FORMAT_PCM);
  reinterpret_cast<WAVEFORMATEX*>(oddBlocks.Format())->nBlockAlign = 3;
  struct Case {
    const char* name;
    const CMediaType* type;
    bool taken;
  };
  const Case cases[] = {
      {"MP3 audio", &mp3, false},       {"PCM without a byte rate", &noRate, false},
      {"text", &text, false},           {"video of height 0", &flat, false},
      {"YUY2 in VIDEOINFOHEADER2", &info2, true}, {"float audio", &floatAudio, true},
      {"PCM of no channels", &noChannels, false}, {"PCM in blocks of 3", &oddBlocks, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pin->QueryAccept(c.type), c.taken ? S_OK : S_FALSE) << c.name;
}

TEST_F(Writer, AsksUpstreamForVideoBuffersWithinItsBudget) {
  // Up to 4, so that one frame is written while the next ones are filled; no more than
  // 192 MiB of them, and never fewer than 2. Nothing is allocated before the graph pauses.
  struct Case {
    LONG width, height;
    long buffers;
  };
  // RGB32 takes 4 bytes a pixel. 5000x5000 is 100000000 bytes, and 192 MiB is 201326592, which
  // holds two. For 64x32 the budget would allow 24576 buffers, so the upper limit of 4 decides.
  const Case cases[] = {
      {64, 32, 4},      // 8 KiB frames
      {4096, 4096, 3},  // 64 MiB: 192 / 64
      {5000, 5000, 2},  // 95 MiB: 192 / 95 is 2
      {8000, 8000, 2},  // 244 MiB: below 1, raised to 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    ComPtr<IGraphBuilder> graph = CreateGraph();
    ComPtr<IBaseFilter> writer;
    ASSERT_EQ(CreateAviWriter(WindowsPath(OutPath("writer_buffers.avi")).c_str(), writer.Out()),
              S_OK);
    CPushSource* source =
        new CPushSource({MakeVideoType(VideoLayout{&MEDIASUBTYPE_RGB32, c.width, c.height, false, false})});
    static_cast<IBaseFilter*>(source)->AddRef();
    // The source itself asks for next to nothing, so the buffer count read back below reflects the
    // writer's request.
    source->SetBufferRequest(1, 1);
    ASSERT_EQ(graph->AddFilter(writer.Get(), L"Writer"), S_OK);
    ASSERT_EQ(graph->AddFilter(source, L"Video"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(source->OutputPin(),
                                   FindPinByDirection(writer.Get(), PINDIR_INPUT, 0).Get(), nullptr),
              S_OK);
    ALLOCATOR_PROPERTIES props = {};
    ASSERT_EQ(source->Allocator()->GetProperties(&props), S_OK);
    EXPECT_EQ(props.cBuffers, c.buffers);
    graph->RemoveFilter(source);
    graph->RemoveFilter(writer.Get());
    static_cast<IBaseFilter*>(source)->Release();
  }
}

// A push source is a valid IBaseFilter but not an AVI writer, so both helper functions must tell
// the two apart and return E_INVALIDARG.
TEST_F(Writer, ReportsAPathItCannotWriteAndRefusesForeignFilters) {
  ComPtr<IBaseFilter> writer;
  EXPECT_EQ(CreateAviWriter(WindowsPath(OutPath("no/such/folder.avi")).c_str(), writer.Out()),
            HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(writer);
  CPushSource* source = new CPushSource({MakeVideoType(kVideo)});
  static_cast<IBaseFilter*>(source)->AddRef();
  AviWriterStatus status;
  EXPECT_EQ(GetAviWriterStatus(source, &status), E_INVALIDARG);
  EXPECT_EQ(CloseAviWriter(source), E_INVALIDARG);
  static_cast<IBaseFilter*>(source)->Release();
}

TEST_F(Writer, VideoIsWrittenAtItsTypesRateFollowingTheSamplesTimes) {
  // 25 frames a second (the type's AvgTimePerFrame): frame slot k starts at k * T. Each
  // frame goes to the slot nearest its start; a slot no frame reaches repeats the frame
  // before it, an empty sample included; a frame whose slot is filled already is left out;
  // the first frame fills the slots before it, the last lasts to its stop.
  const REFERENCE_TIME T = kFrameTime;
  const long F = static_cast<long>(FrameBytes(kVideo));
  struct Case {
    const char* name;
    std::vector<Sent> video;
    std::vector<int> frames;  // the fill of each frame written
    LONGLONG repeated, dropped;
  };
  const Case cases[] = {
      {"steady", {{0x10, F, 0, T}, {0x11, F, T, 2 * T}, {0x12, F, 2 * T, 3 * T}},
       {0x10, 0x11, 0x12}, 0, 0},
      {"a gap repeats the frame before", {{0x10, F, 0, T}, {0x11, F, 3 * T, 4 * T}},
       {0x10, 0x10, 0x10, 0x11}, 2, 0},
      {"an empty sample repeats the frame before",
       {{0x10, F, 0, T}, {0, 0, T, 2 * T}, {0x12, F, 2 * T, 3 * T}}, {0x10, 0x10, 0x12}, 1, 0},
      {"a second frame in one slot is dropped",
       {{0x10, F, 0, T}, {0x11, F, 4 * T / 10, 14 * T / 10}, {0x12, F, T, 2 * T}},
       {0x10, 0x12}, 0, 1},
      {"a late first frame fills the start", {{0x10, F, 2 * T, 3 * T}, {0x11, F, 3 * T, 4 * T}},
       {0x10, 0x10, 0x10, 0x11}, 2, 0},
      {"the last frame lasts to its stop", {{0x10, F, 0, T}, {0x11, F, T, 4 * T}},
       {0x10, 0x11, 0x11, 0x11}, 2, 0},
      // 1.6 T is nearest slot 2; its stop of 2.6 T ends in slot 3, which is not filled.
      {"times between slots go to the nearest",
       {{0x10, F, 0, T}, {0x11, F, 16 * T / 10, 26 * T / 10}}, {0x10, 0x10, 0x11}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = OutPath("writer_timed.avi");
    Build(path, 1ull << 30);
    PlayTimed(c.video, {});
    AviWriterStatus status;
    ASSERT_EQ(GetAviWriterStatus(m_writer.Get(), &status), S_OK);
    ASSERT_EQ(status.streams.size(), 2u);
    EXPECT_EQ(status.streams[0].received, static_cast<LONGLONG>(c.video.size()));
    EXPECT_EQ(status.streams[0].repeated, c.repeated);
    EXPECT_EQ(status.streams[0].dropped, c.dropped);
    EXPECT_EQ(status.streams[0].rate, 25u);
    EXPECT_EQ(status.streams[0].scale, 1u);
    EXPECT_EQ(CloseAviWriter(m_writer.Get()), S_OK);
    std::vector<BYTE> f = ReadAll(path);
    avi_test::File file = avi_test::Read(f);
    ASSERT_EQ(file.streams.size(), 2u);
    std::vector<int> frames;
    for (const avi_test::Found& chunk : file.streams[0].byOpenDml) {
      ASSERT_EQ(chunk.size, static_cast<DWORD>(F));
      EXPECT_EQ(f[chunk.data], f[chunk.data + chunk.size - 1]) << "a whole frame";
      frames.push_back(f[chunk.data]);
    }
    EXPECT_EQ(frames, c.frames);
    Release();
  }
}

TEST_F(Writer, AudioKeepsItsStartTimeToTheBlock) {
  // 8 kHz mono 16-bit: 16 bytes a millisecond, blocks of 2. A start after 0 is preceded by
  // silence, one before 0 is cut there: 80 ms is 1280 bytes; -20 ms is 320 bytes; 10.03 ms
  // is 160.48 bytes, the nearest block 160.
  struct Case {
    const char* name;
    REFERENCE_TIME start;
    ULONGLONG silence, cut;
  };
  const Case cases[] = {
      {"at 0", 0, 0, 0},
      {"late", 800000, 1280, 0},
      {"early", -200000, 0, 320},
      {"between blocks", 100300, 160, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = OutPath("writer_audio_start.avi");
    Build(path, 1ull << 30);
    const long F = static_cast<long>(FrameBytes(kVideo));
    PlayTimed({{0x10, F, 0, kFrameTime}},
              {{0x60, 640, c.start, c.start + 400000}, {0x61, 640, c.start + 400000, c.start + 800000}});
    EXPECT_EQ(CloseAviWriter(m_writer.Get()), S_OK);
    std::vector<BYTE> f = ReadAll(path);
    avi_test::File file = avi_test::Read(f);
    ASSERT_EQ(file.streams.size(), 2u);
    std::vector<BYTE> sound;
    for (const avi_test::Found& chunk : file.streams[1].byOpenDml)
      sound.insert(sound.end(), f.begin() + chunk.data, f.begin() + chunk.data + chunk.size);
    std::vector<BYTE> want(c.silence, 0);
    want.insert(want.end(), 640 - c.cut, 0x60);
    want.insert(want.end(), 640, 0x61);
    EXPECT_EQ(sound, want);
    Release();
  }
}

TEST_F(Writer, SoundSentAheadOfItsVideoIsWrittenBesideTheFramesOfItsTime) {
  // All ten chunks of sound come before any frame (a splitter that reads the sound
  // ahead); in the file each chunk lies beside the frame of its time: after frame i - 1
  // and before frame i + 1. The main header says the file is interleaved.
  const std::string path = OutPath("writer_interleaved.avi");
  Build(path, 1ull << 30);
  const long F = static_cast<long>(FrameBytes(kVideo));
  std::vector<Sent> video, audio;
  for (int i = 0; i < 10; ++i) {
    video.push_back({0x10 + i, F, i * kFrameTime, (i + 1) * kFrameTime});
    audio.push_back({0x60 + i, static_cast<long>(kAudioChunk), i * kFrameTime, (i + 1) * kFrameTime});
  }
  PlayTimed(video, audio, true);
  EXPECT_EQ(CloseAviWriter(m_writer.Get()), S_OK);
  std::vector<BYTE> f = ReadAll(path);
  avi_test::File file = avi_test::Read(f);
  ASSERT_EQ(file.streams.size(), 2u);
  const std::vector<avi_test::Found>& frames = file.streams[0].byMovi;
  const std::vector<avi_test::Found>& sound = file.streams[1].byMovi;
  ASSERT_EQ(frames.size(), 10u);
  ASSERT_EQ(sound.size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    if (i > 0) EXPECT_GT(sound[i].data, frames[i - 1].data);
    if (i + 1 < 10) EXPECT_LT(sound[i].data, frames[i + 1].data);
  }
  const avi_test::Chunk* avih = avi_test::Find(file.headers, "avih");
  ASSERT_NE(avih, nullptr);
  const DWORD AVIF_ISINTERLEAVED = 0x100;
  EXPECT_NE(avi_test::U32(f, avih->data() + 12) & AVIF_ISINTERLEAVED, 0u);
  Release();
}

TEST_F(Writer, AVideoInfo2sAspectRatioIsWrittenAsTheStreamsVideoProperties) {
  // 64x32 frames shown at 16:9 (pixels 8:9): avi_writer_ffprobe.sh holds ffprobe to that.
  VideoLayout wide = kVideo;
  wide.videoInfo2 = true;
  CMediaType type = MakeVideoType(wide);
  VIDEOINFOHEADER2* info = reinterpret_cast<VIDEOINFOHEADER2*>(type.pbFormat);
  info->dwPictAspectRatioX = 32;  // reduced to 16:9 in the file
  info->dwPictAspectRatioY = 18;
  const std::string path = OutPath("writer_aspect.avi");
  Build(path, 1ull << 30, &type);
  const long F = static_cast<long>(FrameBytes(kVideo));
  PlayTimed({{0x10, F, 0, kFrameTime}, {0x11, F, kFrameTime, 2 * kFrameTime}},
            {{0x60, static_cast<long>(kAudioChunk), 0, kFrameTime}});
  EXPECT_EQ(CloseAviWriter(m_writer.Get()), S_OK);
  std::vector<BYTE> f = ReadAll(path);
  avi_test::File file = avi_test::Read(f);
  const avi_test::Chunk* strl = avi_test::Find(file.headers, "LIST", "strl");
  ASSERT_NE(strl, nullptr);
  std::vector<avi_test::Chunk> inside = avi_test::Children(f, strl->data() + 4, strl->data() + strl->size);
  const avi_test::Chunk* vprp = avi_test::Find(inside, "vprp");
  ASSERT_NE(vprp, nullptr);
  ASSERT_EQ(vprp->size, 68u);
  // dwVerticalRefreshRate 25; totals 64 x 32; dwFrameAspectRatio 16 in the high word,
  // 9 in the low; the frame 64 x 32; one field.
  const DWORD want[] = {0, 0, 25, 64, 32, (16u << 16) | 9u, 64, 32, 1, 32, 64, 32, 64, 0, 0, 0, 0};
  for (size_t i = 0; i < sizeof(want) / sizeof(want[0]); ++i)
    EXPECT_EQ(avi_test::U32(f, vprp->data() + 4 * i), want[i]) << "field " << i;
  // The stream as before: its frames.
  ASSERT_EQ(file.streams.size(), 2u);
  EXPECT_EQ(file.streams[0].byMovi.size(), 2u);
  Release();
}

}  // namespace
