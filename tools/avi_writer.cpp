#include "avi_writer.h"

#include <dvdmedia.h>
#include <mmreg.h>

#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <string>

#include "avi_parse.h"
#include "blend/yuv420_overlay.h"
#include "platform/baseclasses/streams.h"

namespace {

// AVI numbers its streams with two decimal digits.
const int MAX_STREAMS = 16;
// Video buffers asked of upstream: enough for one to be written while the next is filled
// and one more is blended, within a budget a 32-bit process can spare for 8K frames.
const long MIN_VIDEO_BUFFERS = 2;
const long MAX_VIDEO_BUFFERS = 4;
const ULONGLONG VIDEO_BUFFER_BUDGET = 192ull << 20;
// Audio buffers asked of upstream (a few seconds of sound at most): their samples wait in
// the queue until the video of their time has come.
const long AUDIO_BUFFERS = 32;

// {3B8E6D21-7C4A-4F0E-A5D2-91C6E0B47A13}: lets the free functions below find the object
// behind an IBaseFilter without trusting a cast of a foreign pointer.
const GUID IID_AviWriterSelf = {
    0x3b8e6d21, 0x7c4a, 0x4f0e, {0xa5, 0xd2, 0x91, 0xc6, 0xe0, 0xb4, 0x7a, 0x13}};

// The start of a video format's BITMAPINFOHEADER and the frame time, or null when the
// format block is not one the writer knows or is too short for what it claims.
const BITMAPINFOHEADER* VideoHeader(const CMediaType& type, REFERENCE_TIME* frameTime) {
  if (type.pbFormat == nullptr) return nullptr;
  const BITMAPINFOHEADER* header = nullptr;
  if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const VIDEOINFOHEADER* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    header = &info->bmiHeader;
    *frameTime = info->AvgTimePerFrame;
  } else if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    const VIDEOINFOHEADER2* info = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
    header = &info->bmiHeader;
    *frameTime = info->AvgTimePerFrame;
  }
  if (header == nullptr || header->biSize < sizeof(BITMAPINFOHEADER) || header->biWidth <= 0 ||
      header->biHeight == 0)
    return nullptr;
  return header;
}

// The bytes of the stream format: the header, the colour masks of a BI_BITFIELDS DIB, the
// palette of one of 8 bits or fewer, as far as the format block holds them.
DWORD DibFormatBytes(const CMediaType& type, const BITMAPINFOHEADER* header) {
  DWORD available = type.cbFormat - static_cast<DWORD>(reinterpret_cast<const BYTE*>(header) -
                                                       type.pbFormat);
  DWORD bytes = header->biSize;
  if (header->biCompression == BI_BITFIELDS) bytes += 3 * sizeof(DWORD);
  if (header->biBitCount > 0 && header->biBitCount <= 8) {
    DWORD colours = header->biClrUsed != 0 ? header->biClrUsed : 1u << header->biBitCount;
    bytes += colours * sizeof(RGBQUAD);
  }
  return bytes < available ? bytes : available;
}

// A DIB or one of the uncompressed YUV layouts: frames that stand alone, whatever the
// type's bTemporalCompression says (Wine's decoders leave the compressed type's there).
bool IsUncompressed(const BITMAPINFOHEADER& header) {
  switch (header.biCompression) {
    case BI_RGB:
    case BI_BITFIELDS:
    case MAKEFOURCC('Y', 'U', 'Y', '2'):
    case MAKEFOURCC('U', 'Y', 'V', 'Y'):
    case MAKEFOURCC('N', 'V', '1', '2'):
    case MAKEFOURCC('Y', 'V', '1', '2'):
    case MAKEFOURCC('I', '4', '2', '0'):
    case MAKEFOURCC('I', 'Y', 'U', 'V'):
      return true;
    default:
      return false;
  }
}

// The visible size of a video format: rcSource where it is set, else the bitmap's.
void VisibleSize(const CMediaType& type, const BITMAPINFOHEADER& header, LONG* width,
                 LONG* height) {
  const RECT& source = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->rcSource;
  const LONGLONG w = static_cast<LONGLONG>(source.right) - source.left;
  const LONGLONG h = static_cast<LONGLONG>(source.bottom) - source.top;
  const LONGLONG rows = header.biHeight < 0 ? -static_cast<LONGLONG>(header.biHeight) : header.biHeight;
  const bool set = w > 0 && h > 0 && w <= header.biWidth && h <= rows;
  *width = set ? static_cast<LONG>(w) : header.biWidth;
  *height = static_cast<LONG>(set ? h : rows);
}

// The 4:2:0 layouts, whose rows a decoder may pad without saying so (see FindYuv420Frame).
bool Yuv420LayoutOf(DWORD compression, Yuv420Layout* layout) {
  switch (compression) {
    case MAKEFOURCC('N', 'V', '1', '2'):
      *layout = YUV420_NV12;
      return true;
    case MAKEFOURCC('Y', 'V', '1', '2'):
      *layout = YUV420_YV12;
      return true;
    case MAKEFOURCC('I', '4', '2', '0'):
    case MAKEFOURCC('I', 'Y', 'U', 'V'):
      *layout = YUV420_I420;
      return true;
    default:
      return false;
  }
}

// PCM and IEEE float, plain or extensible, whose channels, rate and blocks fit together
// (the checks the tool's AVI reading makes): audio whose time is its byte count, written
// with a header every reader takes.
bool IsLinearAudio(const CMediaType& type) {
  if (type.formattype != FORMAT_WaveFormatEx || type.pbFormat == nullptr || type.cbFormat < 16)
    return false;
  AviStream stream;
  stream.format.assign(type.pbFormat, type.pbFormat + type.cbFormat);
  AviAudio audio;
  return CheckAviAudio(stream, &audio, nullptr) && audio.linear;
}

const LONGLONG UNITS_PER_SECOND = 10000000;
// A gap in the video's times longer than this is taken for a broken time, not filled.
const LONGLONG MAX_GAP_SECONDS = 3600;

// floor(a / b) for b > 0.
LONGLONG FloorDiv(LONGLONG a, LONGLONG b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// What a stream's timing keeps while the file is written.
struct StreamClock {
  // Video: frames stand alone (each may be repeated or dropped), and the output rate.
  bool constantRate = false;
  LONGLONG frameTime = 0;
  DWORD rate = 0, scale = 1;
  // Audio: whether the start is placed yet, bytes still to cut from the start, and the
  // stream's time so far in bytes.
  bool started = false;
  ULONGLONG cut = 0;
  LONGLONG received = 0, repeated = 0, dropped = 0;
  LONGLONG end = -1;

  // The frame slot nearest a time.
  LONGLONG Slot(REFERENCE_TIME t) const {
    const LONGLONG unit = static_cast<LONGLONG>(scale) * UNITS_PER_SECOND;
    return FloorDiv(2 * t * static_cast<LONGLONG>(rate) + unit, 2 * unit);
  }
};

class AviWriter;

class AviWriterPin : public CBaseInputPin {
 public:
  AviWriterPin(AviWriter* writer, CCritSec* lock, HRESULT* hr, const std::wstring& name);

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT CompleteConnect(IPin* receivePin) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  // Samples are queued for the writer's thread; Receive never waits for the file.
  STDMETHODIMP ReceiveCanBlock() override { return S_FALSE; }

  bool IsVideo() const { return *m_mt.Type() == MEDIATYPE_Video; }
  // While the file is written: its stream number, and (under the queue lock) whether its
  // end of stream has been written.
  int m_stream = -1;
  bool m_ended = false;
  // The buffers of the pin's allocator: once all of them wait in the queue, upstream can
  // send no more on this pin.
  long m_buffers = 0;
  // Under the file lock.
  StreamClock m_clock;
  // 4:2:0 video: written as its visible frame alone, rows packed, whatever the sample's
  // padding.
  bool m_packed = false;
  Yuv420Layout m_layout = YUV420_I420;
  BITMAPINFOHEADER m_header = {};  // as the type gives it
  LONG m_width = 0, m_height = 0;  // visible
  REFERENCE_TIME m_offset = 0;  // added to every sample's times

 private:
  AviWriter* const m_writer;
};

class AviWriter : public CBaseFilter, public IAMFilterMiscFlags {
 public:
  AviWriter(HANDLE file, const AviFileLimits& limits, HRESULT* hr);
  ~AviWriter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** out) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;

  // IAMFilterMiscFlags: the graph counts this filter among those whose end of stream
  // completes the run.
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  void OnPinConnected();
  // Queue a sample, or a pin's end of stream, for the writer's thread.
  HRESULT Queue(AviWriterPin* pin, IMediaSample* sample, const AM_SAMPLE2_PROPERTIES& props);
  HRESULT OnEndOfStream(AviWriterPin* pin);
  void OnFlush(AviWriterPin* pin);
  void Status(AviWriterStatus* status);
  HRESULT SetTimeOffset(int pin, REFERENCE_TIME offset);
  HRESULT Close();

 private:
  struct Queued {
    AviWriterPin* pin;
    IMediaSample* sample;  // held; null for the pin's end of stream
    BYTE* data;
    DWORD size;
    bool keyFrame;
    bool timed;  // start is the sample's; stop too where stopped
    bool stopped;
    REFERENCE_TIME start, stop;
  };

  HRESULT BeginFile();
  HRESULT FinishFile();
  HRESULT StartWriting();
  // Ends the writer's thread; samples still queued are dropped.
  void StopWriting();
  static DWORD WINAPI WriterThread(void* self);
  void WriteQueued();
  // Under the queue lock: the queued item to write next, or -1 to wait for more.
  int NextToWrite(bool waitedLong) const;
  void Write(const Queued& item);
  // Under the file lock: one sample of a stream of each kind, and a video stream's end.
  HRESULT WriteVideo(const Queued& item);
  HRESULT WriteAudio(const Queued& item);
  HRESULT EndVideo(AviWriterPin* pin);
  HRESULT RepeatFrame(AviWriterPin* pin, LONGLONG times);
  // A video frame's chunk: a 4:2:0 frame packed to its visible size first.
  HRESULT WriteFrame(AviWriterPin* pin, const Queued& item);
  void Fail(HRESULT hr);
  // EC_COMPLETE once every connected pin's end of stream is written while running; call
  // with no lock held.
  void CompleteIfEnded();

  CCritSec m_csFilter;  // the filter lock: connections, state, the pins' flags
  // Guards the file and its writer apart from the filter lock: streams write from their
  // own threads while the graph changes state.
  CCritSec m_csFile;
  HANDLE m_file;
  const AviFileLimits m_limits;
  AviHandleOutput m_output;
  std::vector<BYTE> m_repeat;  // the bytes of the last frame repeated, read back from the file
  std::vector<BYTE> m_packedFrame;  // a 4:2:0 frame without its padding
  ULONGLONG m_repeatOffset = 0;  // where they lie in it; 0 for none
  std::unique_ptr<AviFileWriter> m_avi;  // from the pause that starts a run to the stop
  HRESULT m_error = S_OK;
  std::vector<AviWriterStream> m_lastStreams;  // what the finished run wrote
  AviWriterPin* m_pins[MAX_STREAMS] = {};
  LONG m_pinCount = 0;

  // The queue between the streams and the writer's thread, so that upstream fills its
  // next buffer while this one goes to the file. The thread takes the filter lock only to
  // send EC_COMPLETE; Stop waits for it without holding that lock. Lock order: filter,
  // file, queue.
  CCritSec m_csQueue;
  HANDLE m_queueChanged;  // auto-reset: set for each item queued and to quit
  std::deque<Queued> m_queue;
  HANDLE m_thread = nullptr;
  bool m_quit = false;
  bool m_running = false;       // the filter runs: an end of all streams completes it
  bool m_completeSent = false;
  HRESULT m_queueError = S_OK;  // a failed write: later samples are refused with it
};

AviWriterPin::AviWriterPin(AviWriter* writer, CCritSec* lock, HRESULT* hr,
                           const std::wstring& name)
    : CBaseInputPin(nullptr, writer, lock, hr, name.c_str()), m_writer(writer) {}

HRESULT AviWriterPin::CheckMediaType(const CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  if (*type->Type() == MEDIATYPE_Audio) return IsLinearAudio(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  REFERENCE_TIME frameTime = 0;
  return *type->Type() == MEDIATYPE_Video && VideoHeader(*type, &frameTime) != nullptr
             ? S_OK
             : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AviWriterPin::CompleteConnect(IPin* receivePin) {
  HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
  if (SUCCEEDED(hr)) m_writer->OnPinConnected();
  return hr;
}

STDMETHODIMP AviWriterPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  return m_writer->Queue(this, sample, m_SampleProps);
}

STDMETHODIMP AviWriterPin::EndOfStream() {
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return m_writer->OnEndOfStream(this);
}

STDMETHODIMP AviWriterPin::BeginFlush() {
  HRESULT hr = CBaseInputPin::BeginFlush();
  m_writer->OnFlush(this);
  return hr;
}

STDMETHODIMP AviWriterPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
  HRESULT hr = CBaseInputPin::NotifyAllocator(allocator, readOnly);
  ALLOCATOR_PROPERTIES props = {};
  if (SUCCEEDED(hr) && allocator != nullptr && SUCCEEDED(allocator->GetProperties(&props)))
    m_buffers = props.cBuffers;
  return hr;
}

STDMETHODIMP AviWriterPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) {
  if (props == nullptr) return E_POINTER;
  if (!IsConnected()) return E_NOTIMPL;
  if (!IsVideo()) {
    // Room for the sound to wait in the queue for the video of its time.
    ZeroMemory(props, sizeof(*props));
    props->cBuffers = AUDIO_BUFFERS;
    return S_OK;
  }
  ULONGLONG frame = m_mt.GetSampleSize();
  REFERENCE_TIME frameTime = 0;
  const BITMAPINFOHEADER* header = VideoHeader(m_mt, &frameTime);
  if (frame == 0 && header != nullptr) frame = header->biSizeImage;
  long count = MAX_VIDEO_BUFFERS;
  if (frame > 0 && VIDEO_BUFFER_BUDGET / frame < static_cast<ULONGLONG>(count))
    count = static_cast<long>(VIDEO_BUFFER_BUDGET / frame);
  if (count < MIN_VIDEO_BUFFERS) count = MIN_VIDEO_BUFFERS;
  ZeroMemory(props, sizeof(*props));
  props->cBuffers = count;
  return S_OK;
}

AviWriter::AviWriter(HANDLE file, const AviFileLimits& limits, HRESULT* hr)
    : CBaseFilter(nullptr, nullptr, &m_csFilter, GUID_NULL),
      m_file(file),
      m_limits(limits),
      m_output(file),
      m_queueChanged(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  OnPinConnected();
  if (m_queueChanged == nullptr && SUCCEEDED(*hr)) *hr = HRESULT_FROM_WIN32(GetLastError());
  if (m_pinCount == 0 && SUCCEEDED(*hr)) *hr = E_OUTOFMEMORY;
}

AviWriter::~AviWriter() {
  Close();
  if (m_queueChanged != nullptr) CloseHandle(m_queueChanged);
  for (AviWriterPin* pin : m_pins) delete pin;
}

STDMETHODIMP AviWriter::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IAMFilterMiscFlags)
    return GetInterface(static_cast<IAMFilterMiscFlags*>(this), out);
  if (iid == IID_AviWriterSelf) {
    *out = this;
    AddRef();
    return S_OK;
  }
  return CBaseFilter::NonDelegatingQueryInterface(iid, out);
}

int AviWriter::GetPinCount() {
  CAutoLock lock(&m_csFilter);
  return m_pinCount;
}

CBasePin* AviWriter::GetPin(int n) {
  CAutoLock lock(&m_csFilter);
  return n >= 0 && n < m_pinCount ? m_pins[n] : nullptr;
}

void AviWriter::OnPinConnected() {
  CAutoLock lock(&m_csFilter);
  for (int i = 0; i < m_pinCount; ++i)
    if (!m_pins[i]->IsConnected()) return;
  if (m_pinCount == MAX_STREAMS) return;
  HRESULT hr = S_OK;
  AviWriterPin* pin = new (std::nothrow)
      AviWriterPin(this, &m_csFilter, &hr, L"In " + std::to_wstring(m_pinCount + 1));
  if (pin == nullptr) return;
  if (FAILED(hr)) {
    delete pin;
    return;
  }
  m_pins[m_pinCount++] = pin;
  IncrementPinVersion();
}

HRESULT AviWriter::BeginFile() {
  CAutoLock lock(&m_csFile);
  if (m_file == INVALID_HANDLE_VALUE) return E_UNEXPECTED;
  // An empty file is left as it is: truncating one makes Linux's ext4 flush all of it to
  // disk when it is closed (its guard for files rewritten in place), seconds for a video.
  LARGE_INTEGER zero, size;
  zero.QuadPart = 0;
  if (!GetFileSizeEx(m_file, &size) || !SetFilePointerEx(m_file, zero, nullptr, FILE_BEGIN) ||
      (size.QuadPart != 0 && !SetEndOfFile(m_file)))
    return HRESULT_FROM_WIN32(GetLastError());
  std::unique_ptr<AviFileWriter> avi(new (std::nothrow) AviFileWriter(&m_output, m_limits));
  if (!avi) return E_OUTOFMEMORY;
  for (int i = 0; i < m_pinCount; ++i) {
    AviWriterPin* pin = m_pins[i];
    pin->m_stream = -1;
    pin->m_clock = StreamClock();
    {
      CAutoLock queueLock(&m_csQueue);
      pin->m_ended = false;
    }
    if (!pin->IsConnected()) continue;
    const CMediaType& type = pin->CurrentMediaType();
    HRESULT hr;
    if (pin->IsVideo()) {
      REFERENCE_TIME frameTime = 0;
      const BITMAPINFOHEADER* header = VideoHeader(type, &frameTime);
      if (header == nullptr) return VFW_E_INVALIDMEDIATYPE;
      // A compressed frame may need the ones before it: such a stream is written as it comes.
      pin->m_clock.constantRate = IsUncompressed(*header);
      if (frameTime > 0) {
        pin->m_clock.frameTime = frameTime;
        NominalFrameRate(frameTime, &pin->m_clock.rate, &pin->m_clock.scale);
      }
      const DWORD formatBytes = DibFormatBytes(type, header);
      std::vector<BYTE> format(reinterpret_cast<const BYTE*>(header),
                               reinterpret_cast<const BYTE*>(header) + formatBytes);
      pin->m_packed = Yuv420LayoutOf(header->biCompression, &pin->m_layout);
      if (pin->m_packed) {
        // The stream holds the visible frame: its header says that size.
        pin->m_header = *header;
        VisibleSize(type, *header, &pin->m_width, &pin->m_height);
        const uint64_t bytes = PackedYuv420Bytes(pin->m_width, pin->m_height);
        BITMAPINFOHEADER visible = *header;
        visible.biWidth = pin->m_width;
        visible.biHeight = header->biHeight < 0 ? -pin->m_height : pin->m_height;
        visible.biSizeImage = bytes <= 0xffffffffull ? static_cast<DWORD>(bytes) : 0;
        std::memcpy(format.data(), &visible, sizeof(visible));
      }
      hr = avi->AddVideoStream(format.data(), formatBytes, frameTime, &pin->m_stream);
      if (SUCCEEDED(hr) && type.formattype == FORMAT_VideoInfo2) {
        const VIDEOINFOHEADER2* info = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
        // An aspect ratio that does not reduce to 16 bits is left out, not refused.
        if (info->dwPictAspectRatioX != 0 && info->dwPictAspectRatioY != 0)
          avi->SetAspectRatio(pin->m_stream, info->dwPictAspectRatioX, info->dwPictAspectRatioY);
      }
    } else {
      hr = avi->AddAudioStream(type.pbFormat, type.cbFormat, &pin->m_stream);
    }
    if (FAILED(hr)) return hr;
  }
  if (avi->StreamCount() == 0) return VFW_E_NOT_CONNECTED;
  avi->SetInterleaved(true);
  HRESULT hr = avi->Begin();
  if (FAILED(hr)) return hr;
  m_avi = std::move(avi);
  m_repeatOffset = 0;
  m_error = S_OK;
  return S_OK;
}

HRESULT AviWriter::FinishFile() {
  CAutoLock lock(&m_csFile);
  if (!m_avi) return S_OK;
  HRESULT hr = m_avi->Finish();
  if (FAILED(hr) && SUCCEEDED(m_error)) m_error = hr;
  AviWriterStatus status;
  Status(&status);
  m_lastStreams = status.streams;
  m_avi.reset();
  return hr;
}

STDMETHODIMP AviWriter::Stop() {
  HRESULT hr;
  {
    CAutoLock lock(&m_csFilter);
    hr = CBaseFilter::Stop();
  }
  // The pins are inactive now: no sample comes in, the one being written goes out, the
  // rest are dropped, then the indexes are written. Without the filter lock, which the
  // writer's thread takes to send its events.
  StopWriting();
  CAutoLock lock(&m_csFilter);
  FinishFile();
  return hr;
}

STDMETHODIMP AviWriter::Pause() {
  CAutoLock lock(&m_csFilter);
  if (m_State == State_Stopped) {
    HRESULT hr = BeginFile();
    if (SUCCEEDED(hr)) hr = StartWriting();
    if (FAILED(hr)) {
      CAutoLock fileLock(&m_csFile);
      m_error = hr;
      return hr;
    }
  }
  {
    CAutoLock queueLock(&m_csQueue);
    m_running = false;
  }
  return CBaseFilter::Pause();
}

STDMETHODIMP AviWriter::Run(REFERENCE_TIME start) {
  {
    CAutoLock lock(&m_csFilter);
    HRESULT hr = CBaseFilter::Run(start);
    if (FAILED(hr)) return hr;
  }
  {
    CAutoLock queueLock(&m_csQueue);
    m_running = true;
  }
  // Ends of stream written while paused complete the run now.
  CompleteIfEnded();
  return S_OK;
}

HRESULT AviWriter::StartWriting() {
  CAutoLock lock(&m_csQueue);
  m_quit = false;
  m_running = false;
  m_completeSent = false;
  m_queueError = S_OK;
  if (m_thread != nullptr) return S_OK;
  m_thread = CreateThread(nullptr, 0, WriterThread, this, 0, nullptr);
  return m_thread != nullptr ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

void AviWriter::StopWriting() {
  HANDLE thread;
  {
    CAutoLock lock(&m_csQueue);
    thread = m_thread;
    m_thread = nullptr;
    m_quit = true;
    m_running = false;
    SetEvent(m_queueChanged);
  }
  if (thread != nullptr) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  CAutoLock lock(&m_csQueue);
  for (const Queued& item : m_queue)
    if (item.sample != nullptr) item.sample->Release();
  m_queue.clear();
}

DWORD WINAPI AviWriter::WriterThread(void* self) {
  static_cast<AviWriter*>(self)->WriteQueued();
  return 0;
}

// Chunks go to the file in the order of their times, across streams, as players expect of
// an interleaved file: an item waits until every stream that has not ended has one queued,
// or until one stream has all its buffers in the queue (its upstream can send no more) or
// nothing has come for a while.
int AviWriter::NextToWrite(bool waitedLong) const {
  if (m_queue.empty()) return -1;
  int heads[MAX_STREAMS];
  int queued[MAX_STREAMS] = {};
  bool missing = false, full = false;
  for (int p = 0; p < m_pinCount; ++p) {
    heads[p] = -1;
    for (size_t i = 0; i < m_queue.size(); ++i)
      if (m_queue[i].pin == m_pins[p]) {
        if (heads[p] < 0) heads[p] = static_cast<int>(i);
        if (m_queue[i].sample != nullptr) ++queued[p];
      }
    if (m_pins[p]->IsConnected() && m_pins[p]->m_stream >= 0 && !m_pins[p]->m_ended &&
        heads[p] < 0)
      missing = true;
    long buffers = m_pins[p]->m_buffers > 0 ? m_pins[p]->m_buffers : 2;
    full = full || queued[p] >= buffers;
  }
  if (missing && !full && !waitedLong) return -1;
  // The earliest head; an untimed sample or an end of stream has no time to wait for and
  // goes first.
  int best = -1;
  bool bestTimed = false;
  for (int p = 0; p < m_pinCount; ++p) {
    if (heads[p] < 0) continue;
    const Queued& item = m_queue[heads[p]];
    bool timed = item.sample != nullptr && item.timed;
    if (!timed) {
      if (best < 0 || bestTimed || heads[p] < best) best = heads[p];
      bestTimed = bestTimed && best != heads[p];
    } else if (best < 0 || (bestTimed && item.start < m_queue[best].start)) {
      best = heads[p];
      bestTimed = true;
    }
  }
  return best;
}

void AviWriter::WriteQueued() {
  // How long a stream may keep the others waiting for its next sample.
  const DWORD INTERLEAVE_WAIT_MS = 200;
  bool waitedLong = false;
  for (;;) {
    Queued item;
    bool have = false, queued = false;
    {
      CAutoLock lock(&m_csQueue);
      if (m_quit) return;
      int next = NextToWrite(waitedLong);
      if (next >= 0) {
        item = m_queue[next];
        m_queue.erase(m_queue.begin() + next);
        have = true;
      }
      queued = !m_queue.empty();
    }
    if (!have) {
      waitedLong = WaitForSingleObject(m_queueChanged, queued ? INTERLEAVE_WAIT_MS : INFINITE) ==
                   WAIT_TIMEOUT;
      continue;
    }
    waitedLong = false;
    if (item.sample != nullptr) {
      Write(item);
      item.sample->Release();
    } else {
      if (item.pin->IsVideo()) Write(item);
      {
        CAutoLock lock(&m_csQueue);
        item.pin->m_ended = true;
      }
      CompleteIfEnded();
    }
  }
}

HRESULT AviWriter::Queue(AviWriterPin* pin, IMediaSample* sample,
                         const AM_SAMPLE2_PROPERTIES& props) {
  if (props.lActual < 0 || (props.lActual > 0 && props.pbBuffer == nullptr)) return E_INVALIDARG;
  bool video = pin->IsVideo();
  Queued item;
  item.pin = pin;
  item.sample = sample;
  item.data = props.pbBuffer;
  item.size = static_cast<DWORD>(props.lActual);
  // Every frame of an uncompressed stream stands alone.
  item.keyFrame = !video || pin->CurrentMediaType().bTemporalCompression == FALSE ||
                  (props.dwSampleFlags & AM_SAMPLE_SPLICEPOINT) != 0;
  item.timed = (props.dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
  item.stopped = item.timed && (props.dwSampleFlags & AM_SAMPLE_STOPVALID) != 0;
  item.start = props.tStart + pin->m_offset;
  item.stop = props.tStop + pin->m_offset;
  CAutoLock lock(&m_csQueue);
  if (FAILED(m_queueError)) return m_queueError;
  if (m_thread == nullptr || m_quit || pin->m_stream < 0) return VFW_E_WRONG_STATE;
  sample->AddRef();
  m_queue.push_back(item);
  SetEvent(m_queueChanged);
  return S_OK;
}

void AviWriter::Write(const Queued& item) {
  HRESULT hr;
  {
    CAutoLock lock(&m_csFile);
    if (!m_avi) return;
    if (item.sample == nullptr)
      hr = EndVideo(item.pin);
    else if (item.pin->IsVideo())
      hr = WriteVideo(item);
    else
      hr = WriteAudio(item);
    if (FAILED(hr) && SUCCEEDED(m_error)) m_error = hr;
  }
  if (FAILED(hr)) Fail(hr);
}

HRESULT AviWriter::WriteVideo(const Queued& item) {
  StreamClock& c = item.pin->m_clock;
  const int stream = item.pin->m_stream;
  ++c.received;
  if (c.frameTime == 0) {
    // No frame time in the type: the first frame's own, else the writer's default.
    c.frameTime = item.stopped && item.stop > item.start ? item.stop - item.start : 0;
    NominalFrameRate(c.frameTime, &c.rate, &c.scale);
    c.frameTime = static_cast<LONGLONG>(c.scale) * UNITS_PER_SECOND / c.rate;
    m_avi->SetFrameTime(stream, c.frameTime);
  }
  if (item.timed) {
    const REFERENCE_TIME stop = item.stopped && item.stop > item.start ? item.stop
                                                                      : item.start + c.frameTime;
    if (stop > c.end) c.end = stop;
  }
  if (!c.constantRate) return WriteFrame(item.pin, item);

  const LONGLONG next = m_avi->Chunks(stream);
  // Untimed samples take one slot each, in the order they come.
  LONGLONG slot = item.timed ? c.Slot(item.start) : c.received - 1;
  const LONGLONG maxGap = MAX_GAP_SECONDS * c.rate / c.scale;
  if (slot - next > maxGap) slot = next;
  if (item.size == 0) {
    // An empty sample (a dropped frame): the frame before it lasts through its slot. Before
    // the first frame there is none; the first frame fills the slots up to its own.
    return next > 0 && slot >= next ? RepeatFrame(item.pin, slot - next + 1) : S_OK;
  }
  if (next > 0 && slot < next) {
    ++c.dropped;
    return S_OK;
  }
  HRESULT hr = next > 0 ? RepeatFrame(item.pin, slot - next) : S_OK;
  if (SUCCEEDED(hr)) hr = WriteFrame(item.pin, item);
  // The first frame stands for the slots before it too.
  if (SUCCEEDED(hr) && next == 0 && slot > 0) hr = RepeatFrame(item.pin, slot);
  return hr;
}

HRESULT AviWriter::WriteFrame(AviWriterPin* pin, const Queued& item) {
  Yuv420Frame planes;
  if (!pin->m_packed || item.size == 0 ||
      !FindYuv420Frame(item.data, item.size, pin->m_header, pin->m_width, pin->m_height,
                       pin->m_layout, &planes))
    return m_avi->WriteChunk(pin->m_stream, item.data, item.size, item.keyFrame);
  const size_t bytes = static_cast<size_t>(PackedYuv420Bytes(pin->m_width, pin->m_height));
  try {
    m_packedFrame.resize(bytes);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  PackYuv420Frame(planes, pin->m_width, pin->m_height, pin->m_layout, m_packedFrame.data());
  return m_avi->WriteChunk(pin->m_stream, m_packedFrame.data(), static_cast<DWORD>(bytes),
                           item.keyFrame);
}

HRESULT AviWriter::EndVideo(AviWriterPin* pin) {
  const StreamClock& c = pin->m_clock;
  if (!c.constantRate || c.end < 0) return S_OK;
  const LONGLONG next = m_avi->Chunks(pin->m_stream);
  const LONGLONG end = c.Slot(c.end);
  const LONGLONG maxGap = MAX_GAP_SECONDS * c.rate / c.scale;
  return next > 0 && end > next && end - next <= maxGap ? RepeatFrame(pin, end - next) : S_OK;
}

HRESULT AviWriter::RepeatFrame(AviWriterPin* pin, LONGLONG times) {
  if (times <= 0) return S_OK;
  ULONGLONG offset = 0;
  DWORD size = 0;
  if (!m_avi->LastChunk(pin->m_stream, &offset, &size)) return S_OK;
  if (offset != m_repeatOffset || m_repeat.size() != size) {
    // The frame is back in the file alone: read it from there rather than keep a copy of
    // every frame, or hold upstream's buffer, in case one is repeated.
    try {
      m_repeat.resize(size);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    LARGE_INTEGER at, end;
    at.QuadPart = static_cast<LONGLONG>(offset);
    end.QuadPart = 0;
    DWORD got = 0;
    HRESULT hr = S_OK;
    if (!SetFilePointerEx(m_file, at, nullptr, FILE_BEGIN) ||
        !ReadFile(m_file, m_repeat.data(), size, &got, nullptr))
      hr = HRESULT_FROM_WIN32(GetLastError());
    else if (got != size)
      hr = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    // Chunks are appended at the end, whatever the read did.
    if (!SetFilePointerEx(m_file, end, nullptr, FILE_END) && SUCCEEDED(hr))
      hr = HRESULT_FROM_WIN32(GetLastError());
    if (FAILED(hr)) return hr;
  }
  for (LONGLONG i = 0; i < times; ++i) {
    HRESULT hr = m_avi->WriteChunk(pin->m_stream, m_repeat.data(), size, true);
    if (FAILED(hr)) return hr;
    ++pin->m_clock.repeated;
  }
  m_avi->LastChunk(pin->m_stream, &m_repeatOffset, &size);
  return S_OK;
}

HRESULT AviWriter::WriteAudio(const Queued& item) {
  StreamClock& c = item.pin->m_clock;
  const int stream = item.pin->m_stream;
  const WAVEFORMATEX* wave = reinterpret_cast<const WAVEFORMATEX*>(item.pin->CurrentMediaType().pbFormat);
  const LONGLONG block = wave->nBlockAlign;
  const LONGLONG perSecond = wave->nAvgBytesPerSec;
  ++c.received;
  if (item.timed) {
    const REFERENCE_TIME stop =
        item.stopped && item.stop > item.start
            ? item.stop
            : item.start + static_cast<LONGLONG>(item.size) * UNITS_PER_SECOND / perSecond;
    if (stop > c.end) c.end = stop;
  }
  if (!c.started) {
    c.started = true;
    // The start, in whole blocks from time 0.
    const LONGLONG blocks =
        item.timed ? FloorDiv(2 * item.start * perSecond + block * UNITS_PER_SECOND,
                              2 * block * UNITS_PER_SECOND)
                   : 0;
    if (blocks < 0) c.cut = static_cast<ULONGLONG>(-blocks * block);
    if (blocks > 0) {
      // Silence up to the first sound, a second at a time: 0 for signed PCM and float,
      // the middle for 8-bit PCM, which is unsigned.
      const BYTE quiet = wave->wBitsPerSample == 8 ? 0x80 : 0;
      LONGLONG left = blocks * block;
      const LONGLONG piece = perSecond - perSecond % block > 0 ? perSecond - perSecond % block : block;
      std::vector<BYTE> silence;
      try {
        silence.assign(static_cast<size_t>(left < piece ? left : piece), quiet);
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      }
      while (left > 0) {
        const DWORD n = static_cast<DWORD>(left < piece ? left : piece);
        HRESULT hr = m_avi->WriteChunk(stream, silence.data(), n, true);
        if (FAILED(hr)) return hr;
        left -= n;
      }
    }
  }
  DWORD skip = c.cut < item.size ? static_cast<DWORD>(c.cut) : item.size;
  c.cut -= skip;
  if (skip == item.size) return S_OK;
  return m_avi->WriteChunk(stream, item.data + skip, item.size - skip, item.keyFrame);
}

void AviWriter::Fail(HRESULT hr) {
  bool report;
  {
    CAutoLock lock(&m_csQueue);
    report = SUCCEEDED(m_queueError);
    if (report) m_queueError = hr;
  }
  if (report) NotifyEvent(EC_ERRORABORT, hr, 0);
}

HRESULT AviWriter::OnEndOfStream(AviWriterPin* pin) {
  CAutoLock lock(&m_csQueue);
  if (m_thread == nullptr || m_quit) return VFW_E_WRONG_STATE;
  m_queue.push_back(Queued{pin, nullptr, nullptr, 0, false, false, false, 0, 0});
  SetEvent(m_queueChanged);
  return S_OK;
}

void AviWriter::OnFlush(AviWriterPin* pin) {
  CAutoLock lock(&m_csQueue);
  for (auto it = m_queue.begin(); it != m_queue.end();) {
    if (it->pin != pin) {
      ++it;
      continue;
    }
    if (it->sample != nullptr) it->sample->Release();
    it = m_queue.erase(it);
  }
  pin->m_ended = false;
  m_completeSent = false;
}

void AviWriter::CompleteIfEnded() {
  bool complete;
  {
    CAutoLock filterLock(&m_csFilter);
    CAutoLock lock(&m_csQueue);
    complete = m_running && !m_completeSent;
    for (int i = 0; i < m_pinCount && complete; ++i)
      if (m_pins[i]->IsConnected() && !m_pins[i]->m_ended) complete = false;
    if (complete) m_completeSent = true;
  }
  // Outside the lock: the graph may call back into the filter while it takes the event.
  if (complete) NotifyEvent(EC_COMPLETE, S_OK, 0);
}

void AviWriter::Status(AviWriterStatus* status) {
  CAutoLock lock(&m_csFile);
  status->error = m_error;
  if (!m_avi) {
    status->streams = m_lastStreams;
  } else {
    status->streams.clear();
    for (int i = 0; i < m_avi->StreamCount(); ++i) {
      AviWriterStream s;
      s.video = m_avi->IsVideo(i);
      s.chunks = m_avi->Chunks(i);
      s.bytes = m_avi->DataBytes(i);
      s.duration = m_avi->Duration(i);
      status->streams.push_back(s);
    }
    for (int i = 0; i < m_pinCount; ++i) {
      const AviWriterPin* pin = m_pins[i];
      if (pin->m_stream < 0 || pin->m_stream >= static_cast<int>(status->streams.size())) continue;
      AviWriterStream& s = status->streams[pin->m_stream];
      s.received = pin->m_clock.received;
      s.repeated = pin->m_clock.repeated;
      s.dropped = pin->m_clock.dropped;
      s.end = pin->m_clock.end;
      s.rate = pin->m_clock.rate;
      s.scale = pin->m_clock.scale;
    }
  }
  status->videoFrames = 0;
  for (const AviWriterStream& s : status->streams)
    if (s.video) {
      status->videoFrames = s.chunks;
      break;
    }
}

HRESULT AviWriter::SetTimeOffset(int pin, REFERENCE_TIME offset) {
  CAutoLock lock(&m_csFilter);
  if (pin < 0 || pin >= m_pinCount) return E_INVALIDARG;
  if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
  m_pins[pin]->m_offset = offset;
  return S_OK;
}

HRESULT AviWriter::Close() {
  StopWriting();
  FinishFile();
  CAutoLock lock(&m_csFile);
  if (m_file != INVALID_HANDLE_VALUE) {
    if (!CloseHandle(m_file) && SUCCEEDED(m_error)) m_error = HRESULT_FROM_WIN32(GetLastError());
    m_file = INVALID_HANDLE_VALUE;
  }
  return m_error;
}

AviWriter* WriterBehind(IBaseFilter* filter) {
  if (filter == nullptr) return nullptr;
  AviWriter* writer = nullptr;
  if (FAILED(filter->QueryInterface(IID_AviWriterSelf, reinterpret_cast<void**>(&writer))))
    return nullptr;
  writer->Release();  // the caller's reference keeps it alive
  return writer;
}

}  // namespace

HRESULT CreateAviWriterWithLimits(const wchar_t* path, const AviFileLimits& limits,
                                  IBaseFilter** filter) {
  if (path == nullptr || filter == nullptr) return E_POINTER;
  *filter = nullptr;
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
  HRESULT hr = S_OK;
  // From here the filter owns the file and closes it when it goes.
  AviWriter* writer = new (std::nothrow) AviWriter(file, limits, &hr);
  if (writer == nullptr) {
    CloseHandle(file);
    return E_OUTOFMEMORY;
  }
  writer->AddRef();
  if (FAILED(hr)) {
    writer->Release();
    return hr;
  }
  *filter = static_cast<IBaseFilter*>(writer);
  return S_OK;
}

HRESULT CreateAviWriter(const wchar_t* path, IBaseFilter** filter) {
  return CreateAviWriterWithLimits(path, AviFileLimits(), filter);
}

HRESULT GetAviWriterStatus(IBaseFilter* filter, AviWriterStatus* status) {
  if (status == nullptr) return E_POINTER;
  AviWriter* writer = WriterBehind(filter);
  if (writer == nullptr) return E_INVALIDARG;
  writer->Status(status);
  return S_OK;
}

HRESULT SetAviWriterTimeOffset(IBaseFilter* filter, int pin, REFERENCE_TIME offset) {
  AviWriter* writer = WriterBehind(filter);
  return writer != nullptr ? writer->SetTimeOffset(pin, offset) : E_INVALIDARG;
}

HRESULT CloseAviWriter(IBaseFilter* filter) {
  AviWriter* writer = WriterBehind(filter);
  return writer != nullptr ? writer->Close() : E_INVALIDARG;
}
