#include "avi_source.h"

#include <dvdmedia.h>
#include <mmreg.h>

#include <new>
#include <string>
#include <vector>

#include "avi_header.h"
#include "image/image_record.h"
#include "platform/baseclasses/streams.h"

namespace {

const LONGLONG UNITS_PER_SECOND = 10000000;
// Video buffers this source asks for itself; a downstream request may raise it.
const long VIDEO_BUFFERS = 2;
const long AUDIO_BUFFERS = 8;

DWORD U32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 |
         static_cast<DWORD>(p[2]) << 16 | static_cast<DWORD>(p[3]) << 24;
}
bool Is(const BYTE* p, const char* code) {
  return p[0] == code[0] && p[1] == code[1] && p[2] == code[2] && p[3] == code[3];
}

// The raw YUV layouts the overlay filter takes, by FOURCC.
bool IsRawYuv(DWORD fourcc) {
  const DWORD codes[] = {MAKEFOURCC('Y', 'U', 'Y', '2'), MAKEFOURCC('U', 'Y', 'V', 'Y'),
                         MAKEFOURCC('Y', 'V', '1', '2'), MAKEFOURCC('I', '4', '2', '0'),
                         MAKEFOURCC('I', 'Y', 'U', 'V'), MAKEFOURCC('N', 'V', '1', '2')};
  for (DWORD code : codes)
    if (code == fourcc) return true;
  return false;
}

// The DirectShow subtype GUID of a FOURCC: the FOURCC in the first field of the base GUID.
GUID FourccSubtype(DWORD fourcc) {
  GUID g = {0, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
  g.Data1 = fourcc;
  return g;
}

struct StreamInfo {
  bool video = false;
  CMediaType type;
  LONGLONG frameTime = 0;     // video
  DWORD blockAlign = 1;       // audio
  DWORD bytesPerSecond = 0;   // audio
  long bufferBytes = 0;
};

// The stream's media type from its strh and strf, or false when this source does not take it.
bool DescribeStream(const BYTE* strh, DWORD strhSize, const BYTE* strf, DWORD strfSize,
                    StreamInfo* info) {
  if (strhSize < 48) return false;
  DWORD scale = U32(strh + 20), rate = U32(strh + 24), suggested = U32(strh + 36);
  if (Is(strh, "vids")) {
    if (strfSize < sizeof(BITMAPINFOHEADER) || scale == 0 || rate == 0) return false;
    BITMAPINFOHEADER header;
    memcpy(&header, strf, sizeof(header));
    if (header.biWidth <= 0 || header.biHeight == 0 || header.biWidth > 65536 ||
        header.biHeight > 65536 || header.biHeight < -65536)
      return false;
    GUID subtype;
    LONGLONG height = AbsRows(header.biHeight);
    LONGLONG bytes;
    if (header.biCompression == BI_RGB && (header.biBitCount == 24 || header.biBitCount == 32)) {
      subtype = header.biBitCount == 24 ? MEDIASUBTYPE_RGB24 : MEDIASUBTYPE_RGB32;
      bytes = DibRowBytes(header.biWidth, header.biBitCount) * height;
    } else if (IsRawYuv(header.biCompression) && header.biBitCount != 0) {
      subtype = FourccSubtype(header.biCompression);
      bytes = header.biWidth * height * header.biBitCount / 8;
    } else {
      return false;
    }
    if (bytes <= 0 || bytes > 0x7fffffff) return false;
    header.biSizeImage = static_cast<DWORD>(bytes);
    VIDEOINFOHEADER vih = {};
    info->frameTime = static_cast<LONGLONG>(scale) * UNITS_PER_SECOND / rate;
    // 0 would time every frame at 0; past 31 bits a 32-bit frame count's times overflow.
    if (info->frameTime <= 0 || info->frameTime > 0x7fffffff) return false;
    vih.AvgTimePerFrame = info->frameTime;
    vih.bmiHeader = header;
    info->video = true;
    info->bufferBytes = static_cast<long>(bytes);
    info->type.SetType(&MEDIATYPE_Video);
    info->type.SetSubtype(&subtype);
    info->type.SetFormatType(&FORMAT_VideoInfo);
    info->type.SetSampleSize(static_cast<ULONG>(bytes));
    info->type.SetTemporalCompression(FALSE);
    return SUCCEEDED(info->type.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih)));
  }
  if (!Is(strh, "auds") || strfSize < 16) return false;
  WAVEFORMATEXTENSIBLE wave = {};
  memcpy(&wave, strf, strfSize < sizeof(wave) ? strfSize : sizeof(wave));
  WORD tag = wave.Format.wFormatTag;
  GUID subtype;
  DWORD formatBytes = sizeof(WAVEFORMATEX);
  if (tag == WAVE_FORMAT_PCM) {
    subtype = MEDIASUBTYPE_PCM;
    wave.Format.cbSize = 0;
  } else if (tag == WAVE_FORMAT_IEEE_FLOAT) {
    subtype = MEDIASUBTYPE_IEEE_FLOAT;
    wave.Format.cbSize = 0;
  } else if (tag == WAVE_FORMAT_EXTENSIBLE && strfSize >= sizeof(WAVEFORMATEXTENSIBLE) &&
             (wave.SubFormat.Data1 == WAVE_FORMAT_PCM ||
              wave.SubFormat.Data1 == WAVE_FORMAT_IEEE_FLOAT)) {
    subtype = wave.SubFormat;
    formatBytes = sizeof(WAVEFORMATEXTENSIBLE);
  } else {
    return false;
  }
  if (wave.Format.nBlockAlign == 0 || wave.Format.nAvgBytesPerSec == 0) return false;
  info->blockAlign = wave.Format.nBlockAlign;
  info->bytesPerSecond = wave.Format.nAvgBytesPerSec;
  // A quarter of a second a buffer, or the stream's own suggestion, whole blocks; never
  // less than a block, which a rate of a few bytes a second would give.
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

struct FileLayout {
  std::vector<StreamInfo> streams;
  ULONGLONG moviStart = 0;  // the first chunk of the first RIFF's movi list
  ULONGLONG moviEnd = 0;
  ULONGLONG riffEnd = 0;    // where an AVIX RIFF may follow
  LONGLONG frames = 0;
};

// The streams and the first movi list, or false for a file this source does not take.
// Offsets are 64-bit: a chunk size near 4 GiB added to a 32-bit offset would wrap it
// backwards, past the bounds checks and into an endless walk.
bool ReadLayout(const BYTE* f, size_t size, FileLayout* layout) {
  if (size < 12 || !Is(f, "RIFF") || !Is(f + 8, "AVI ")) return false;
  layout->riffEnd = 8 + static_cast<ULONGLONG>(U32(f + 4));
  layout->riffEnd += layout->riffEnd & 1;
  int videos = 0;
  bool haveHeaders = false;
  ULONGLONG p = 12;
  while (p + 12 <= size) {
    DWORD chunk = U32(f + p + 4);
    if (Is(f + p, "LIST") && Is(f + p + 8, "movi")) {
      layout->moviStart = p + 12;
      layout->moviEnd = p + 8 + static_cast<ULONGLONG>(chunk);
      break;
    }
    if (Is(f + p, "LIST") && Is(f + p + 8, "hdrl") && p + 8 + chunk <= size) {
      haveHeaders = true;
      ULONGLONG q = p + 12, hdrlEnd = p + 8 + chunk;
      while (q + 12 <= hdrlEnd) {
        DWORD listSize = U32(f + q + 4);
        if (q + 8 + listSize > hdrlEnd) return false;
        if (Is(f + q, "LIST") && Is(f + q + 8, "strl")) {
          const BYTE *strh = nullptr, *strf = nullptr;
          DWORD strhSize = 0, strfSize = 0;
          ULONGLONG r = q + 12, strlEnd = q + 8 + listSize;
          while (r + 8 <= strlEnd) {
            DWORD s = U32(f + r + 4);
            if (r + 8 + s > strlEnd) return false;
            if (Is(f + r, "strh")) strh = f + r + 8, strhSize = s;
            if (Is(f + r, "strf")) strf = f + r + 8, strfSize = s;
            r += 8 + s + (s & 1);
          }
          StreamInfo info;
          if (strh == nullptr || strf == nullptr ||
              !DescribeStream(strh, strhSize, strf, strfSize, &info))
            return false;
          videos += info.video ? 1 : 0;
          layout->streams.push_back(info);
        }
        q += 8 + listSize + (listSize & 1);
      }
    }
    p += 8 + static_cast<ULONGLONG>(chunk) + (chunk & 1);
  }
  AviHeaderInfo header;
  if (!haveHeaders || videos != 1 || layout->moviStart == 0 || layout->streams.size() > 100 ||
      !ParseAviHeader(f, size, &header))
    return false;
  layout->frames = header.frames;
  return true;
}

class AviSource;

// One stream's output. The video pin answers the length questions of IMediaSeeking that
// the tool asks (the frame count); it seeks nowhere.
class AviSourcePin : public CBaseOutputPin, public IMediaSeeking {
 public:
  AviSourcePin(AviSource* source, CCritSec* lock, HRESULT* hr, const std::wstring& name,
               const StreamInfo& info, LONGLONG frames);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;

  STDMETHODIMP GetCapabilities(DWORD* caps) override;
  STDMETHODIMP CheckCapabilities(DWORD* caps) override;
  STDMETHODIMP IsFormatSupported(const GUID* format) override;
  STDMETHODIMP QueryPreferredFormat(GUID* format) override;
  STDMETHODIMP GetTimeFormat(GUID* format) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* format) override;
  STDMETHODIMP SetTimeFormat(const GUID* format) override;
  STDMETHODIMP GetDuration(LONGLONG* duration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* stop) override { return GetDuration(stop); }
  STDMETHODIMP GetCurrentPosition(LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetRate(double rate) override { return rate == 1.0 ? S_OK : E_NOTIMPL; }
  STDMETHODIMP GetRate(double* rate) override;
  STDMETHODIMP GetPreroll(LONGLONG* preroll) override;

  const StreamInfo m_info;
  // Streaming thread only.
  LONGLONG m_delivered = 0;  // frames, or bytes of audio
  bool m_done = false;       // downstream wants no more

 private:
  const LONGLONG m_frames;
  GUID m_timeFormat = TIME_FORMAT_MEDIA_TIME;
};

class AviSource : public CBaseFilter {
 public:
  AviSource(const std::wstring& path, FileLayout* layout, HRESULT* hr);
  ~AviSource() override;

  int GetPinCount() override { return static_cast<int>(m_pins.size()); }
  CBasePin* GetPin(int n) override {
    return n >= 0 && n < GetPinCount() ? m_pins[n] : nullptr;
  }
  STDMETHODIMP Pause() override;
  STDMETHODIMP Stop() override;

 private:
  static DWORD WINAPI StreamThread(void* self);
  void Stream();
  // Reads and delivers the chunks of [pos, end): false when reading should stop.
  bool WalkMovi(HANDLE file, ULONGLONG pos, ULONGLONG end, HRESULT* hr);
  bool DeliverChunk(HANDLE file, AviSourcePin* pin, DWORD size, HRESULT* hr);
  bool AllDone() const;
  void JoinThread();

  CCritSec m_lock;
  std::wstring m_path;
  FileLayout m_layout;
  std::vector<AviSourcePin*> m_pins;
  HANDLE m_thread = nullptr;
  volatile LONG m_quit = 0;
};

AviSourcePin::AviSourcePin(AviSource* source, CCritSec* lock, HRESULT* hr,
                           const std::wstring& name, const StreamInfo& info, LONGLONG frames)
    : CBaseOutputPin(nullptr, source, lock, hr, name.c_str()), m_info(info), m_frames(frames) {}

STDMETHODIMP AviSourcePin::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IMediaSeeking && m_info.video)
    return GetInterface(static_cast<IMediaSeeking*>(this), out);
  return CBaseOutputPin::NonDelegatingQueryInterface(iid, out);
}

HRESULT AviSourcePin::CheckMediaType(const CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  return *type == m_info.type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AviSourcePin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return type->Set(m_info.type);
}

HRESULT AviSourcePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) {
  ALLOCATOR_PROPERTIES wanted = *props;
  long count = m_info.video ? VIDEO_BUFFERS : AUDIO_BUFFERS;
  if (wanted.cBuffers < count) wanted.cBuffers = count;
  if (wanted.cbBuffer < m_info.bufferBytes) wanted.cbBuffer = m_info.bufferBytes;
  if (wanted.cbAlign < 1) wanted.cbAlign = 1;
  ALLOCATOR_PROPERTIES actual = {};
  HRESULT hr = allocator->SetProperties(&wanted, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer >= m_info.bufferBytes ? S_OK : E_FAIL;
}

STDMETHODIMP AviSourcePin::GetCapabilities(DWORD* caps) {
  if (caps == nullptr) return E_POINTER;
  *caps = AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetStopPos;
  return S_OK;
}

STDMETHODIMP AviSourcePin::CheckCapabilities(DWORD* caps) {
  if (caps == nullptr) return E_POINTER;
  DWORD wanted = *caps;
  *caps &= AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetStopPos;
  return *caps == wanted ? S_OK : (*caps != 0 ? S_FALSE : E_FAIL);
}

STDMETHODIMP AviSourcePin::IsFormatSupported(const GUID* format) {
  if (format == nullptr) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME || *format == TIME_FORMAT_FRAME ? S_OK : S_FALSE;
}

STDMETHODIMP AviSourcePin::QueryPreferredFormat(GUID* format) {
  if (format == nullptr) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

STDMETHODIMP AviSourcePin::GetTimeFormat(GUID* format) {
  if (format == nullptr) return E_POINTER;
  *format = m_timeFormat;
  return S_OK;
}

STDMETHODIMP AviSourcePin::IsUsingTimeFormat(const GUID* format) {
  if (format == nullptr) return E_POINTER;
  return *format == m_timeFormat ? S_OK : S_FALSE;
}

STDMETHODIMP AviSourcePin::SetTimeFormat(const GUID* format) {
  if (format == nullptr) return E_POINTER;
  if (IsFormatSupported(format) != S_OK) return E_INVALIDARG;
  m_timeFormat = *format;
  return S_OK;
}

STDMETHODIMP AviSourcePin::GetDuration(LONGLONG* duration) {
  if (duration == nullptr) return E_POINTER;
  *duration = m_timeFormat == TIME_FORMAT_FRAME ? m_frames : m_frames * m_info.frameTime;
  return S_OK;
}

STDMETHODIMP AviSourcePin::GetRate(double* rate) {
  if (rate == nullptr) return E_POINTER;
  *rate = 1.0;
  return S_OK;
}

STDMETHODIMP AviSourcePin::GetPreroll(LONGLONG* preroll) {
  if (preroll == nullptr) return E_POINTER;
  *preroll = 0;
  return S_OK;
}

AviSource::AviSource(const std::wstring& path, FileLayout* layout, HRESULT* hr)
    : CBaseFilter(nullptr, nullptr, &m_lock, GUID_NULL), m_path(path) {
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
  InterlockedExchange(&m_quit, 1);
  JoinThread();
  for (AviSourcePin* pin : m_pins) delete pin;
}

STDMETHODIMP AviSource::Pause() {
  CAutoLock lock(&m_lock);
  bool starting = m_State == State_Stopped;
  HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr) || !starting || m_thread != nullptr) return hr;
  InterlockedExchange(&m_quit, 0);
  for (AviSourcePin* pin : m_pins) {
    pin->m_delivered = 0;
    pin->m_done = !pin->IsConnected();
  }
  m_thread = CreateThread(nullptr, 0, StreamThread, this, 0, nullptr);
  return m_thread != nullptr ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

STDMETHODIMP AviSource::Stop() {
  HRESULT hr;
  {
    CAutoLock lock(&m_lock);
    InterlockedExchange(&m_quit, 1);
    // Decommitting the allocators wakes a thread that waits for a buffer.
    hr = CBaseFilter::Stop();
  }
  JoinThread();
  return hr;
}

void AviSource::JoinThread() {
  if (m_thread == nullptr) return;
  WaitForSingleObject(m_thread, INFINITE);
  CloseHandle(m_thread);
  m_thread = nullptr;
}

DWORD WINAPI AviSource::StreamThread(void* self) {
  static_cast<AviSource*>(self)->Stream();
  return 0;
}

bool AviSource::AllDone() const {
  for (AviSourcePin* pin : m_pins)
    if (!pin->m_done) return false;
  return true;
}

bool ReadAt(HANDLE file, ULONGLONG pos, void* data, DWORD size) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(pos);
  DWORD got = 0;
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
         ReadFile(file, data, size, &got, nullptr) && got == size;
}

void AviSource::Stream() {
  HANDLE file = CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  HRESULT hr = S_OK;
  if (file == INVALID_HANDLE_VALUE) {
    hr = HRESULT_FROM_WIN32(GetLastError());
  } else if (WalkMovi(file, m_layout.moviStart, m_layout.moviEnd, &hr)) {
    // OpenDML: more frames in the AVIX RIFFs after the first.
    ULONGLONG pos = m_layout.riffEnd;
    BYTE head[12];
    while (!m_quit && SUCCEEDED(hr) && !AllDone() && ReadAt(file, pos, head, 12) &&
           Is(head, "RIFF") && Is(head + 8, "AVIX")) {
      ULONGLONG end = pos + 8 + U32(head + 4);
      ULONGLONG child = pos + 12;
      bool walked = true;
      while (walked && child + 12 <= end && ReadAt(file, child, head, 12)) {
        DWORD size = U32(head + 4);
        if (Is(head, "LIST") && Is(head + 8, "movi"))
          walked = WalkMovi(file, child + 12, child + 8 + size, &hr);
        child += 8 + static_cast<ULONGLONG>(size) + (size & 1);
      }
      if (!walked) break;
      pos = end + (end & 1);
    }
  }
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (m_quit) return;
  if (FAILED(hr)) NotifyEvent(EC_ERRORABORT, hr, 0);
  for (AviSourcePin* pin : m_pins)
    if (pin->IsConnected()) pin->DeliverEndOfStream();
}

bool AviSource::WalkMovi(HANDLE file, ULONGLONG pos, ULONGLONG end, HRESULT* hr) {
  BYTE head[12];
  while (pos + 8 <= end) {
    if (m_quit || AllDone()) return false;
    if (!ReadAt(file, pos, head, 8)) return true;  // a file cut short ends here
    DWORD size = U32(head + 4);
    if (Is(head, "LIST")) {
      // 'rec ' lists group chunks; their chunks are read in place.
      if (ReadAt(file, pos + 8, head + 8, 4) && Is(head + 8, "rec ")) {
        pos += 12;
        continue;
      }
    } else if (head[0] >= '0' && head[0] <= '9' && head[1] >= '0' && head[1] <= '9') {
      size_t stream = static_cast<size_t>((head[0] - '0') * 10 + (head[1] - '0'));
      // An empty video chunk is a dropped frame: it goes on as an empty sample, so that the
      // frames after it keep their times and their places in the written file.
      if (stream < m_pins.size() && !m_pins[stream]->m_done &&
          (size > 0 || m_pins[stream]->m_info.video) &&
          !DeliverChunk(file, m_pins[stream], size, hr))
        return false;
    }
    pos += 8 + static_cast<ULONGLONG>(size) + (size & 1);
  }
  return true;
}

bool AviSource::DeliverChunk(HANDLE file, AviSourcePin* pin, DWORD size, HRESULT* hr) {
  const StreamInfo& info = pin->m_info;
  // The file pointer is at the chunk's data: ReadAt left it after the header.
  do {
    DWORD piece = size;
    if (!info.video && piece > static_cast<DWORD>(info.bufferBytes))
      piece = static_cast<DWORD>(info.bufferBytes);
    IMediaSample* sample = nullptr;
    if (FAILED(pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) return false;  // stopping
    BYTE* data = nullptr;
    DWORD got = 0;
    bool fits = static_cast<DWORD>(sample->GetSize()) >= piece;
    if (!fits || FAILED(sample->GetPointer(&data)) || !ReadFile(file, data, piece, &got, nullptr) ||
        got != piece) {
      sample->Release();
      // A chunk larger than its stream's frames, or a file cut inside a chunk.
      *hr = !fits ? VFW_E_BUFFER_OVERFLOW
                  : got != piece ? HRESULT_FROM_WIN32(ERROR_HANDLE_EOF) : E_UNEXPECTED;
      return false;
    }
    REFERENCE_TIME start, stop;
    if (info.video) {
      start = pin->m_delivered * info.frameTime;
      stop = start + info.frameTime;
      pin->m_delivered += 1;
    } else {
      start = pin->m_delivered * UNITS_PER_SECOND / info.bytesPerSecond;
      pin->m_delivered += piece;
      stop = pin->m_delivered * UNITS_PER_SECOND / info.bytesPerSecond;
    }
    sample->SetActualDataLength(static_cast<long>(piece));
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    if (start == 0) sample->SetDiscontinuity(TRUE);
    HRESULT delivered = pin->Deliver(sample);
    sample->Release();
    if (delivered != S_OK) pin->m_done = true;  // downstream has had enough, or failed
    if (delivered != S_OK) return !AllDone();
    size -= piece;
  } while (size > 0);
  return true;
}

}  // namespace

HRESULT CreateAviSource(const wchar_t* path, IBaseFilter** filter) {
  if (path == nullptr || filter == nullptr) return E_POINTER;
  *filter = nullptr;
  std::vector<BYTE> head;
  FileLayout layout;
  if (!ReadAviHead(path, &head) || !ReadLayout(head.data(), head.size(), &layout)) return S_FALSE;
  HRESULT hr = S_OK;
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
