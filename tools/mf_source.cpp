/*
 * Opens a media file through Media Foundation's Source Reader and serves it to a DirectShow graph
 * as a source filter, with a picture drawn into the video on the way. CreateMfSource settles a
 * type for the first video stream and, if wanted, for the audio streams, then gives each its own
 * output pin. On every run Starting resets the pins and the reader's selection, and Stream reads
 * samples in turn and hands them to Deliver. Video is repacked if its rows are padded and goes
 * through the transform; audio goes straight to the pin. Each pin's progress flags live on the pin
 * and steer the loop.
 */
#include "mf_source.h"

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <mmreg.h>

#include <cstring>
#include <new>
#include <vector>

#include "blend/yuv420_overlay.h"
#include "platform/baseclasses/streams.h"
#include "platform/com_ptr.h"
#include "streaming_source.h"

namespace {

// As the tool's AVI source: one frame written while the next is filled and one more is
// drawn; a few seconds of sound waiting for the video of their time.
const long VIDEO_BUFFERS = 3;
// ChooseAudio sizes a buffer at just over a quarter of a second, so 32 of them hold about eight
// seconds.
const long AUDIO_BUFFERS = 32;
const LONGLONG UNITS_PER_SECOND = 10000000;

// The uncompressed layouts the transform takes that a decoder may list; the reader's own
// types are tried first, in its order (Wine's lists I420 first, as its DirectShow decoder
// gives).
const GUID* const kDecoded[] = {&MFVideoFormat_NV12, &MFVideoFormat_YV12, &MFVideoFormat_I420,
                                &MFVideoFormat_IYUV, &MFVideoFormat_YUY2, &MFVideoFormat_UYVY};
// Asked of the reader when it lists none of them (Windows' MP4 source lists H.264 alone;
// the reader then puts its decoder in).
const GUID* const kAsked[] = {&MFVideoFormat_NV12, &MFVideoFormat_I420, &MFVideoFormat_YUY2};

bool IsDecoded(const GUID& subtype) {
  for (const GUID* g : kDecoded)
    if (*g == subtype) return true;
  return false;
}

// The sample's bytes in one buffer, locked; the caller unlocks *buffer.
HRESULT LockContiguous(IMFSample* sample, ComPtr<IMFMediaBuffer>* buffer, BYTE** data,
                       DWORD* length) {
  // A sample may be spread over several buffers, and this joins them. The length given back is the
  // bytes in use, not the buffer's capacity. On failure nothing stays locked, so the caller
  // unlocks only after success.
  HRESULT hr = sample->ConvertToContiguousBuffer(buffer->Out());
  if (SUCCEEDED(hr)) hr = (*buffer)->Lock(data, nullptr, length);
  return hr;
}

// What ChooseVideo or ChooseAudio settled for one stream. The pin keeps a constant copy, so the
// type and sizes cannot change once the pin exists.
struct StreamInfo {
  DWORD index = 0;  // the reader's
  bool video = false;
  CMediaType type;
  long bufferBytes = 0;
  DWORD blockAlign = 1;         // audio
  DWORD bytesPerSecond = 0;     // audio
  LONGLONG frameTime = 0;       // video
  // 4:2:0 video: its layout, and the header its padded rows are found by.
  bool yuv420 = false;
  // Means something only while yuv420 is true; for YUY2 and UYVY it keeps this default unread.
  Yuv420Layout layout = YUV420_I420;
  BITMAPINFOHEADER header = {};
};

// One stream's output. The video pin answers the length question of IMediaSeeking that
// the tool asks; it seeks nowhere.
class MfSourcePin : public CBaseOutputPin, public CSourceSeekingAnswers {
 public:
  MfSourcePin(CBaseFilter* source, CCritSec* lock, HRESULT* hr, const std::wstring& name,
              const StreamInfo& info, LONGLONG duration)
      : CBaseOutputPin(nullptr, source, lock, hr, name.c_str()),
        CSourceSeekingAnswers(AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetStopPos, false),
        m_info(info),
        m_duration(duration) {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    // Audio pins do not offer the interface from here, so questions about length go to the video
    // pin.
    if (iid == IID_IMediaSeeking && m_info.video)
      return GetInterface(static_cast<IMediaSeeking*>(this), out);
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT CheckMediaType(const CMediaType* type) override {
    if (type == nullptr) return E_POINTER;
    // The one type from GetMediaType is the one type taken: samples are copied out as the reader
    // and the transform give them, and nothing here could convert them to another.
    return *type == m_info.type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    // A success code, not an error: it ends the enumeration of types after the single entry at
    // position 0.
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    return type->Set(m_info.type);
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override {
    return AskForBuffers(allocator, props, m_info.video ? VIDEO_BUFFERS : AUDIO_BUFFERS,
                         m_info.bufferBytes);
  }
  STDMETHODIMP GetDuration(LONGLONG* duration) override {
    if (duration == nullptr) return E_POINTER;
    // 0 stands for an unknown length, as when the file states none, and is refused rather than
    // reported as an empty stream.
    if (m_duration <= 0) return E_NOTIMPL;
    *duration = m_duration;
    return S_OK;
  }
  // Playback runs to the end of the file, so the stop position equals the duration.
  STDMETHODIMP GetStopPosition(LONGLONG* stop) override { return GetDuration(stop); }

  const StreamInfo m_info;
  // Streaming thread only.
  bool m_done = false;     // the stream ended, or downstream wants no more
  bool m_ended = false;    // its end of stream was delivered
  bool m_started = false;  // a sample was delivered
  LONGLONG m_audioBytes = 0;  // audio: bytes delivered since the stream's first time
  LONGLONG m_audioStart = 0;

 private:
  const LONGLONG m_duration;
};

// Owns the pins and holds the reader and the transform for as long as it lives. Pins are added
// before the filter is handed out, and their order in m_pins is the order GetPin numbers them.
class MfSource : public StreamingSource {
 public:
  MfSource(IMFSourceReader* reader, IMFTransform* overlay)
      : StreamingSource(&m_lock), m_reader(reader, true), m_overlay(overlay, true) {}
  ~MfSource() override {
    // Must come before the pins are deleted, and here rather than in a base destructor: Stream
    // works on the pins, the reader and the transform, which are gone once this class is
    // destroyed.
    EndThread();
    for (MfSourcePin* pin : m_pins) delete pin;
  }

  HRESULT AddPin(const StreamInfo& info, const std::wstring& name, LONGLONG duration) {
    HRESULT hr = S_OK;
    MfSourcePin* pin = new (std::nothrow) MfSourcePin(this, &m_lock, &hr, name, info, duration);
    if (pin == nullptr) return E_OUTOFMEMORY;
    // Stored even when the constructor reported a failure through hr, so that the destructor frees
    // the pin; the caller then just releases the filter.
    m_pins.push_back(pin);
    return hr;
  }

  int GetPinCount() override { return static_cast<int>(m_pins.size()); }
  CBasePin* GetPin(int n) override { return n >= 0 && n < GetPinCount() ? m_pins[n] : nullptr; }


 private:
  void Starting() override {
    for (MfSourcePin* pin : m_pins) {
      // An unconnected pin counts as done from the start, so AllDone does not wait for a stream
      // that will never be read.
      pin->m_done = !pin->IsConnected();
      pin->m_ended = pin->m_started = false;
      pin->m_audioBytes = 0;
      // Streams nobody takes are not decoded.
      m_reader->SetStreamSelection(pin->m_info.index, pin->IsConnected() ? TRUE : FALSE);
    }
    // The first run finds the reader at the beginning. A later run finds it where the last one
    // stopped and has to go back to time 0; GUID_NULL says that the position is in 100 ns units.
    if (m_runs++ > 0) {
      PROPVARIANT start;
      PropVariantInit(&start);
      start.vt = VT_I8;
      start.hVal.QuadPart = 0;
      m_reader->SetCurrentPosition(GUID_NULL, start);
    }
  }
  // True at once when no pin is connected, so Stream then reads nothing.
  bool AllDone() const {
    for (MfSourcePin* pin : m_pins)
      if (!pin->m_done) return false;
    return true;
  }
  MfSourcePin* PinOf(DWORD index) const {
    for (MfSourcePin* pin : m_pins)
      if (pin->m_info.index == index) return pin;
    return nullptr;
  }
  // Can be called again for the same pin: m_ended keeps the end of stream from going downstream
  // twice in one run. Stream relies on this when it ends the pins once more after its loop.
  static void EndPin(MfSourcePin* pin) {
    pin->m_done = true;
    if (!pin->m_ended && pin->IsConnected()) pin->DeliverEndOfStream();
    pin->m_ended = true;
  }

  void Stream() override;
  HRESULT Draw(IMFSample* sample, ComPtr<IMFSample>* drawn);
  static HRESULT Packed(IMFSample* sample, const StreamInfo& info, LONGLONG time,
                        ComPtr<IMFSample>* packed);
  HRESULT Deliver(MfSourcePin* pin, IMFSample* sample, LONGLONG time);
  HRESULT DeliverPiece(MfSourcePin* pin, const BYTE* data, DWORD size, REFERENCE_TIME start,
                       REFERENCE_TIME stop);

  CCritSec m_lock;
  ComPtr<IMFSourceReader> m_reader;
  ComPtr<IMFTransform> m_overlay;
  std::vector<MfSourcePin*> m_pins;
  int m_runs = 0;
};

// One run, from the reader's position until every pin is done, a stop is asked for or something
// fails. The reader picks which stream comes next, so sound and pictures arrive interleaved and
// are matched to their pins by index.
void MfSource::Stream() {
  HRESULT hr = S_OK;
  m_overlay->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
  m_overlay->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
  while (!Quitting() && !AllDone() && SUCCEEDED(hr)) {
    DWORD index = 0, flags = 0;
    LONGLONG time = 0;
    ComPtr<IMFSample> sample;
    hr = m_reader->ReadSample(MF_SOURCE_READER_ANY_STREAM, 0, &index, &flags, &time,
                              sample.Out());
    // ReadSample can return success and report the error in the flags alone, so both have to be
    // looked at.
    if (SUCCEEDED(hr) && (flags & MF_SOURCE_READERF_ERROR)) hr = E_FAIL;
    if (FAILED(hr)) break;
    MfSourcePin* pin = PinOf(index);
    // A pin that is done may still have samples coming while others go on; they are dropped here,
    // before any drawing or copying.
    if (pin == nullptr || pin->m_done) continue;
    // A successful read may bring no sample, for example when it only reports the end of a stream,
    // so the flags are handled outside this block.
    if (sample) {
      HRESULT delivered = Deliver(pin, sample.Get(), time);
      // Two kinds of bad news: a failure code means the sample could not be drawn or copied and
      // ends the whole run, while S_FALSE means downstream took no more and ends this pin alone.
      if (FAILED(delivered)) {
        hr = delivered;
        break;
      }
      if (delivered != S_OK) pin->m_done = true;  // downstream has had enough
    }
    if (flags & MF_SOURCE_READERF_ENDOFSTREAM) EndPin(pin);
  }
  m_overlay->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0);
  m_overlay->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0);
  // On a stop no end of stream is sent, since the data did not really end.
  if (Quitting()) return;
  // The error is reported before the ends of stream below, so the graph hears of the abort before
  // it can take the run for a normal finish.
  if (FAILED(hr)) NotifyEvent(EC_ERRORABORT, hr, 0);
  // Reaches the pins not ended in the loop, such as those cut short by an error or by their
  // downstream.
  for (MfSourcePin* pin : m_pins) EndPin(pin);
}

// The sample that comes out of the transform: the same sample, the picture drawn into it.
HRESULT MfSource::Draw(IMFSample* sample, ComPtr<IMFSample>* drawn) {
  HRESULT hr = m_overlay->ProcessInput(0, sample, 0);
  if (FAILED(hr)) return hr;
  // pSample goes in as null: the transform has to supply the output sample itself.
  MFT_OUTPUT_DATA_BUFFER output = {};
  DWORD status = 0;
  hr = m_overlay->ProcessOutput(0, 1, &output, &status);
  // Any event collection that ProcessOutput returns belongs to the caller, even if the call
  // failed.
  if (output.pEvents) output.pEvents->Release();
  if (SUCCEEDED(hr) && output.pSample == nullptr) hr = E_UNEXPECTED;
  // ProcessOutput's reference passes to *drawn as it is, with no AddRef, so it must not be
  // released here as well.
  if (SUCCEEDED(hr)) *drawn->Out() = output.pSample;
  return hr;
}

// A 4:2:0 frame whose rows the decoder padded without saying so in the type (Wine's pad
// each plane's rows to 4 bytes, and its types give no MF_MT_DEFAULT_STRIDE), copied with
// its rows packed, as the type says they are; any other sample as it is.
HRESULT MfSource::Packed(IMFSample* sample, const StreamInfo& info, LONGLONG time,
                         ComPtr<IMFSample>* packed) {
  *packed = ComPtr<IMFSample>(sample, true);
  const LONG width = info.header.biWidth, height = info.header.biHeight;
  // The size without padding. A sample of just this length needs no copy, and neither does one in
  // which no padded layout is found; both leave as they came.
  const uint64_t bytes = PackedYuv420Bytes(width, height);
  ComPtr<IMFMediaBuffer> buffer;
  BYTE* data = nullptr;
  DWORD length = 0;
  HRESULT hr = LockContiguous(sample, &buffer, &data, &length);
  if (FAILED(hr)) return hr;
  Yuv420Frame planes;
  if (length == bytes ||
      !FindYuv420Frame(data, length, info.header, width, height, info.layout, &planes)) {
    buffer->Unlock();
    return S_OK;
  }
  ComPtr<IMFMediaBuffer> rows;
  ComPtr<IMFSample> copy;
  BYTE* out = nullptr;
  hr = MFCreateMemoryBuffer(static_cast<DWORD>(bytes), rows.Out());
  if (SUCCEEDED(hr)) hr = rows->Lock(&out, nullptr, nullptr);
  if (SUCCEEDED(hr)) {
    PackYuv420Frame(planes, width, height, info.layout, out);
    rows->Unlock();
    // A new memory buffer has a current length of 0 whatever its capacity. Without this,
    // LockContiguous would later find an empty frame.
    hr = rows->SetCurrentLength(static_cast<DWORD>(bytes));
  }
  // Unlocked only now because planes refers to rows inside the source buffer, which
  // PackYuv420Frame reads.
  buffer->Unlock();
  LONGLONG duration = 0;
  if (SUCCEEDED(hr)) hr = MFCreateSample(copy.Out());
  if (SUCCEEDED(hr)) hr = copy->AddBuffer(rows.Get());
  // A new sample carries no time or duration, so both are copied over. A source without a duration
  // is no error: Deliver falls back to the frame time.
  if (SUCCEEDED(hr)) hr = copy->SetSampleTime(time);
  if (SUCCEEDED(hr) && SUCCEEDED(sample->GetSampleDuration(&duration)))
    hr = copy->SetSampleDuration(duration);
  if (SUCCEEDED(hr)) *packed = copy;
  return hr;
}

// Returns S_OK to go on, S_FALSE when the pin wants no more, and a failure code when the run has
// to end. The buffer stays locked until the last piece has been copied out of it.
HRESULT MfSource::Deliver(MfSourcePin* pin, IMFSample* sample, LONGLONG time) {
  ComPtr<IMFSample> drawn(sample, true);
  if (pin->m_info.video) {
    ComPtr<IMFSample> packed;
    HRESULT hr = pin->m_info.yuv420 ? Packed(sample, pin->m_info, time, &packed) : S_OK;
    // Empty for YUY2 and UYVY, which skip the repacking and are drawn on directly.
    if (!packed) packed = drawn;
    if (SUCCEEDED(hr)) hr = Draw(packed.Get(), &drawn);
    if (FAILED(hr)) return hr;
  }
  ComPtr<IMFMediaBuffer> buffer;
  BYTE* data = nullptr;
  DWORD length = 0;
  HRESULT hr = LockContiguous(drawn.Get(), &buffer, &data, &length);
  if (FAILED(hr)) return hr;
  if (pin->m_info.video) {
    LONGLONG duration = 0;
    if (FAILED(drawn->GetSampleDuration(&duration)) || duration <= 0)
      duration = pin->m_info.frameTime;
    hr = length <= static_cast<DWORD>(pin->m_info.bufferBytes)
             ? DeliverPiece(pin, data, length, time, time + duration)
             : VFW_E_BUFFER_OVERFLOW;
  } else {
    // Audio in whole blocks, split to the buffers' size; times from the bytes after the
    // stream's first time, so the pieces join without a gap.
    const DWORD align = pin->m_info.blockAlign;
    // Never 0, because ChooseAudio makes the buffer at least one block long; a 0 here would keep
    // the loop below from advancing.
    DWORD most = static_cast<DWORD>(pin->m_info.bufferBytes) / align * align;
    length = length / align * align;
    // Has to be read before the first DeliverPiece, which sets m_started. Later samples' own times
    // are not used.
    if (!pin->m_started) pin->m_audioStart = time;
    for (DWORD at = 0; hr == S_OK && at < length; at += most) {
      const DWORD piece = length - at < most ? length - at : most;
      // Computed from the running byte total, so rounding does not add up. At 176400 bytes a
      // second, a first piece of 44104 bytes runs from 0 to 2500226 units after the start, and the
      // next one begins at that same 2500226.
      const REFERENCE_TIME start =
          pin->m_audioStart + pin->m_audioBytes * UNITS_PER_SECOND / pin->m_info.bytesPerSecond;
      pin->m_audioBytes += piece;
      const REFERENCE_TIME stop =
          pin->m_audioStart + pin->m_audioBytes * UNITS_PER_SECOND / pin->m_info.bytesPerSecond;
      hr = DeliverPiece(pin, data + at, piece, start, stop);
    }
  }
  buffer->Unlock();
  return hr;
}

// Copies one piece into a buffer of the pin's allocator and sends it on. Getting the buffer can
// block until downstream frees one, which is what paces the reading.
HRESULT MfSource::DeliverPiece(MfSourcePin* pin, const BYTE* data, DWORD size,
                               REFERENCE_TIME start, REFERENCE_TIME stop) {
  IMediaSample* sample = nullptr;
  if (FAILED(pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) return S_FALSE;  // stopping
  BYTE* target = nullptr;
  // The allocator's real buffer size is checked before copying, as it need not be the size this
  // pin asked for.
  if (static_cast<DWORD>(sample->GetSize()) < size || FAILED(sample->GetPointer(&target))) {
    sample->Release();
    return VFW_E_BUFFER_OVERFLOW;
  }
  std::memcpy(target, data, size);
  sample->SetActualDataLength(static_cast<long>(size));
  sample->SetTime(&start, &stop);
  // Uncompressed data depends on no earlier sample, so each one is a sync point.
  sample->SetSyncPoint(TRUE);
  if (!pin->m_started) sample->SetDiscontinuity(TRUE);
  pin->m_started = true;
  HRESULT hr = pin->Deliver(sample);
  sample->Release();
  return FAILED(hr) ? S_FALSE : hr;  // a downstream failure ends this stream alone
}

// The frame rate's frame time, 100 ns units; 0 when the type gives none.
LONGLONG FrameTimeOf(IMFMediaType* type) {
  UINT32 numerator = 0, denominator = 0;
  if (FAILED(MFGetAttributeRatio(type, MF_MT_FRAME_RATE, &numerator, &denominator)) ||
      numerator == 0)
    return 0;
  // Adding half the numerator rounds to the nearest unit: 30000/1001 gives 10010015000 / 30000 =
  // 333667, where plain division would give 333666.
  return (static_cast<LONGLONG>(denominator) * UNITS_PER_SECOND + numerator / 2) / numerator;
}

// The DirectShow type of a decoded video type: VIDEOINFOHEADER, top-down YUV.
HRESULT DescribeVideo(IMFMediaType* type, StreamInfo* info) {
  GUID subtype = GUID_NULL;
  UINT32 width = 0, height = 0, bytes = 0;
  HRESULT hr = type->GetGUID(MF_MT_SUBTYPE, &subtype);
  if (SUCCEEDED(hr)) hr = MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height);
  if (SUCCEEDED(hr)) hr = MFCalculateImageSize(subtype, width, height, &bytes);
  if (FAILED(hr)) return hr;
  info->video = true;
  info->frameTime = FrameTimeOf(type);
  // Room for rows a decoder pads to 4 bytes in each plane.
  info->bufferBytes = static_cast<long>(bytes + 8 * height);
  VIDEOINFOHEADER* format = reinterpret_cast<VIDEOINFOHEADER*>(
      info->type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  if (format == nullptr) return E_OUTOFMEMORY;
  std::memset(format, 0, sizeof(*format));
  format->AvgTimePerFrame = info->frameTime;
  BITMAPINFOHEADER& header = format->bmiHeader;
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = static_cast<LONG>(width);
  header.biHeight = static_cast<LONG>(height);
  header.biPlanes = 1;
  const bool packed = subtype == MFVideoFormat_YUY2 || subtype == MFVideoFormat_UYVY;
  // Average bits a pixel: YUY2 and UYVY store two pixels in 4 bytes, while the 4:2:0 layouts add 4
  // bits of shared colour to 8 of brightness.
  header.biBitCount = packed ? 16 : 12;
  // The first field of these subtype GUIDs is the FOURCC itself.
  header.biCompression = subtype.Data1;
  header.biSizeImage = bytes;
  info->header = header;
  if (subtype == MFVideoFormat_NV12) {
    info->yuv420 = true;
    info->layout = YUV420_NV12;
  } else if (subtype == MFVideoFormat_YV12) {
    info->yuv420 = true;
    info->layout = YUV420_YV12;
  } else if (subtype == MFVideoFormat_I420 || subtype == MFVideoFormat_IYUV) {
    info->yuv420 = true;
    info->layout = YUV420_I420;
  }
  info->type.SetType(&MEDIATYPE_Video);
  info->type.SetSubtype(&subtype);  // the FOURCC's GUID is the same in both
  info->type.SetFormatType(&FORMAT_VideoInfo);
  info->type.SetSampleSize(bytes);
  info->type.SetTemporalCompression(FALSE);
  return S_OK;
}

// The first type among the reader's own uncompressed ones, then the ones asked for, that
// the reader gives and the transform takes; the transform's types are then set to it.
HRESULT ChooseVideo(IMFSourceReader* reader, DWORD index, IMFTransform* overlay,
                    StreamInfo* info) {
  // Kept in order of preference, since the first one that passes every test below is used.
  std::vector<ComPtr<IMFMediaType>> candidates;
  ComPtr<IMFMediaType> native;
  for (DWORD i = 0; SUCCEEDED(reader->GetNativeMediaType(index, i, native.Out())); ++i) {
    GUID subtype = GUID_NULL;
    if (SUCCEEDED(native->GetGUID(MF_MT_SUBTYPE, &subtype)) && IsDecoded(subtype))
      candidates.push_back(native);
  }
  for (const GUID* subtype : kAsked) {
    ComPtr<IMFMediaType> asked;
    if (FAILED(MFCreateMediaType(asked.Out()))) return E_OUTOFMEMORY;
    asked->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    asked->SetGUID(MF_MT_SUBTYPE, *subtype);
    candidates.push_back(asked);
  }
  for (const ComPtr<IMFMediaType>& candidate : candidates) {
    ComPtr<IMFMediaType> current;
    // An asked-for type names only the major type and subtype, so the reader's completed type is
    // fetched back; it has the frame size that the transform and DescribeVideo need. A refusal at
    // any of the four steps moves on to the next candidate.
    if (FAILED(reader->SetCurrentMediaType(index, nullptr, candidate.Get())) ||
        FAILED(reader->GetCurrentMediaType(index, current.Out())) ||
        FAILED(overlay->SetInputType(0, current.Get(), 0)) ||
        FAILED(overlay->SetOutputType(0, current.Get(), 0)))
      continue;
    info->index = index;
    return DescribeVideo(current.Get(), info);
  }
  return MF_E_INVALIDMEDIATYPE;
}

// The reader's own type when it is PCM or IEEE float already (Wine's decoders list float
// first, as their DirectShow ones give), else PCM asked for.
HRESULT ChooseAudio(IMFSourceReader* reader, DWORD index, StreamInfo* info) {
  ComPtr<IMFMediaType> wanted;
  GUID subtype = GUID_NULL;
  HRESULT hr = reader->GetNativeMediaType(index, 0, wanted.Out());
  // Only the stream's first native type is looked at. When it is compressed or has no readable
  // subtype, a bare PCM request replaces it and the reader has to find a decoder.
  if (FAILED(hr) || FAILED(wanted->GetGUID(MF_MT_SUBTYPE, &subtype)) ||
      (subtype != MFAudioFormat_PCM && subtype != MFAudioFormat_Float)) {
    hr = MFCreateMediaType(wanted.Out());
    if (FAILED(hr)) return hr;
    wanted->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    wanted->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
  }
  ComPtr<IMFMediaType> current;
  hr = reader->SetCurrentMediaType(index, nullptr, wanted.Get());
  if (SUCCEEDED(hr)) hr = reader->GetCurrentMediaType(index, current.Out());
  WAVEFORMATEX* wave = nullptr;
  UINT32 size = 0;
  if (SUCCEEDED(hr))
    hr = MFCreateWaveFormatExFromMFMediaType(current.Get(), &wave, &size,
                                             MFWaveFormatExConvertFlag_Normal);
  if (FAILED(hr)) return hr;
  // Deliver divides by both values, so a format with either at 0 is refused here.
  if (wave->nBlockAlign == 0 || wave->nAvgBytesPerSec == 0) {
    CoTaskMemFree(wave);
    return MF_E_INVALIDMEDIATYPE;
  }
  info->index = index;
  info->blockAlign = wave->nBlockAlign;
  info->bytesPerSecond = wave->nAvgBytesPerSec;
  // A quarter of a second a buffer, in whole blocks.
  info->bufferBytes = static_cast<long>((wave->nAvgBytesPerSec / 4 / wave->nBlockAlign + 1) *
                                        wave->nBlockAlign);
  // Read again from the type in force, which may differ from the first native one.
  current->GetGUID(MF_MT_SUBTYPE, &subtype);
  info->type.SetType(&MEDIATYPE_Audio);
  info->type.SetSubtype(&subtype);
  info->type.SetFormatType(&FORMAT_WaveFormatEx);
  info->type.SetSampleSize(wave->nBlockAlign);
  info->type.SetTemporalCompression(FALSE);
  hr = info->type.SetFormat(reinterpret_cast<BYTE*>(wave), size) ? S_OK : E_OUTOFMEMORY;
  // Media Foundation allocated the block and SetFormat made its own copy, so it is freed whether
  // or not that copy succeeded.
  CoTaskMemFree(wave);
  return hr;
}

// Eight digits with leading zeros, so E_FAIL reads 0x80004005; with the prefix and the terminator
// that is 11 characters of the 16.
std::wstring Hex(HRESULT hr) {
  wchar_t text[16];
  swprintf(text, 16, L"0x%08lx", static_cast<unsigned long>(hr));
  return text;
}

}  // namespace

// On success the caller receives one reference in *filter; on failure *filter is null. *problem
// gets a sentence when the file or its formats are at fault and stays empty for other failures,
// such as lack of memory. The caller must have started Media Foundation, since nothing here does,
// and the overlay's types are set as a side effect.
HRESULT CreateMfSource(const wchar_t* path, IMFTransform* overlay, bool audio,
                       IBaseFilter** filter, std::wstring* problem) {
  if (path == nullptr || overlay == nullptr || filter == nullptr || problem == nullptr)
    return E_POINTER;
  *filter = nullptr;
  problem->clear();
  ComPtr<IMFSourceReader> reader;
  HRESULT hr = MFCreateSourceReaderFromURL(path, nullptr, reader.Out());
  if (FAILED(hr)) {
    *problem = L"Media Foundation's Source Reader does not read it (" + Hex(hr) + L")";
    return hr;
  }
  // Everything is switched off first; Starting then selects just the streams whose pins are
  // connected. Streams that get no pin, such as a second video, stay off.
  reader->SetStreamSelection(MF_SOURCE_READER_ALL_STREAMS, FALSE);
  LONGLONG duration = 0;
  PROPVARIANT value;
  PropVariantInit(&value);
  if (SUCCEEDED(reader->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION,
                                                 &value))) {
    // Any other value type leaves the duration at 0, which GetDuration treats as unknown.
    if (value.vt == VT_UI8) duration = static_cast<LONGLONG>(value.uhVal.QuadPart);
    PropVariantClear(&value);
  }

  StreamInfo video;
  std::vector<StreamInfo> sound;
  bool haveVideo = false;
  hr = S_OK;
  ComPtr<IMFMediaType> first;
  // Asking for native type 0 doubles as the test for whether the stream exists: the first index
  // that fails ends the loop.
  for (DWORD index = 0; SUCCEEDED(reader->GetNativeMediaType(index, 0, first.Out())); ++index) {
    GUID major = GUID_NULL;
    first->GetGUID(MF_MT_MAJOR_TYPE, &major);
    if (major == MFMediaType_Video && !haveVideo) {
      hr = ChooseVideo(reader.Get(), index, overlay, &video);
      if (FAILED(hr)) {
        *problem = L"the system's decoders give its video in no format the transform takes "
                   L"(NV12, YV12, I420, IYUV, YUY2, UYVY) (" + Hex(hr) + L")";
        return hr;
      }
      haveVideo = true;
    } else if (major == MFMediaType_Audio && audio) {
      StreamInfo info;
      hr = ChooseAudio(reader.Get(), index, &info);
      // One undecodable audio stream fails the whole call rather than being left out silently.
      if (FAILED(hr)) {
        *problem = L"audio stream " + std::to_wstring(sound.size() + 1) +
                   L": no decoder on this system turns it into PCM (" + Hex(hr) +
                   L"); --no-audio leaves the sound out";
        return hr;
      }
      sound.push_back(info);
    }
  }
  if (!haveVideo) {
    *problem = L"it has no video stream that Media Foundation reads";
    return MF_E_INVALIDMEDIATYPE;
  }

  MfSource* source = new (std::nothrow) MfSource(reader.Get(), overlay);
  if (source == nullptr) return E_OUTOFMEMORY;
  // This reference is the one the caller will own. Until then it lets the Release on failure
  // delete the filter, along with the pins already added.
  source->AddRef();
  hr = source->AddPin(video, L"Video", duration);
  for (size_t i = 0; i < sound.size() && SUCCEEDED(hr); ++i)
    hr = source->AddPin(sound[i], L"Audio " + std::to_wstring(i + 1), 0);
  if (FAILED(hr)) {
    source->Release();
    return hr;
  }
  *filter = static_cast<IBaseFilter*>(source);
  return S_OK;
}
