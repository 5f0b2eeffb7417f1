#include "avi_source.h"

#include <dvdmedia.h>
#include <mmreg.h>

#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "avi_header.h"
#include "avi_parse.h"
#include "image/image_record.h"
#include "platform/baseclasses/streams.h"
#include "streaming_source.h"

namespace {

// Reference times count units of 100 ns, so 25 frames a second give 400000 units a frame.
const LONGLONG UNITS_PER_SECOND = 10000000;
// Video buffers this source asks for itself; a downstream request may raise it.
const long VIDEO_BUFFERS = 2;
// One thread feeds all pins, so an audio pin out of buffers holds up the video too. Eight buffers
// of a quarter of a second hold about two seconds.
const long AUDIO_BUFFERS = 8;

// The DirectShow subtype GUID of a FOURCC: the FOURCC in the first field of the base GUID.
GUID FourccSubtype(DWORD fourcc) {
  // YUY2, for example, becomes 32595559-0000-0010-8000-00aa00389b71.
  GUID g = {0, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
  g.Data1 = fourcc;
  return g;
}

struct StreamInfo {
  bool video = false;
  CMediaType type;
  LONGLONG frameTime = 0;     // video
  DWORD frameBytes = 0;       // video
  DWORD blockAlign = 1;       // audio
  DWORD bytesPerSecond = 0;   // audio
  long bufferBytes = 0;
};

bool DescribeVideo(const AviStream& stream, const AviVideo& video, StreamInfo* info) {
  BITMAPINFOHEADER header;
  memcpy(&header, stream.format.data(), sizeof(header));
  // The format block holds the header alone, whatever size the file's strf gave.
  header.biSize = sizeof(header);
  header.biSizeImage = static_cast<DWORD>(video.frameBytes);
  GUID subtype = video.compression != BI_RGB ? FourccSubtype(video.compression)
                 : video.bitCount == 24      ? MEDIASUBTYPE_RGB24
                                             : MEDIASUBTYPE_RGB32;
  VIDEOINFOHEADER vih = {};
  vih.AvgTimePerFrame = video.frameTime;
  vih.bmiHeader = header;
  info->video = true;
  info->frameTime = video.frameTime;
  info->frameBytes = static_cast<DWORD>(video.frameBytes);
  info->bufferBytes = static_cast<long>(video.frameBytes);
  info->type.SetType(&MEDIATYPE_Video);
  info->type.SetSubtype(&subtype);
  info->type.SetFormatType(&FORMAT_VideoInfo);
  info->type.SetSampleSize(static_cast<ULONG>(video.frameBytes));
  info->type.SetTemporalCompression(FALSE);
  return SUCCEEDED(info->type.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih)));
}

bool DescribeAudio(const AviStream& stream, const AviAudio& audio, StreamInfo* info) {
  WAVEFORMATEXTENSIBLE wave = {};
  DWORD formatBytes = sizeof(WAVEFORMATEX);
  if (ReadLe16(stream.format.data()) == WAVE_FORMAT_EXTENSIBLE)
    formatBytes = sizeof(WAVEFORMATEXTENSIBLE);
  memcpy(&wave, stream.format.data(), formatBytes < stream.format.size() ? formatBytes
                                                                         : stream.format.size());
  if (formatBytes == sizeof(WAVEFORMATEX)) wave.Format.cbSize = 0;
  GUID subtype = formatBytes == sizeof(WAVEFORMATEX)
                     ? (audio.tag == WAVE_FORMAT_PCM ? MEDIASUBTYPE_PCM : MEDIASUBTYPE_IEEE_FLOAT)
                     : wave.SubFormat;
  info->blockAlign = audio.blockAlign;
  info->bytesPerSecond = audio.bytesPerSecond;
  // A quarter of a second a buffer, or the stream's own suggestion, whole blocks; never
  // less than a block, which a rate of a few bytes a second would give.
  DWORD suggested = stream.suggestedBufferSize;
  DWORD bytes = suggested > info->bytesPerSecond / 4 ? suggested : info->bytesPerSecond / 4;
  if (bytes > (1u << 24)) bytes = 1u << 24;
  if (bytes < info->blockAlign) bytes = info->blockAlign;
  bytes = (bytes + info->blockAlign - 1) / info->blockAlign * info->blockAlign;
  info->bufferBytes = static_cast<long>(bytes);
  info->type.SetType(&MEDIATYPE_Audio);
  info->type.SetSubtype(&subtype);
  info->type.SetFormatType(&FORMAT_WaveFormatEx);
  info->type.SetSampleSize(info->blockAlign);
  return SUCCEEDED(info->type.SetFormat(reinterpret_cast<BYTE*>(&wave), formatBytes));
}

// All offsets count from the start of the file and may lie far beyond the bytes ReadLayout was
// given. A moviStart of 0 means that no list was found.
struct FileLayout {
  std::vector<StreamInfo> streams;
  ULONGLONG moviStart = 0;  // the first chunk of the first RIFF's movi list
  ULONGLONG moviEnd = 0;
  ULONGLONG riffEnd = 0;    // where an AVIX RIFF may follow
  LONGLONG frames = 0;
};

// A short read counts as a failure. On success the file pointer is left just behind the bytes
// read, which DeliverChunk depends on.
bool ReadAt(HANDLE file, ULONGLONG pos, void* data, DWORD size) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(pos);
  DWORD got = 0;
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
         ReadFile(file, data, size, &got, nullptr) && got == size;
}

RiffReader FileRiffReader(HANDLE file) {
  return [file](uint64_t offset, uint8_t* out, uint32_t size) {
    return ReadAt(file, offset, out, size);
  };
}

// Whether the stream's first chunk that holds anything starts as a JPEG image does; true
// when the file has none to look at.
bool StartsAsJpeg(const std::wstring& path, const AviLayout& layout, int stream) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return true;
  RiffWalker walker(FileRiffReader(file), layout.moviStart, layout.moviEnd);
  RiffChunk chunk;
  bool jpeg = true;
  // A few chunks in: the frames come first in a file's movi list, or close to it.
  for (int looked = 0; looked < 64 && walker.Next(&chunk); ++looked) {
    if (chunk.IsList()) {
      if (chunk.type == FourCC("rec ")) walker.Enter(chunk);
      continue;
    }
    std::vector<uint8_t> start;
    if (chunk.size < 2 || (chunk.code & 0xffff) != (static_cast<DWORD>('0' + stream / 10) |
                                                    static_cast<DWORD>('0' + stream % 10) << 8))
      continue;
    jpeg = walker.Read(chunk, 2, &start) && start[0] == 0xff && start[1] == 0xd8;
    break;
  }
  CloseHandle(file);
  return jpeg;
}

// S_OK with the streams of a file this source takes; S_FALSE for one it leaves to the
// platform's splitters; VFW_E_INVALID_FILE_FORMAT, with the reason, for an AVI no splitter
// should be given (Wine's GStreamer splitter blocks on several kinds of damage).
HRESULT ReadLayout(const std::wstring& path, const BYTE* f, size_t size, FileLayout* layout,
                   std::wstring* problem) {
  AviLayout avi;
  AviParse parsed = ParseAviLayout(f, size, &avi, problem);
  if (parsed == AviParse::NOT_AVI) return S_FALSE;
  if (parsed == AviParse::DAMAGED) return VFW_E_INVALID_FILE_FORMAT;
  int videos = 0;
  bool ownSource = true;
  for (size_t i = 0; i < avi.streams.size(); ++i) {
    const AviStream& stream = avi.streams[i];
    std::wstring why;
    std::wstring name = L"stream " + std::to_wstring(i);
    StreamInfo info;
    if (stream.type == FourCC("vids")) {
      AviVideo video;
      if (!CheckAviVideo(stream, &video, &why)) {
        *problem = name + L" (video): " + why;
        return VFW_E_INVALID_FILE_FORMAT;
      }
      ++videos;
      if (video.compression == FourCC("MJPG") &&
          !StartsAsJpeg(path, avi, static_cast<int>(i))) {
        *problem = name + L" is labelled MJPG, but its frames are not JPEG images";
        return VFW_E_INVALID_FILE_FORMAT;
      }
      if (!video.raw) ownSource = false;
      else if (!DescribeVideo(stream, video, &info)) return E_OUTOFMEMORY;
    } else if (stream.type == FourCC("auds")) {
      AviAudio audio;
      if (!CheckAviAudio(stream, &audio, &why)) {
        *problem = name + L" (audio): " + why;
        return VFW_E_INVALID_FILE_FORMAT;
      }
      if (!audio.linear) ownSource = false;
      else if (!DescribeAudio(stream, audio, &info)) return E_OUTOFMEMORY;
    } else {
      *problem = name + L" is a '" + FourCCText(stream.type) +
                 L"' stream; the tool reads AVIs of video and audio streams only";
      return VFW_E_INVALID_FILE_FORMAT;
    }
    layout->streams.push_back(info);
  }
  if (videos != 1 || !ownSource) {
    layout->streams.clear();
    return S_FALSE;
  }
  layout->moviStart = avi.moviStart;
  layout->moviEnd = avi.moviEnd;
  layout->riffEnd = avi.riffEnd;
  layout->frames = avi.Frames() > 0 ? avi.Frames() : 0;
  return S_OK;
}

class AviSource;

// One stream's output. The video pin answers the length questions of IMediaSeeking that
// the tool asks (the frame count); it seeks nowhere.
class AviSourcePin : public CBaseOutputPin, public CSourceSeekingAnswers {
 public:
  AviSourcePin(AviSource* source, CCritSec* lock, HRESULT* hr, const std::wstring& name,
               const StreamInfo& info, LONGLONG frames);

  // Both bases derive from IUnknown; this gives the pin a single set of its methods.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;

  // In frames or media time; the rest of IMediaSeeking is CSourceSeekingAnswers'.
  STDMETHODIMP GetDuration(LONGLONG* duration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* stop) override { return GetDuration(stop); }

  // Constant after construction, so the streaming thread reads it without a lock.
  const StreamInfo m_info;
  // Streaming thread only.
  LONGLONG m_delivered = 0;  // frames, or bytes of audio
  // Pause also sets it for a pin that is not connected, so that its chunks are skipped and AllDone
  // does not wait for it.
  bool m_done = false;       // downstream wants no more

 private:
  const LONGLONG m_frames;
};

class AviSource : public StreamingSource {
 public:
  AviSource(const std::wstring& path, FileLayout* layout, HRESULT* hr);
  ~AviSource() override;

  int GetPinCount() override { return static_cast<int>(m_pins.size()); }
  CBasePin* GetPin(int n) override {
    return n >= 0 && n < GetPinCount() ? m_pins[n] : nullptr;
  }
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** out) override;
  // Why the stream stopped early, in words; empty when it did not.
  std::wstring Problem();

 private:
  void Starting() override;
  void Stream() override;
  // Reads and delivers the chunks of a movi list: false when reading should stop.
  bool WalkMovi(HANDLE file, RiffWalker walker, HRESULT* hr);
  bool CheckChunk(AviSourcePin* pin, const RiffChunk& chunk, HRESULT* hr);
  bool DeliverChunk(HANDLE file, AviSourcePin* pin, DWORD size, HRESULT* hr);
  bool AllDone() const;

  CCritSec m_lock;
  std::wstring m_path;
  FileLayout m_layout;
  std::vector<AviSourcePin*> m_pins;
  CCritSec m_problemLock;
  std::wstring m_problem;
};

AviSourcePin::AviSourcePin(AviSource* source, CCritSec* lock, HRESULT* hr,
                           const std::wstring& name, const StreamInfo& info, LONGLONG frames)
    : CBaseOutputPin(nullptr, source, lock, hr, name.c_str()),
      CSourceSeekingAnswers(AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetStopPos, true),
      m_info(info),
      m_frames(frames) {}

STDMETHODIMP AviSourcePin::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  // Audio pins do not offer the interface, so length questions are answered by the video pin
  // alone.
  if (iid == IID_IMediaSeeking && m_info.video)
    return GetInterface(static_cast<IMediaSeeking*>(this), out);
  return CBaseOutputPin::NonDelegatingQueryInterface(iid, out);
}

HRESULT AviSourcePin::CheckMediaType(const CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  // Chunk bytes go out as they are in the file, so no other format can be agreed to.
  return *type == m_info.type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AviSourcePin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return type->Set(m_info.type);
}

HRESULT AviSourcePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) {
  return AskForBuffers(allocator, props, m_info.video ? VIDEO_BUFFERS : AUDIO_BUFFERS,
                       m_info.bufferBytes);
}

// The answer depends on the format set: 250 frames of 400000 units are 250 in frames, or 100000000
// units (10 s) in media time.
STDMETHODIMP AviSourcePin::GetDuration(LONGLONG* duration) {
  if (duration == nullptr) return E_POINTER;
  *duration = m_timeFormat == TIME_FORMAT_FRAME ? m_frames : m_frames * m_info.frameTime;
  return S_OK;
}

AviSource::AviSource(const std::wstring& path, FileLayout* layout, HRESULT* hr)
    : StreamingSource(&m_lock), m_path(path) {
  m_layout.moviStart = layout->moviStart;
  m_layout.moviEnd = layout->moviEnd;
  m_layout.riffEnd = layout->riffEnd;
  m_layout.frames = layout->frames;
  int audio = 0;
  for (const StreamInfo& info : layout->streams) {
    std::wstring name = info.video ? L"Video" : L"Audio " + std::to_wstring(++audio);
    AviSourcePin* pin = new (std::nothrow) AviSourcePin(this, &m_lock, hr, name, info, layout->frames);
    if (pin == nullptr) {
      *hr = E_OUTOFMEMORY;
      return;
    }
    m_pins.push_back(pin);
  }
}

AviSource::~AviSource() {
  EndThread();
  for (AviSourcePin* pin : m_pins) delete pin;
}

void AviSource::Starting() {
  for (AviSourcePin* pin : m_pins) {
    pin->m_delivered = 0;
    pin->m_done = !pin->IsConnected();
  }
}

bool AviSource::AllDone() const {
  for (AviSourcePin* pin : m_pins)
    if (!pin->m_done) return false;
  return true;
}

void AviSource::Stream() {
  HANDLE file = CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  HRESULT hr = S_OK;
  if (file == INVALID_HANDLE_VALUE) {
    hr = HRESULT_FROM_WIN32(GetLastError());
  } else if (WalkMovi(file, RiffWalker(FileRiffReader(file), m_layout.moviStart, m_layout.moviEnd),
                      &hr)) {
    // OpenDML: more frames in the AVIX RIFFs after the first.
    RiffWalker riffs(FileRiffReader(file), m_layout.riffEnd, ~0ull);
    RiffChunk riff;
    bool walked = true;
    while (walked && !Quitting() && SUCCEEDED(hr) && !AllDone() && riffs.Next(&riff) &&
           riff.code == FourCC("RIFF") && riff.type == FourCC("AVIX")) {
      RiffWalker children = riffs.Inside(riff);
      RiffChunk child;
      while (walked && children.Next(&child))
        if (child.IsList() && child.type == FourCC("movi"))
          walked = WalkMovi(file, children.Inside(child), &hr);
    }
  }
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (Quitting()) return;
  if (FAILED(hr)) NotifyEvent(EC_ERRORABORT, hr, 0);
  for (AviSourcePin* pin : m_pins)
    if (pin->IsConnected()) pin->DeliverEndOfStream();
}

// The stream number of a data chunk ('00db', '01wb'), or -1.
int ChunkStream(uint32_t code) {
  int tens = static_cast<int>(code & 0xff) - '0', ones = static_cast<int>((code >> 8) & 0xff) - '0';
  return tens >= 0 && tens <= 9 && ones >= 0 && ones <= 9 ? tens * 10 + ones : -1;
}

// A file cut short, or a chunk that claims more than its list, ends the walk there: the
// frames read so far are what the file holds.
bool AviSource::WalkMovi(HANDLE file, RiffWalker walker, HRESULT* hr) {
  RiffChunk chunk;
  while (walker.Next(&chunk)) {
    if (Quitting() || AllDone()) return false;
    if (chunk.IsList()) {
      if (chunk.type == FourCC("rec ")) walker.Enter(chunk);
      continue;
    }
    int stream = ChunkStream(chunk.code);
    if (stream < 0 || static_cast<size_t>(stream) >= m_pins.size() || m_pins[stream]->m_done)
      continue;
    AviSourcePin* pin = m_pins[stream];
    // An empty video chunk is a dropped frame: it goes on as an empty sample, so that the
    // frames after it keep their times and their places in the written file.
    if (chunk.size == 0 && !pin->m_info.video) continue;
    if (!CheckChunk(pin, chunk, hr)) return false;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(chunk.Data());
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return true;
    if (!DeliverChunk(file, pin, chunk.size, hr)) return false;
  }
  return true;
}

// A raw frame is all of a frame or nothing (a dropped one); audio comes in whole blocks.
// Anything else would be written as a frame or a block that no reader takes.
bool AviSource::CheckChunk(AviSourcePin* pin, const RiffChunk& chunk, HRESULT* hr) {
  const StreamInfo& info = pin->m_info;
  wchar_t text[256];
  if (info.video && chunk.size != 0 && chunk.size != info.frameBytes) {
    swprintf(text, 256,
             L"frame %lld of the video (the chunk at byte %llu) holds %lu bytes; a frame of "
             L"its format holds %lu",
             static_cast<long long>(pin->m_delivered + 1),
             static_cast<unsigned long long>(chunk.at), static_cast<unsigned long>(chunk.size),
             static_cast<unsigned long>(info.frameBytes));
    *hr = chunk.size > info.frameBytes ? VFW_E_BUFFER_OVERFLOW : VFW_E_INVALID_FILE_FORMAT;
  } else if (!info.video && chunk.size % info.blockAlign != 0) {
    swprintf(text, 256,
             L"an audio chunk at byte %llu holds %lu bytes, not whole blocks of %lu",
             static_cast<unsigned long long>(chunk.at), static_cast<unsigned long>(chunk.size),
             static_cast<unsigned long>(info.blockAlign));
    *hr = VFW_E_INVALID_FILE_FORMAT;
  } else {
    return true;
  }
  CAutoLock lock(&m_problemLock);
  m_problem = text;
  return false;
}

bool AviSource::DeliverChunk(HANDLE file, AviSourcePin* pin, DWORD size, HRESULT* hr) {
  const StreamInfo& info = pin->m_info;
  // The file pointer is at the chunk's data: ReadAt left it after the header.
  do {
    // Audio larger than a buffer is split: 100000 bytes with buffers of 44100 go out as 44100,
    // 44100 and 11800. A video frame is never split; one that does not fit is an error.
    DWORD piece = size;
    if (!info.video && piece > static_cast<DWORD>(info.bufferBytes))
      piece = static_cast<DWORD>(info.bufferBytes);
    IMediaSample* sample = nullptr;
    if (FAILED(pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) return false;  // stopping
    BYTE* data = nullptr;
    DWORD got = 0;
    bool fits = static_cast<DWORD>(sample->GetSize()) >= piece;
    // The file is read straight into the sample's buffer. For an empty video chunk this reads 0
    // bytes, which counts as success.
    if (!fits || FAILED(sample->GetPointer(&data)) || !ReadFile(file, data, piece, &got, nullptr) ||
        got != piece) {
      sample->Release();
      // A buffer smaller than was asked for, or a file cut inside a chunk.
      *hr = !fits ? VFW_E_BUFFER_OVERFLOW
                  : got != piece ? HRESULT_FROM_WIN32(ERROR_HANDLE_EOF) : E_UNEXPECTED;
      return false;
    }
    REFERENCE_TIME start, stop;
    if (info.video) {
      // Multiplied from the frame count, so frame 3 at 400000 units starts at 1200000.
      start = pin->m_delivered * info.frameTime;
      stop = start + info.frameTime;
      pin->m_delivered += 1;
    } else {
      // Both times come from the running byte total, so rounding does not add up and each sample
      // starts where the last one stopped. At 176400 bytes a second, 44100 bytes end at 2500000
      // units.
      start = pin->m_delivered * UNITS_PER_SECOND / info.bytesPerSecond;
      pin->m_delivered += piece;
      stop = pin->m_delivered * UNITS_PER_SECOND / info.bytesPerSecond;
    }
    // The buffer may be larger than the piece it holds.
    sample->SetActualDataLength(static_cast<long>(piece));
    sample->SetTime(&start, &stop);
    // Every uncompressed frame or audio block can be decoded on its own.
    sample->SetSyncPoint(TRUE);
    if (start == 0) sample->SetDiscontinuity(TRUE);
    HRESULT delivered = pin->Deliver(sample);
    sample->Release();
    if (delivered != S_OK) pin->m_done = true;  // downstream has had enough, or failed
    // The rest of this chunk is dropped, but reading goes on while another pin still wants data.
    // *hr stays untouched, so a refusal downstream is not reported as an error of this filter.
    if (delivered != S_OK) return !AllDone();
    size -= piece;
  } while (size > 0);
  return true;
}

std::wstring AviSource::Problem() {
  CAutoLock lock(&m_problemLock);
  return m_problem;
}

// {6F1C2B7E-93A4-4D55-8E0B-2C7A5D14E961}: finds the object behind an IBaseFilter.
const GUID IID_AviSourceSelf = {
    0x6f1c2b7e, 0x93a4, 0x4d55, {0x8e, 0x0b, 0x2c, 0x7a, 0x5d, 0x14, 0xe9, 0x61}};

STDMETHODIMP AviSource::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_AviSourceSelf) {
    *out = this;
    AddRef();
    return S_OK;
  }
  return CBaseFilter::NonDelegatingQueryInterface(iid, out);
}

}  // namespace

HRESULT CreateAviSource(const wchar_t* path, IBaseFilter** filter, std::wstring* problem) {
  if (path == nullptr || filter == nullptr) return E_POINTER;
  *filter = nullptr;
  std::wstring why;
  if (problem == nullptr) problem = &why;
  problem->clear();
  std::vector<BYTE> head;
  FileLayout layout;
  if (!ReadAviHead(path, &head)) return S_FALSE;
  HRESULT hr = ReadLayout(path, head.data(), head.size(), &layout, problem);
  if (hr != S_OK) return hr;
  AviSource* source = new (std::nothrow) AviSource(path, &layout, &hr);
  if (source == nullptr) return E_OUTOFMEMORY;
  source->AddRef();
  if (FAILED(hr)) {
    source->Release();
    return hr;
  }
  *filter = static_cast<IBaseFilter*>(source);
  return S_OK;
}

std::wstring AviSourceProblem(IBaseFilter* filter) {
  AviSource* source = nullptr;
  if (filter == nullptr ||
      FAILED(filter->QueryInterface(IID_AviSourceSelf, reinterpret_cast<void**>(&source))))
    return std::wstring();
  std::wstring problem = source->Problem();
  source->Release();
  return problem;
}
