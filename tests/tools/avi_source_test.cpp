// The tool's own AVI source in Wine's filter graph, reading files written by the tool's
// AVI writer (small RIFFs, so that frames sit in AVIX RIFFs too) into capture sinks:
// every chunk's bytes and times, the files it takes and those it leaves to the platform,
// a file cut short.
#include <gtest/gtest.h>

#include <windows.h>
#include <dshow.h>
#include <mmreg.h>

#include <string>
#include <vector>

#include "avi_file_writer.h"
#include "avi_source.h"
#include "capture_sink.h"
#include "graph_helpers.h"
#include "graph_pieces.h"
#include "wave_format.h"

namespace {

const DWORD kTimeout = 5000;
const LONGLONG kFrameTime = 400000;  // 25 a second
const DWORD kFrameBytes = 8 * 4 * 3;  // 8x4 RGB24
const DWORD kAudioChunk = 640;        // 40 ms of 8 kHz mono 16-bit

std::vector<BYTE> BitmapHeader(DWORD compression, WORD bits) {
  BITMAPINFOHEADER h = {};
  h.biSize = sizeof(h);
  h.biWidth = 8;
  h.biHeight = 4;
  h.biPlanes = 1;
  h.biBitCount = bits;
  h.biCompression = compression;
  const BYTE* p = reinterpret_cast<const BYTE*>(&h);
  return std::vector<BYTE>(p, p + sizeof(h));
}

std::wstring TempPath(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  return std::wstring(folder) + L"kv_avi_source_" + name + L".avi";
}

struct AviContents {
  std::vector<std::vector<BYTE>> videos;  // formats of the video streams
  std::vector<std::vector<BYTE>> audios;
  int frames = 0;
  int dropped = -1;  // a video frame written as an empty chunk
  std::vector<BYTE> frameStart;  // the first bytes of every frame, in place of its own
  ULONGLONG riffBytes = 1ull << 30;
};

// Frame i of every video stream every byte 0x10 + i, the audio after it 0x60 + i.
std::wstring Write(const wchar_t* name, const AviContents& contents) {
  std::wstring path = TempPath(name);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  AviHandleOutput output(file);
  AviFileLimits limits;
  limits.riffBytes = contents.riffBytes;
  AviFileWriter w(&output, limits);
  std::vector<int> videos, audios;
  for (const std::vector<BYTE>& f : contents.videos) {
    int s = -1;
    EXPECT_EQ(w.AddVideoStream(f.data(), static_cast<DWORD>(f.size()), kFrameTime, &s), S_OK);
    videos.push_back(s);
  }
  for (const std::vector<BYTE>& f : contents.audios) {
    int s = -1;
    EXPECT_EQ(w.AddAudioStream(f.data(), static_cast<DWORD>(f.size()), &s), S_OK);
    audios.push_back(s);
  }
  EXPECT_EQ(w.Begin(), S_OK);
  for (int i = 0; i < contents.frames; ++i) {
    std::vector<BYTE> frame(kFrameBytes, static_cast<BYTE>(0x10 + i));
    std::copy(contents.frameStart.begin(), contents.frameStart.end(), frame.begin());
    std::vector<BYTE> sound(kAudioChunk, static_cast<BYTE>(0x60 + i));
    DWORD frameBytes = i == contents.dropped ? 0 : kFrameBytes;
    for (int s : videos) EXPECT_EQ(w.WriteChunk(s, frame.data(), frameBytes, true), S_OK);
    for (int s : audios) EXPECT_EQ(w.WriteChunk(s, sound.data(), kAudioChunk, true), S_OK);
  }
  EXPECT_EQ(w.Finish(), S_OK);
  CloseHandle(file);
  return path;
}

// Writes `count` bytes at `delta` from the first `code` past the RIFF header of the file.
bool Overwrite(const std::wstring& path, const char* code, LONGLONG delta, const void* bytes,
               DWORD count) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::vector<BYTE> head(1 << 16);
  DWORD got = 0;
  size_t at = 0;
  if (ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &got, nullptr))
    for (size_t i = 8; i + 4 <= got && at == 0; ++i)
      if (memcmp(&head[i], code, 4) == 0) at = i;
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(at) + delta;
  DWORD written = 0;
  bool ok = at != 0 && SetFilePointerEx(file, to, nullptr, FILE_BEGIN) &&
            WriteFile(file, bytes, count, &written, nullptr) && written == count;
  CloseHandle(file);
  return ok;
}

AviContents VideoAndAudio(int frames, ULONGLONG riffBytes) {
  AviContents contents;
  contents.videos = {BitmapHeader(BI_RGB, 24)};
  contents.audios = {WaveFormat(WAVE_FORMAT_PCM)};
  contents.frames = frames;
  contents.riffBytes = riffBytes;
  return contents;
}

class Source : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }
  void TearDown() override {
    if (m_graph) EXPECT_EQ(StopGraph(m_graph.Get()), S_OK) << "the graph stops";
    m_graph.Reset();
    m_source.Reset();
    for (CCaptureSink* sink : m_sinks) static_cast<IBaseFilter*>(sink)->Release();
    for (const std::wstring& path : m_files) DeleteFileW(path.c_str());
  }

  // The source with a capture sink on each of the named pins, run until every sink has
  // its end of stream.
  void Play(const std::wstring& path, const std::vector<const wchar_t*>& pins) {
    m_files.push_back(path);
    m_graph = CreateGraph();
    ASSERT_TRUE(m_graph);
    ASSERT_EQ(CreateAviSource(path.c_str(), m_source.Out(), nullptr), S_OK);
    ASSERT_EQ(m_graph->AddFilter(m_source.Get(), L"Source"), S_OK);
    for (const wchar_t* name : pins) {
      ComPtr<IPin> out;
      ASSERT_EQ(m_source->FindPin(name, out.Out()), S_OK) << "pin " << name;
      // Each sink takes the one type its pin offers.
      ComPtr<IEnumMediaTypes> types;
      AM_MEDIA_TYPE* offered = nullptr;
      ASSERT_EQ(out->EnumMediaTypes(types.Out()), S_OK);
      ASSERT_EQ(types->Next(1, &offered, nullptr), S_OK);
      CMediaType type;
      ASSERT_EQ(type.Set(*offered), S_OK);
      DeleteMediaType(offered);
      CCaptureSink* sink = new CCaptureSink({type});
      static_cast<IBaseFilter*>(sink)->AddRef();
      m_sinks.push_back(sink);
      ASSERT_EQ(m_graph->AddFilter(sink, name), S_OK);
      ASSERT_EQ(m_graph->ConnectDirect(out.Get(), sink->InputPin(), nullptr), S_OK);
    }
    ASSERT_EQ(RunGraph(m_graph.Get()), S_OK);
    for (CCaptureSink* sink : m_sinks) EXPECT_TRUE(sink->WaitForEvent("eos", kTimeout));
  }

  ComScope m_com;
  ComPtr<IGraphBuilder> m_graph;
  ComPtr<IBaseFilter> m_source;
  std::vector<CCaptureSink*> m_sinks;
  std::vector<std::wstring> m_files;
};

TEST_F(Source, DeliversEveryChunkOfEveryRiffWithItsTimes) {
  // RIFFs of 2 KiB: the twelve frames and their sound spread over several AVIX RIFFs.
  Play(Write(L"av", VideoAndAudio(12, 2048)), {L"Video", L"Audio 1"});
  std::vector<CapturedSample> video = m_sinks[0]->Samples();
  ASSERT_EQ(video.size(), 12u);
  for (size_t i = 0; i < video.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(video[i].bytes, std::vector<BYTE>(kFrameBytes, static_cast<BYTE>(0x10 + i)));
    EXPECT_TRUE(video[i].timed);
    EXPECT_EQ(video[i].start, static_cast<LONGLONG>(i) * kFrameTime);
    EXPECT_EQ(video[i].stop, static_cast<LONGLONG>(i + 1) * kFrameTime);
  }
  // The sound, piece by piece, at its byte position: 16000 bytes a second.
  std::vector<BYTE> sound;
  for (const CapturedSample& s : m_sinks[1]->Samples()) {
    EXPECT_EQ(s.start, static_cast<LONGLONG>(sound.size()) * 10000000 / 16000);
    sound.insert(sound.end(), s.bytes.begin(), s.bytes.end());
  }
  std::vector<BYTE> want;
  for (int i = 0; i < 12; ++i) want.insert(want.end(), kAudioChunk, static_cast<BYTE>(0x60 + i));
  EXPECT_EQ(sound, want);

  ComPtr<IPin> pin;
  ASSERT_EQ(m_source->FindPin(L"Video", pin.Out()), S_OK);
  ComPtr<IMediaSeeking> seeking = pin.As<IMediaSeeking>(IID_IMediaSeeking);
  ASSERT_TRUE(seeking);
  ASSERT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 12);
}

TEST_F(Source, AnUnconnectedStreamIsSkippedAndAFileCutShortEndsItsStream) {
  AviContents contents = VideoAndAudio(3, 1ull << 30);
  std::wstring path = Write(L"cut", contents);
  // Keep the headers and the first frame with its sound: the movi list starts right after
  // the headers; the first video chunk and the first audio chunk follow it.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  std::vector<BYTE> head(1 << 16);
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &got, nullptr));
  size_t movi = 0;
  for (size_t i = 0; i + 4 <= got; ++i)
    if (memcmp(&head[i], "movi", 4) == 0) movi = i;
  ASSERT_NE(movi, 0u);
  LARGE_INTEGER cut;
  cut.QuadPart = static_cast<LONGLONG>(movi + 4 + 8 + kFrameBytes + 8 + kAudioChunk);
  ASSERT_TRUE(SetFilePointerEx(file, cut, nullptr, FILE_BEGIN));
  ASSERT_TRUE(SetEndOfFile(file));
  CloseHandle(file);

  Play(path, {L"Video"});
  std::vector<CapturedSample> video = m_sinks[0]->Samples();
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video[0].bytes, std::vector<BYTE>(kFrameBytes, 0x10));
}

TEST_F(Source, TakesUncompressedVideoAndLinearAudioOnly) {
  struct Case {
    const wchar_t* name;
    AviContents contents;
    HRESULT expected;
  };
  AviContents yuy2;
  yuy2.videos = {BitmapHeader(MAKEFOURCC('Y', 'U', 'Y', '2'), 16)};
  yuy2.frames = 1;
  AviContents mjpeg = yuy2;
  mjpeg.videos = {BitmapHeader(MAKEFOURCC('M', 'J', 'P', 'G'), 24)};
  mjpeg.frameStart = {0xff, 0xd8, 0xff, 0xe0};  // a JPEG's start of image, then APP0
  AviContents rawAsMjpeg = mjpeg;
  rawAsMjpeg.frameStart.clear();
  AviContents mp3 = VideoAndAudio(1, 1ull << 30);
  mp3.audios = {WaveFormat(WAVE_FORMAT_MPEGLAYER3)};
  AviContents floatAudio = VideoAndAudio(1, 1ull << 30);
  floatAudio.audios = {WaveFormat(WAVE_FORMAT_IEEE_FLOAT, 1, 8000, 32)};
  AviContents twoVideos = yuy2;
  twoVideos.videos.push_back(BitmapHeader(BI_RGB, 24));
  AviContents rgb555 = yuy2;
  rgb555.videos = {BitmapHeader(BI_RGB, 16)};
  AviContents audioOnly;
  audioOnly.audios = {WaveFormat(WAVE_FORMAT_PCM)};
  audioOnly.frames = 1;
  const Case cases[] = {
      {L"rgb24_pcm", VideoAndAudio(1, 1ull << 30), S_OK},
      {L"yuy2", yuy2, S_OK},
      {L"float", floatAudio, S_OK},
      {L"mjpeg", mjpeg, S_FALSE},        // compressed: the platform decodes it
      // Raw frames under an MJPG label: Wine's splitter would block on them for ever.
      {L"raw_as_mjpeg", rawAsMjpeg, VFW_E_INVALID_FILE_FORMAT},
      {L"mp3", mp3, S_FALSE},
      {L"two_videos", twoVideos, S_FALSE},
      {L"rgb555", rgb555, S_FALSE},      // the filter takes no 16-bit RGB
      {L"audio_only", audioOnly, S_FALSE},
  };
  for (const Case& c : cases) {
    std::wstring path = Write(c.name, c.contents);
    m_files.push_back(path);
    ComPtr<IBaseFilter> source;
    EXPECT_EQ(CreateAviSource(path.c_str(), source.Out(), nullptr), c.expected)
        << std::string(c.name, c.name + wcslen(c.name));
    EXPECT_EQ(static_cast<bool>(source), c.expected == S_OK);
  }
  // Not an AVI at all, or no file.
  std::wstring text = TempPath(L"text");
  m_files.push_back(text);
  HANDLE file = CreateFileW(text.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, "not a video at all", 18, &written, nullptr);
  CloseHandle(file);
  ComPtr<IBaseFilter> none;
  EXPECT_EQ(CreateAviSource(text.c_str(), none.Out(), nullptr), S_FALSE);
  EXPECT_EQ(CreateAviSource(TempPath(L"missing").c_str(), none.Out(), nullptr), S_FALSE);
  EXPECT_FALSE(none);
}

TEST_F(Source, RefusesHeaderChunksThatClaimMoreThanTheirList) {
  // A size near 4 GiB on the hdrl list, on a stream's list or on its strh: added to a
  // 32-bit offset it would wrap it back; the file is refused, not walked forever, and not
  // handed to a splitter either.
  const char* lists[] = {"hdrl", "strl", "strh"};
  for (const char* code : lists) {
    SCOPED_TRACE(code);
    std::wstring path = Write(L"lying_size", VideoAndAudio(1, 1ull << 30));
    m_files.push_back(path);
    // A list's size sits just before its type, a chunk's just after its code.
    const BYTE lie[4] = {0xf8, 0xff, 0xff, 0xff};
    ASSERT_TRUE(Overwrite(path, code, code[3] == 'h' ? 4 : -4, lie, 4));
    ComPtr<IBaseFilter> source;
    std::wstring problem;
    EXPECT_EQ(CreateAviSource(path.c_str(), source.Out(), &problem), VFW_E_INVALID_FILE_FORMAT);
    EXPECT_NE(problem.find(L"claims 4294967288 bytes, more than"), std::wstring::npos)
        << std::string(problem.begin(), problem.end());
    EXPECT_FALSE(source);
  }
}

TEST_F(Source, RefusesVideoRatesThatGiveNoFrameTime) {
  // dwScale, dwRate of the video strh: a frame time of 0, or one whose frame count's times
  // overflow 64 bits.
  const DWORD rates[][2] = {{1, 0xffffffff}, {0xffffffff, 1}, {2000, 1}};
  for (const DWORD* rate : rates) {
    SCOPED_TRACE(rate[0]);
    std::wstring path = Write(L"rate", VideoAndAudio(1, 1ull << 30));
    m_files.push_back(path);
    ASSERT_TRUE(Overwrite(path, "vids", 20, rate, 8));
    ComPtr<IBaseFilter> source;
    std::wstring problem;
    EXPECT_EQ(CreateAviSource(path.c_str(), source.Out(), &problem), VFW_E_INVALID_FILE_FORMAT);
    EXPECT_NE(problem.find(L"stream 0 (video): a frame rate of"), std::wstring::npos)
        << std::string(problem.begin(), problem.end());
    EXPECT_FALSE(source);
  }
  // 214 s a frame still has a time.
  const DWORD slow[2] = {214, 1};
  std::wstring path = Write(L"slow", VideoAndAudio(1, 1ull << 30));
  m_files.push_back(path);
  ASSERT_TRUE(Overwrite(path, "vids", 20, slow, 8));
  ComPtr<IBaseFilter> source;
  EXPECT_EQ(CreateAviSource(path.c_str(), source.Out(), nullptr), S_OK);
}

TEST_F(Source, RefusesHeadersNoReaderPlaysAndSaysWhy) {
  // Each a header field of the video (stream 0) or its sound (stream 1) set to what a
  // damaged or lying file holds: at a byte offset from a code found in the file.
  struct Case {
    const char* name;
    const char* code;
    LONGLONG delta;
    DWORD value;
    DWORD bytes;
    const wchar_t* reason;
    DWORD compression;  // of the video: 24-bit BI_RGB, or this FOURCC at 16 bits
  };
  // strf of the video: "strf", size, then the BITMAPINFOHEADER; of the sound: a second
  // strf, found by its format tag after the code "auds".
  const Case cases[] = {
      {"width 0", "strf", 12, 0, 4, L"stream 0 (video): a frame size of 0x4 pixels"},
      {"width 65537", "strf", 12, 65537, 4, L"a frame size of 65537x4"},
      {"height 0", "strf", 16, 0, 4, L"a frame size of 8x0"},
      {"height -65537", "strf", 16, static_cast<DWORD>(-65537), 4, L"a frame size of 8x-65537"},
      {"biSize 1000", "strf", 8, 1000, 4, L"biSize of 1000 does not fit its 40 bytes"},
      {"RGB of 7 bits", "strf", 22, 7, 2, L"RGB video of 7 bits a pixel"},
      {"YUY2 of 12 bits", "strf", 22, 12, 2, L"stream 0 (video): YUY2 video of 12 bits a pixel; YUY2 has 16",
       MAKEFOURCC('Y', 'U', 'Y', '2')},
      {"no channels", "auds", 56 + 8 + 2, 0, 2, L"stream 1 (audio): audio of 0 channels"},
      {"65535 channels", "auds", 56 + 8 + 2, 65535, 2, L"audio of 65535 channels"},
      {"no sample rate", "auds", 56 + 8 + 4, 0, 4, L"audio of 0 samples"},
      {"2 bytes a second", "auds", 56 + 8 + 8, 2, 4, L"these do not fit together"},
      {"ADPCM without coefficients", "auds", 56 + 8, 2, 2, L"ADPCM audio format without"},
      {"a text stream", "auds", 0, MAKEFOURCC('t', 'x', 't', 's'), 4,
       L"stream 1 is a 'txts' stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AviContents contents = VideoAndAudio(1, 1ull << 30);
    if (c.compression != 0) contents.videos = {BitmapHeader(c.compression, 16)};
    std::wstring path = Write(L"damaged", contents);
    m_files.push_back(path);
    ASSERT_TRUE(Overwrite(path, c.code, c.delta, &c.value, c.bytes));
    ComPtr<IBaseFilter> source;
    std::wstring problem;
    EXPECT_EQ(CreateAviSource(path.c_str(), source.Out(), &problem), VFW_E_INVALID_FILE_FORMAT);
    EXPECT_NE(problem.find(c.reason), std::wstring::npos)
        << "reason: " << std::string(problem.begin(), problem.end());
    EXPECT_FALSE(source);
  }
}

TEST_F(Source, AnEmptyVideoChunkIsADroppedFrameThatKeepsItsPlaceAndTime) {
  AviContents contents = VideoAndAudio(3, 1ull << 30);
  contents.dropped = 1;
  Play(Write(L"dropped", contents), {L"Video"});
  std::vector<CapturedSample> video = m_sinks[0]->Samples();
  ASSERT_EQ(video.size(), 3u);
  for (size_t i = 0; i < video.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(video[i].bytes, std::vector<BYTE>(i == 1 ? 0 : kFrameBytes, static_cast<BYTE>(0x10 + i)));
    EXPECT_EQ(video[i].start, static_cast<LONGLONG>(i) * kFrameTime);
  }
}

TEST_F(Source, AChunkLargerThanItsStreamsFramesAbortsTheGraph) {
  // The header says 4x4, 48 bytes a frame; the chunks hold 96.
  std::wstring path = Write(L"large", VideoAndAudio(2, 1ull << 30));
  const LONG width = 4;
  ASSERT_TRUE(Overwrite(path, "strf", 12, &width, 4));
  Play(path, {L"Video"});
  EXPECT_TRUE(m_sinks[0]->Samples().empty());
  ComPtr<IMediaEvent> events = m_graph.As<IMediaEvent>(IID_IMediaEvent);
  long code = 0;
  LONG_PTR param1 = 0, param2 = 0;
  while (events->GetEvent(&code, &param1, &param2, 0) == S_OK && code != EC_ERRORABORT)
    events->FreeEventParams(code, param1, param2);
  EXPECT_EQ(code, EC_ERRORABORT);
  EXPECT_EQ(param1, VFW_E_BUFFER_OVERFLOW);
  // Named as such, not as the end of the file.
  std::wstring problem = AviSourceProblem(m_source.Get());
  EXPECT_NE(problem.find(L"frame 1 of the video (the chunk at byte "), std::wstring::npos);
  EXPECT_NE(problem.find(L"holds 96 bytes; a frame of its format holds 48"), std::wstring::npos)
      << std::string(problem.begin(), problem.end());
}

// A sink whose Pause fails, as one whose allocator cannot commit does.
class FailingPauseSink : public CCaptureSink {
 public:
  using CCaptureSink::CCaptureSink;
  STDMETHODIMP Pause() override { return E_OUTOFMEMORY; }
};

TEST_F(Source, AFailedRunLeavesNoFilterPausedAndTheGraphGoes) {
  std::wstring path = Write(L"failed_pause", VideoAndAudio(3, 1ull << 30));
  m_files.push_back(path);
  IGraphBuilder* graph = CreateGraph().Detach();
  ASSERT_NE(graph, nullptr);
  ComPtr<IBaseFilter> source;
  ASSERT_EQ(CreateAviSource(path.c_str(), source.Out(), nullptr), S_OK);
  ASSERT_EQ(graph->AddFilter(source.Get(), L"Source"), S_OK);
  // The video's sink pauses, the audio's does not: Wine's graph then fails Run with the
  // video's sink and the source paused.
  std::vector<ComPtr<IBaseFilter>> sinks;
  const wchar_t* names[] = {L"Video", L"Audio 1"};
  for (const wchar_t* name : names) {
    ComPtr<IPin> out;
    ASSERT_EQ(source->FindPin(name, out.Out()), S_OK);
    CMediaType type;
    ASSERT_EQ(out->ConnectionMediaType(&type), VFW_E_NOT_CONNECTED);
    ComPtr<IEnumMediaTypes> types;
    AM_MEDIA_TYPE* offered = nullptr;
    ASSERT_EQ(out->EnumMediaTypes(types.Out()), S_OK);
    ASSERT_EQ(types->Next(1, &offered, nullptr), S_OK);
    ASSERT_EQ(type.Set(*offered), S_OK);
    DeleteMediaType(offered);
    CCaptureSink* sink = name == names[0] ? new CCaptureSink({type}) : new FailingPauseSink({type});
    sinks.emplace_back(static_cast<IBaseFilter*>(sink), true);
    ASSERT_EQ(graph->AddFilter(sinks.back().Get(), name), S_OK);
    ASSERT_EQ(graph->ConnectDirect(out.Get(), sink->InputPin(), nullptr), S_OK);
  }
  ComPtr<IMediaControl> control(nullptr);
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.OutVoid()), S_OK);
  EXPECT_TRUE(FAILED(control->Run()));
  control.Reset();

  bool removed = false;
  EXPECT_TRUE(RunWithTimeout([&] { removed = RemoveAllFilters(graph); }, 10000))
      << "stopping the filters hangs";
  EXPECT_TRUE(removed) << "a filter did not stop or stayed in the graph";
  FILTER_STATE state = State_Running;
  EXPECT_EQ(source->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
  for (const ComPtr<IBaseFilter>& sink : sinks) {
    EXPECT_EQ(sink->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
  }
  ComPtr<IEnumFilters> left;
  IBaseFilter* any = nullptr;
  ASSERT_EQ(graph->EnumFilters(left.Out()), S_OK);
  EXPECT_EQ(left->Next(1, &any, nullptr), S_FALSE) << "a filter was left in the graph";
  left.Reset();
  // Wine's graph retries the removal of a filter that is not stopped forever here.
  if (removed) EXPECT_TRUE(RunWithTimeout([&] { graph->Release(); }, 10000));
}

}  // namespace
