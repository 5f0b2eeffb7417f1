#include "apply_graph.h"

#include <amvideo.h>
#include <control.h>
#include <dvdmedia.h>
#include <evcode.h>
#include <uuids.h>
#include <vfwmsgs.h>
#include <mmreg.h>
#include <qedit.h>
#include <mferror.h>

#include <algorithm>
#include <new>
#include <cwchar>
#include <vector>

#include "avi_header.h"
#include "avi_source.h"
#include "avi_writer.h"
#include "platform/com_ptr.h"
#include "graph_pieces.h"
#include "media_names.h"
#include "mf_source.h"
#include "mp4_track_starts.h"
#include "overlay_setup.h"
#include "progress_display.h"

// Wine's qedit class: in libstrmiids, not declared by mingw's qedit.h.
extern "C" const CLSID CLSID_SampleGrabber;

namespace {

const wchar_t ACCEPTED_FORMATS[] = L"uncompressed RGB24, RGB32, ARGB32, YUY2, UYVY, NV12, YV12 or I420";
// A run whose frame count has not moved for this long is taken to hang.
const ULONGLONG STALL_TIMEOUT_MS = 60000;

void FreeMediaTypeFields(AM_MEDIA_TYPE* type) {
  if (type->cbFormat != 0 && type->pbFormat != nullptr) CoTaskMemFree(type->pbFormat);
  type->cbFormat = 0;
  type->pbFormat = nullptr;
  if (type->pUnk != nullptr) type->pUnk->Release();
  type->pUnk = nullptr;
}

bool CreateFilter(const CLSID& id, IGraphBuilder* graph, const wchar_t* name,
                  ComPtr<IBaseFilter>* filter, HRESULT* hr) {
  *hr = CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter->OutVoid());
  if (SUCCEEDED(*hr)) *hr = graph->AddFilter(filter->Get(), name);
  return SUCCEEDED(*hr);
}

// Frame size and subtype from a connection's video format.
void ReadVideoFormat(const AM_MEDIA_TYPE& type, ApplyGraphResult* result) {
  const BITMAPINFOHEADER* header = nullptr;
  if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER) &&
      type.pbFormat != nullptr) {
    const VIDEOINFOHEADER* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    header = &info->bmiHeader;
  } else if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2) &&
             type.pbFormat != nullptr) {
    const VIDEOINFOHEADER2* info = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
    header = &info->bmiHeader;
  }
  if (header != nullptr) {
    result->width = header->biWidth;
    result->height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  }
  result->format = VideoSubtypeName(type.subtype);
}

// The frames the video holds, where that is known for sure: the AVI header's count, or the
// splitter's in frames. 0 otherwise; a duration over the frame time is no count (a
// splitter may give the file's duration, audio included).
LONGLONG CountFrames(IPin* videoPin, const std::wstring& input) {
  AviHeaderInfo header;
  if (ReadAviHeader(input, &header) && header.frames > 0) return header.frames;
  ComPtr<IMediaSeeking> seeking;
  if (FAILED(videoPin->QueryInterface(IID_IMediaSeeking, seeking.OutVoid()))) return 0;
  LONGLONG duration = 0;
  if (seeking->IsFormatSupported(&TIME_FORMAT_FRAME) == S_OK &&
      SUCCEEDED(seeking->SetTimeFormat(&TIME_FORMAT_FRAME))) {
    HRESULT hr = seeking->GetDuration(&duration);
    seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
    if (SUCCEEDED(hr) && duration > 0) return duration;
  }
  return 0;
}

// How long intelligent connect may take to find and load a splitter and decoders.
const DWORD CONNECT_TIMEOUT_MS = 30000;

struct ConnectCall {
  IGraphBuilder* graph;
  IPin* out;
  IPin* in;
  HRESULT hr = E_PENDING;
  LONG owners = 2;  // the caller and the thread: the last one frees the call
  void Release() {
    if (InterlockedDecrement(&owners) != 0) return;
    graph->Release();
    out->Release();
    in->Release();
    delete this;
  }
};

DWORD WINAPI ConnectThread(void* context) {
  ConnectCall* call = static_cast<ConnectCall*>(context);
  HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  call->hr = call->graph->Connect(call->out, call->in);
  if (SUCCEEDED(com)) CoUninitialize();
  call->Release();
  return 0;
}

// IGraphBuilder::Connect within a bound: Wine's GStreamer splitter blocks for ever in it on
// some damaged files. After a timeout (*stuck) the call is left running with its own
// references, and the graph must not be touched again.
HRESULT ConnectWithin(IGraphBuilder* graph, IPin* out, IPin* in, bool* stuck) {
  *stuck = false;
  ConnectCall* call = new (std::nothrow) ConnectCall{graph, out, in};
  if (call == nullptr) return E_OUTOFMEMORY;
  graph->AddRef();
  out->AddRef();
  in->AddRef();
  HANDLE thread = CreateThread(nullptr, 0, ConnectThread, call, 0, nullptr);
  if (thread == nullptr) {
    call->owners = 1;
    call->Release();
    return HRESULT_FROM_WIN32(GetLastError());
  }
  DWORD waited = WaitForSingleObject(thread, CONNECT_TIMEOUT_MS);
  CloseHandle(thread);
  if (waited != WAIT_OBJECT_0) {
    *stuck = true;
    return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
  }
  HRESULT hr = call->hr;
  call->Release();
  return hr;
}

bool ConnectStuck(const std::wstring& what, ApplyFailure* failure) {
  failure->graphStuck = true;
  return failure->Set(EXIT_APPLY_INPUT,
                      L"the system's splitter did not finish connecting " + what + L" within " +
                          std::to_wstring(CONNECT_TIMEOUT_MS / 1000) +
                          L" s: the file is damaged or of a kind it cannot read");
}

// How long the splitter says the video lasts, in media time; 0 when it does not say.
LONGLONG MediaDuration(IPin* videoPin) {
  ComPtr<IMediaSeeking> seeking;
  LONGLONG duration = 0;
  if (FAILED(videoPin->QueryInterface(IID_IMediaSeeking, seeking.OutVoid()))) return 0;
  GUID format = GUID_NULL;
  if (FAILED(seeking->GetTimeFormat(&format)) || format != TIME_FORMAT_MEDIA_TIME) return 0;
  return SUCCEEDED(seeking->GetDuration(&duration)) && duration > 0 ? duration : 0;
}

// The frame time of a connection's video format; 0 when it gives none.
REFERENCE_TIME ConnectionFrameTime(const AM_MEDIA_TYPE& type) {
  if (type.pbFormat == nullptr) return 0;
  if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER))
    return reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->AvgTimePerFrame;
  if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2))
    return reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->AvgTimePerFrame;
  return 0;
}

bool Connect(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to, HRESULT* hr) {
  ComPtr<IPin> out, in;
  if (!FindFreePin(from, PINDIR_OUTPUT, &out) || !FindFreePin(to, PINDIR_INPUT, &in)) {
    *hr = VFW_E_NOT_FOUND;
    return false;
  }
  *hr = graph->ConnectDirect(out.Get(), in.Get(), nullptr);
  return SUCCEEDED(*hr);
}

// Frames done so far: those the writer has written, no more than the source holds.
class FrameProgress {
 public:
  FrameProgress(IBaseFilter* writer, LONGLONG total) : m_writer(writer), m_total(total) {}

  LONGLONG Done() {
    AviWriterStatus status;
    if (FAILED(GetAviWriterStatus(m_writer, &status))) return -1;
    return m_total > 0 && status.videoFrames > m_total ? m_total : status.videoFrames;
  }

 private:
  IBaseFilter* m_writer;
  LONGLONG m_total;
};

// What the tool's own source found wrong with the file, if it is in the graph and did.
std::wstring SourceProblem(IGraphBuilder* graph) {
  std::wstring problem;
  ComPtr<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(filters.Out()))) return problem;
  ComPtr<IBaseFilter> filter;
  while (problem.empty() && filters->Next(1, filter.Out(), nullptr) == S_OK)
    problem = AviSourceProblem(filter.Get());
  return problem;
}

bool Interrupted(HANDLE interrupt) {
  return interrupt != nullptr && WaitForSingleObject(interrupt, 0) == WAIT_OBJECT_0;
}

bool SetInterrupted(ApplyFailure* failure) {
  return failure->Set(EXIT_APPLY_INTERRUPTED, L"interrupted; no output kept");
}

bool RunToEnd(IGraphBuilder* graph, FrameProgress* frames, HANDLE progressStream,
              HANDLE interrupt, LONGLONG total, ApplyGraphResult* result, ApplyFailure* failure) {
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  HRESULT hr = graph->QueryInterface(IID_IMediaControl, control.OutVoid());
  if (SUCCEEDED(hr)) hr = graph->QueryInterface(IID_IMediaEvent, events.OutVoid());
  if (FAILED(hr))
    return failure->Set(EXIT_APPLY_PLATFORM,
                        L"the filter graph cannot be run (" + HresultText(hr) + L")");

  ProgressDisplay progress(progressStream, total);
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  hr = control->Run();
  bool ok = SUCCEEDED(hr);
  if (!ok) failure->Set(EXIT_APPLY_INCOMPLETE, L"the graph did not start (" + HresultText(hr) + L")");

  LONGLONG done = 0;
  ULONGLONG lastMove = GetTickCount64();
  while (ok) {
    long code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    if (Interrupted(interrupt)) {
      ok = SetInterrupted(failure);
      break;
    }
    hr = events->GetEvent(&code, &param1, &param2, 100);
    if (hr == S_OK) {
      events->FreeEventParams(code, param1, param2);
      if (code == EC_COMPLETE) break;
      if (code == EC_ERRORABORT || code == EC_ERRORABORTEX || code == EC_USERABORT ||
          code == EC_STREAM_ERROR_STOPPED) {
        std::wstring problem = SourceProblem(graph);
        ok = problem.empty()
                 ? failure->Set(EXIT_APPLY_INCOMPLETE, L"the graph stopped with an error (" +
                                                           HresultText(static_cast<long>(param1)) + L")")
                 : failure->Set(EXIT_APPLY_INPUT, L"the input video is damaged: " + problem);
        break;
      }
    }
    LONGLONG now = frames->Done();
    if (now < 0) continue;  // nothing to show, and no way to tell a hang from slow work
    if (now != done) lastMove = GetTickCount64();
    done = now;
    progress.Update(done);
    if (GetTickCount64() - lastMove > STALL_TIMEOUT_MS)
      ok = failure->Set(EXIT_APPLY_INCOMPLETE, L"no frame came through for a minute; stopped");
  }
  QueryPerformanceCounter(&end);
  control->Stop();
  // After a Run that failed part way the graph's Stop leaves paused filters paused.
  if (!StopAllFilters(graph) && ok)
    ok = failure->Set(EXIT_APPLY_INCOMPLETE, L"a filter of the graph did not stop");
  result->seconds = static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
  // The last frames may land after the last look: ask once more. The figure is what was
  // written, never the total, so that a source that ends early does not show as done.
  if (ok) progress.Finish(std::max(done, frames->Done()));
  return ok;
}



// read(type) on the first media type a pin offers; false when it offers none.
template <class Read>
bool ReadFirstMediaType(IPin* pin, Read read) {
  ComPtr<IEnumMediaTypes> types;
  AM_MEDIA_TYPE* type = nullptr;
  if (FAILED(pin->EnumMediaTypes(types.Out())) || types->Next(1, &type, nullptr) != S_OK ||
      type == nullptr)
    return false;
  const bool found = read(*type);
  FreeMediaTypeFields(type);
  CoTaskMemFree(type);
  return found;
}

// The first media type a pin offers, if it offers any.
bool FirstMediaType(IPin* pin, GUID* major, GUID* subtype) {
  return ReadFirstMediaType(pin, [&](const AM_MEDIA_TYPE& type) {
    *major = type.majortype;
    *subtype = type.subtype;
    return true;
  });
}

// Every output pin in the graph that is still free and offers a type of the given major
// type first: the streams that nothing consumes yet.
std::vector<IPin*> FreeOutputPins(IGraphBuilder* graph, const GUID& major) {
  std::vector<IPin*> found;
  ComPtr<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(filters.Out()))) return found;
  ComPtr<IBaseFilter> filter;
  while (filters->Next(1, filter.Out(), nullptr) == S_OK) {
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.Out()))) continue;
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.Out(), nullptr) == S_OK) {
      PIN_DIRECTION direction;
      ComPtr<IPin> peer;
      GUID pinMajor, subtype;
      if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT &&
          pin->ConnectedTo(peer.Out()) == VFW_E_NOT_CONNECTED &&
          FirstMediaType(pin.Get(), &pinMajor, &subtype) && pinMajor == major) {
        pin->AddRef();
        found.push_back(pin.Get());
      }
    }
  }
  return found;
}

void ReleasePins(std::vector<IPin*>* pins) {
  for (IPin* pin : *pins) pin->Release();
  pins->clear();
}

// "PCM 44100 Hz, 2 channels, 16-bit", "float PCM 48000 Hz, ...": an audio connection for
// the report.
std::wstring AudioFormatText(IPin* pin) {
  AM_MEDIA_TYPE type = {};
  if (FAILED(pin->ConnectionMediaType(&type))) return L"audio";
  std::wstring text = L"audio";
  if (type.formattype == FORMAT_WaveFormatEx && type.cbFormat >= sizeof(WAVEFORMATEX) &&
      type.pbFormat != nullptr) {
    const WAVEFORMATEX* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
    DWORD tag = wave->wFormatTag;
    // An extensible format names its sample format in the first field of its sub-format.
    if (tag == WAVE_FORMAT_EXTENSIBLE && type.cbFormat >= sizeof(WAVEFORMATEXTENSIBLE))
      tag = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(type.pbFormat)->SubFormat.Data1;
    const wchar_t* kind = tag == WAVE_FORMAT_PCM          ? L"PCM"
                          : tag == WAVE_FORMAT_IEEE_FLOAT ? L"float PCM"
                                                          : L"audio";
    wchar_t buffer[96];
    swprintf(buffer, 96, L"%ls %lu Hz, %u channel%ls, %u-bit", kind,
             static_cast<unsigned long>(wave->nSamplesPerSec), wave->nChannels,
             wave->nChannels == 1 ? L"" : L"s", wave->wBitsPerSample);
    text = buffer;
  }
  FreeMediaTypeFields(&type);
  return text;
}

std::wstring ConvertCommand(const std::wstring& input) {
  return L"ffmpeg -i \"" + input +
         L"\" -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le uncompressed.avi";
}

// The video connection failed: tells a file whose video no splitter finds from one whose
// video a splitter finds but no decoder here turns into a type the filter takes. A Sample
// Grabber set to take any video reaches such a stream through intelligent connect and
// names its format.
bool ExplainVideoFailure(IGraphBuilder* graph, IPin* sourceOut, const std::wstring& input,
                         ApplyFailure* failure) {
  AviHeaderInfo header;
  std::wstring found;
  if (ReadAviHeader(input, &header) && header.haveVideoFormat) found = AviVideoFormatName(header);
  ComPtr<IBaseFilter> probe;
  ComPtr<ISampleGrabber> grabber;
  ComPtr<IPin> probeIn;
  HRESULT hr;
  if (found.empty() && CreateFilter(CLSID_SampleGrabber, graph, L"Probe", &probe, &hr) &&
      SUCCEEDED(probe->QueryInterface(IID_ISampleGrabber, grabber.OutVoid())) &&
      FindFreePin(probe.Get(), PINDIR_INPUT, &probeIn)) {
    AM_MEDIA_TYPE anyVideo = {};
    anyVideo.majortype = MEDIATYPE_Video;
    grabber->SetMediaType(&anyVideo);
    AM_MEDIA_TYPE type = {};
    bool stuck = false;
    hr = ConnectWithin(graph, sourceOut, probeIn.Get(), &stuck);
    if (stuck) return ConnectStuck(L"the video of " + input, failure);
    if (SUCCEEDED(hr) && SUCCEEDED(probeIn->ConnectionMediaType(&type))) {
      found = VideoSubtypeName(type.subtype);
      FreeMediaTypeFields(&type);
    }
  }
  // A format the filter takes that still did not arrive: the splitter never handed it on
  // (Wine's reads no NV12 from an AVI).
  const std::wstring accepted = ACCEPTED_FORMATS;
  size_t at = found.empty() ? std::wstring::npos : accepted.find(L" " + found);
  size_t after = at + 1 + found.size();
  bool takenFormat = at != std::wstring::npos &&
                     (after == accepted.size() || accepted[after] == L',' || accepted[after] == L' ');
  if (takenFormat)
    return failure->Set(EXIT_APPLY_FORMAT,
                        L"no splitter on this system hands on the " + found + L" video of " +
                            input + L", though the filter takes " + found +
                            L"; make an uncompressed AVI in another format with: " +
                            ConvertCommand(input));
  if (!found.empty())
    return failure->Set(EXIT_APPLY_FORMAT,
                        L"no decoder on this system turns the " + found + L" video of " + input +
                            L" into a format the filter takes (" + ACCEPTED_FORMATS +
                            L"); make an uncompressed AVI with: " + ConvertCommand(input));
  return failure->Set(EXIT_APPLY_INPUT,
                      L"nothing on this system reads " + input +
                          L" as a video (damaged, or a kind of file no splitter here takes); "
                          L"if ffmpeg reads it, make an uncompressed AVI with: " +
                          ConvertCommand(input));
}

// The rate and channels a pin's first type offers; false when it offers no wave format.
bool OfferedWave(IPin* pin, DWORD* rate, WORD* channels) {
  return ReadFirstMediaType(pin, [&](const AM_MEDIA_TYPE& type) {
    if (type.formattype != FORMAT_WaveFormatEx || type.pbFormat == nullptr || type.cbFormat < 16)
      return false;
    *rate = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat)->nSamplesPerSec;
    *channels = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat)->nChannels;
    return true;
  });
}

// The audio streams in the file's order, each with its sound track where the file's
// headers tell (an MP4's: the first unused track of the stream's rate, and its channels
// where more than one has that rate): Wine's
// GStreamer splitter makes its pins in the order its decoders finish, which varies from
// run to run. Streams no track fits keep their order, after the others.
struct AudioStream {
  IPin* pin;
  const Mp4TrackStart* track;
  size_t order;
};
std::vector<AudioStream> InFileOrder(const std::vector<IPin*>& pins,
                                     const std::vector<Mp4TrackStart>& tracks) {
  std::vector<AudioStream> streams;
  std::vector<bool> taken(tracks.size(), false);
  for (size_t i = 0; i < pins.size(); ++i) {
    AudioStream s = {pins[i], nullptr, tracks.size() + i};
    DWORD rate = 0;
    WORD channels = 0;
    // The rate first: the channel count of an MP4's sample entry is often a placeholder
    // (2 for AAC, whose own header says more).
    if (OfferedWave(pins[i], &rate, &channels)) {
      for (int exact = 1; exact >= 0 && s.track == nullptr; --exact) {
        for (size_t t = 0; t < tracks.size(); ++t) {
          if (taken[t] || !tracks[t].audio || tracks[t].sampleRate != rate ||
              (exact && tracks[t].channels != channels))
            continue;
          taken[t] = true;
          s.track = &tracks[t];
          s.order = t;
          break;
        }
      }
    }
    streams.push_back(s);
  }
  std::stable_sort(streams.begin(), streams.end(),
                   [](const AudioStream& a, const AudioStream& b) { return a.order < b.order; });
  return streams;
}

// Every free audio stream into its own writer input, in the file's order, through a
// decoder to PCM where the writer does not take the stream as it is; with its edit list's
// start where the splitter drops edit lists. Each input is made as the previous one
// connects.
bool ConnectAudio(IGraphBuilder* graph, IBaseFilter* writer,
                  const std::vector<Mp4TrackStart>& tracks, bool editListsDropped,
                  ApplyGraphResult* result, ApplyFailure* failure) {
  std::vector<IPin*> pins = FreeOutputPins(graph, MEDIATYPE_Audio);
  const std::vector<AudioStream> streams = InFileOrder(pins, tracks);
  bool ok = true;
  for (size_t i = 0; i < streams.size() && ok; ++i) {
    ComPtr<IPin> writerIn;
    HRESULT hr = VFW_E_NOT_FOUND;
    bool stuck = false;
    if (FindFreePin(writer, PINDIR_INPUT, &writerIn))
      hr = ConnectWithin(graph, streams[i].pin, writerIn.Get(), &stuck);
    if (stuck) {
      ok = ConnectStuck(L"audio stream " + std::to_wstring(i + 1), failure);
      break;
    }
    if (FAILED(hr)) {
      ok = failure->Set(EXIT_APPLY_FORMAT,
                        L"cannot write audio stream " + std::to_wstring(i + 1) +
                            L": no decoder on this system turns it into PCM (" +
                            HresultText(hr) + L"); --no-audio leaves the sound out");
      break;
    }
    result->audio.push_back(AudioFormatText(writerIn.Get()));
    if (editListsDropped && streams[i].track != nullptr)
      SetAviWriterTimeOffset(writer, static_cast<int>(1 + i), streams[i].track->offset);
  }
  ReleasePins(&pins);
  return ok;
}

// The video's format as it reaches the filter, and its length. Read once every pin is
// connected: connecting the output may make the graph reconnect the filter's input with
// another type (a decoder offers several).
void ReadConnectedVideo(IPin* overlayIn, const std::wstring& input, ApplyGraphResult* result) {
  AM_MEDIA_TYPE connection = {};
  REFERENCE_TIME frameTime = 0;
  if (SUCCEEDED(overlayIn->ConnectionMediaType(&connection))) {
    ReadVideoFormat(connection, result);
    frameTime = ConnectionFrameTime(connection);
    FreeMediaTypeFields(&connection);
  }
  // Wine's splitter frees its output pins when it leaves the graph, whatever references
  // are left on them: this one goes at once.
  ComPtr<IPin> videoPin;
  if (FAILED(overlayIn->ConnectedTo(videoPin.Out()))) return;
  result->framesTotal = CountFrames(videoPin.Get(), input);
  result->duration = MediaDuration(videoPin.Get());
  AviHeaderInfo header;
  result->durationOfVideo = ReadAviHeader(input, &header);
  // The writer keeps the type's frame rate: the frames due are the duration at that rate.
  if (result->duration > 0 && frameTime > 0) {
    DWORD rate = 0, scale = 1;
    NominalFrameRate(frameTime, &rate, &scale);
    const LONGLONG unit = static_cast<LONGLONG>(scale) * 10000000;
    result->framesTotal = (2 * result->duration * rate + unit) / (2 * unit);
  }
}

// What the writer made of the streams, for the report and the check that the input was
// read to its end.
void ReadWriterStatus(IBaseFilter* writer, ApplyGraphResult* result) {
  AviWriterStatus status;
  if (FAILED(GetAviWriterStatus(writer, &status))) return;
  bool firstVideo = true;
  for (const AviWriterStream& s : status.streams) {
    if (s.end > result->streamsEnd) result->streamsEnd = s.end;
    if (!s.video || !firstVideo) continue;
    firstVideo = false;
    result->framesRead = s.received;
    result->framesRepeated = s.repeated;
    result->framesDropped = s.dropped;
    result->rate = s.rate;
    result->scale = s.scale;
    result->videoEnd = s.end;
  }
}

// An uncompressed AVI through the tool's own source, straight into the filter: false
// (and nothing left in the graph) for any other file, or a video the filter refuses; false
// and *refused for an AVI too damaged to give to any splitter.
bool ConnectOwnSource(IGraphBuilder* graph, const std::wstring& input, IPin* overlayIn,
                      bool* refused, ApplyFailure* failure) {
  ComPtr<IBaseFilter> source;
  std::wstring problem;
  HRESULT created = CreateAviSource(input.c_str(), source.Out(), &problem);
  if (created == VFW_E_INVALID_FILE_FORMAT) {
    *refused = true;
    return failure->Set(EXIT_APPLY_INPUT, L"input video " + input + L" is a damaged AVI: " +
                                              problem);
  }
  if (created != S_OK) return false;
  ComPtr<IPin> video;
  if (SUCCEEDED(graph->AddFilter(source.Get(), L"AVI source"))) {
    if (SUCCEEDED(source->FindPin(L"Video", video.Out())) &&
        SUCCEEDED(graph->ConnectDirect(video.Get(), overlayIn, nullptr)))
      return true;
    graph->RemoveFilter(source.Get());
  }
  return false;
}

// Any other input: the File Source, and intelligent connect puts in the splitter and, for
// compressed video, a decoder, which then offers the uncompressed types the filter's input
// takes.
bool ConnectThroughPlatform(IGraphBuilder* graph, const std::wstring& input, IPin* overlayIn,
                            ApplyFailure* failure) {
  ComPtr<IBaseFilter> source;
  HRESULT hr;
  if (!CreateFilter(CLSID_AsyncReader, graph, L"File Source", &source, &hr))
    return failure->Set(EXIT_APPLY_PLATFORM,
                        L"the File Source (Async) filter is not available (" + HresultText(hr) + L")");
  ComPtr<IFileSourceFilter> load;
  hr = source->QueryInterface(IID_IFileSourceFilter, load.OutVoid());
  if (SUCCEEDED(hr)) hr = load->Load(input.c_str(), nullptr);
  if (FAILED(hr))
    return failure->Set(EXIT_APPLY_INPUT, L"cannot open input video " + input + L" (" +
                                              HresultText(hr) + L")");
  ComPtr<IPin> sourceOut;
  if (!FindFreePin(source.Get(), PINDIR_OUTPUT, &sourceOut))
    return failure->Set(EXIT_APPLY_PLATFORM, L"the File Source has no output pin");
  bool stuck = false;
  hr = ConnectWithin(graph, sourceOut.Get(), overlayIn, &stuck);
  if (stuck) return ConnectStuck(L"the video of " + input, failure);
  if (FAILED(hr)) return ExplainVideoFailure(graph, sourceOut.Get(), input, failure);
  return true;
}

// Wine's GStreamer splitter ({F9D8D64E-...}), which hands on media times and drops an MP4's
// edit lists; Windows' own splitters apply them.
const CLSID CLSID_WineGStreamerSplitter = {
    0xf9d8d64e, 0xa144, 0x47dc, {0x8e, 0xe0, 0xf5, 0x34, 0x98, 0x37, 0x2c, 0x29}};

bool HasFilterOfClass(IGraphBuilder* graph, const CLSID& id) {
  ComPtr<IEnumFilters> filters;
  ComPtr<IBaseFilter> filter;
  if (FAILED(graph->EnumFilters(filters.Out()))) return false;
  while (filters->Next(1, filter.Out(), nullptr) == S_OK) {
    CLSID own;
    if (SUCCEEDED(filter->GetClassID(&own)) && own == id) return true;
  }
  return false;
}

// Frames a 32-bit process takes through the system's decoders: Wine's GStreamer decoders
// keep pools of frames and copies of them, and beyond about 4K their allocations fail
// inside the process (the 64-bit tool has the room).
const LONGLONG MAX_DECODED_PIXELS_32 = 4096LL * 2304;
// Buffers of frames a run commits at once: the source's and the writer's (the filter
// passes one allocator through).
const ULONGLONG FRAME_BUFFERS = 4;

const wchar_t USE_64_BIT[] =
    L"; the 64-bit kvsubpic-apply.exe (x64 in the package, build/win64/tools) takes them";

// Frames that cannot be held are refused before the run, with their size, rather than by
// an allocator's commit deep inside Run.
bool CheckFramesFit(IPin* overlayIn, bool throughPlatform, const ApplyGraphResult& video,
                    ApplyFailure* failure) {
  const bool process32 = sizeof(void*) == 4;
  wchar_t size[96];
  swprintf(size, 96, L"%ldx%ld %ls", video.width, video.height, video.format.c_str());
  if (process32 && throughPlatform &&
      static_cast<LONGLONG>(video.width) * video.height > MAX_DECODED_PIXELS_32)
    return failure->Set(EXIT_APPLY_FORMAT, std::wstring(L"frames of ") + size +
                                               L" through the system's decoders do not fit a "
                                               L"32-bit process" + USE_64_BIT);
  AM_MEDIA_TYPE type = {};
  ULONGLONG bytes = 0;
  if (SUCCEEDED(overlayIn->ConnectionMediaType(&type))) {
    bytes = type.lSampleSize;
    FreeMediaTypeFields(&type);
  }
  if (bytes == 0) return true;
  void* room = bytes <= ~static_cast<SIZE_T>(0) / FRAME_BUFFERS
                   ? VirtualAlloc(nullptr, static_cast<SIZE_T>(bytes * FRAME_BUFFERS),
                                  MEM_RESERVE, PAGE_NOACCESS)
                   : nullptr;
  if (room != nullptr) {
    VirtualFree(room, 0, MEM_RELEASE);
    return true;
  }
  wchar_t text[256];
  swprintf(text, 256, L"frames of %ls, %llu bytes each, do not fit this process's memory (%llu "
                      L"buffers of them are needed)",
           size, bytes, FRAME_BUFFERS);
  return failure->Set(EXIT_APPLY_FORMAT, text + std::wstring(process32 ? USE_64_BIT : L""));
}

// Under Wine (its ntdll says so): its Media Foundation source, like its DirectShow splitter,
// drops an MP4's edit lists (an H.264 clip's first frame comes at two frames in).
bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// videoFrom: the filter whose free output gives the finished frames (the overlay filter, or
// the Media Foundation source); overlayIn: the pin whose connection is the video as the
// overlay draws it, connected to the pin that answers the length (null: the writer's
// video input).
bool BuildOutputAndRun(IGraphBuilder* graph, const ApplyGraphRequest& request,
                       IBaseFilter* videoFrom, IPin* overlayIn, bool throughPlatform,
                       ApplyGraphResult* result, ApplyFailure* failure) {
  // The tool's own writer, not the platform's AVI Mux: Wine's mux takes no audio and
  // commits 32 frame buffers at connection, more than a 32-bit process has room for at 4K.
  ComPtr<IBaseFilter> writer;
  HRESULT hr = CreateAviWriter(request.output.c_str(), writer.Out());
  if (FAILED(hr))
    return failure->Set(EXIT_APPLY_OUTPUT, L"cannot write " + request.output + L": " +
                                               SystemErrorText(static_cast<unsigned long>(HRESULT_CODE(hr))));
  hr = graph->AddFilter(writer.Get(), L"AVI writer");
  if (FAILED(hr))
    return failure->Set(EXIT_APPLY_PLATFORM,
                        L"cannot add the AVI writer to the graph (" + HresultText(hr) + L")");
  if (!Connect(graph, videoFrom, writer.Get(), &hr))
    return failure->Set(EXIT_APPLY_INCOMPLETE,
                        L"cannot connect the filter to the AVI writer (" + HresultText(hr) + L")");
  ComPtr<IPin> writerVideo;
  if (overlayIn == nullptr) {
    ComPtr<IPin> videoOut;
    if (FAILED(videoFrom->FindPin(L"Video", videoOut.Out())) ||
        FAILED(videoOut->ConnectedTo(writerVideo.Out())))
      return failure->Set(EXIT_APPLY_PLATFORM, L"the video is not connected to the AVI writer");
    overlayIn = writerVideo.Get();
  }
  // Wine's GStreamer splitter drops an MP4's edit lists: each stream is put back at the
  // start its edit list gives, the video on the writer's first input.
  std::vector<Mp4TrackStart> tracks;
  ReadMp4TrackStarts(request.input, &tracks);
  const bool editListsDropped = HasFilterOfClass(graph, CLSID_WineGStreamerSplitter) ||
                                (request.transform != nullptr && RunningUnderWine());
  if (editListsDropped) {
    for (const Mp4TrackStart& t : tracks) {
      if (!t.video) continue;
      SetAviWriterTimeOffset(writer.Get(), 0, t.offset);
      // The overlay times its window by the times it sees, before the writer moves them.
      if (request.window != nullptr && t.offset != 0) {
        const TimeWindow moved = WindowOnSampleTimes(*request.window, t.offset);
        IUnknown* host = request.transform != nullptr
                             ? static_cast<IUnknown*>(request.transform)
                             : static_cast<IUnknown*>(request.overlay);
        if (!GiveOverlayPlacement(host, nullptr, &moved, failure)) return false;
      }
      break;
    }
  }
  if (request.audio &&
      !ConnectAudio(graph, writer.Get(), tracks, editListsDropped, result, failure))
    return false;
  std::vector<IPin*> unwritten = FreeOutputPins(graph, MEDIATYPE_Audio);
  result->audioUnwritten = !unwritten.empty();
  ReleasePins(&unwritten);

  ReadConnectedVideo(overlayIn, request.input, result);
  if (!CheckFramesFit(overlayIn, throughPlatform, *result, failure)) return false;
  FrameProgress frames(writer.Get(), result->framesTotal);
  bool ok = RunToEnd(graph, &frames, request.progressStream, request.interrupt,
                     result->framesTotal, result, failure);
  ReadWriterStatus(writer.Get(), result);
  HRESULT written = CloseAviWriter(writer.Get());
  if (FAILED(written) && ok)
    ok = failure->Set(EXIT_APPLY_OUTPUT,
                      L"writing " + request.output + L" failed (" + HresultText(written) + L")");
  return ok;
}

// A graph that still holds a filter that would not stop is left unreleased: Wine's graph
// retries the removal of such a filter forever in its last Release.
bool ReleaseGraph(ComPtr<IGraphBuilder>* graph, const ApplyFailure& failure) {
  if (!failure.graphStuck && RemoveAllFilters(graph->Get())) {
    graph->Reset();
    return true;
  }
  graph->Detach();
  return false;
}

bool CreateGraph(ComPtr<IGraphBuilder>* graph, ApplyFailure* failure) {
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph->OutVoid());
  if (FAILED(hr))
    return failure->Set(EXIT_APPLY_PLATFORM,
                        L"the Filter Graph Manager is not available (" + HresultText(hr) + L")");
  return true;
}

}  // namespace

bool RunApplyGraph(const ApplyGraphRequest& request, ApplyGraphResult* result,
                   ApplyFailure* failure) {
  ComPtr<IGraphBuilder> graph;
  if (!CreateGraph(&graph, failure)) return false;
  HRESULT hr;

  hr = graph->AddFilter(request.overlay, L"KVSubPic");
  if (FAILED(hr))
    return failure->Set(EXIT_APPLY_PLATFORM,
                        L"cannot add the filter to the graph (" + HresultText(hr) + L")");
  ComPtr<IPin> overlayIn;
  if (!FindFreePin(request.overlay, PINDIR_INPUT, &overlayIn))
    return failure->Set(EXIT_APPLY_PLATFORM, L"the filter has no input pin");
  bool refused = false;
  bool ownSource = ConnectOwnSource(graph.Get(), request.input, overlayIn.Get(), &refused, failure);
  if (!ownSource &&
      (refused || !ConnectThroughPlatform(graph.Get(), request.input, overlayIn.Get(), failure))) {
    if (failure->graphStuck) overlayIn.Detach();
    overlayIn.Reset();
    ReleaseGraph(&graph, *failure);
    return false;
  }

  bool ok = BuildOutputAndRun(graph.Get(), request, request.overlay, overlayIn.Get(), !ownSource,
                              result, failure);
  if (failure->graphStuck) overlayIn.Detach();
  overlayIn.Reset();
  if (!ReleaseGraph(&graph, *failure) && ok)
    ok = failure->Set(EXIT_APPLY_INCOMPLETE, L"a filter of the graph did not stop");
  return ok;
}

bool RunApplyMf(const ApplyGraphRequest& request, ApplyGraphResult* result,
                ApplyFailure* failure) {
  ComPtr<IGraphBuilder> graph;
  if (!CreateGraph(&graph, failure)) return false;
  HRESULT hr;
  ComPtr<IBaseFilter> source;
  std::wstring problem;
  hr = CreateMfSource(request.input.c_str(), request.transform, request.audio, source.Out(),
                      &problem);
  if (FAILED(hr)) {
    const int code = hr == MF_E_INVALIDMEDIATYPE ? EXIT_APPLY_FORMAT : EXIT_APPLY_INPUT;
    return failure->Set(code, L"--engine mf: " + request.input + L": " + problem);
  }
  hr = graph->AddFilter(source.Get(), L"Media Foundation source");
  if (FAILED(hr))
    return failure->Set(EXIT_APPLY_PLATFORM,
                        L"cannot add the Media Foundation source to the graph (" + HresultText(hr) + L")");
  bool ok = BuildOutputAndRun(graph.Get(), request, source.Get(), nullptr, true, result, failure);
  source.Reset();
  if (!ReleaseGraph(&graph, *failure) && ok)
    ok = failure->Set(EXIT_APPLY_INCOMPLETE, L"a filter of the graph did not stop");
  return ok;
}
