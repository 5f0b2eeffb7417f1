#include "stream_sink.h"

#include <new>

#include "platform/baseclasses/streams.h"

namespace {

const wchar_t PIN_NAME[] = L"In";

// {5F0C9E4A-2B7D-4E39-9C61-8A4B1D3E7F20}: lets the free functions below find the object
// behind an IBaseFilter without trusting a cast of a foreign pointer.
const GUID IID_StreamSinkSelf = {
    0x5f0c9e4a, 0x2b7d, 0x4e39, {0x9c, 0x61, 0x8a, 0x4b, 0x1d, 0x3e, 0x7f, 0x20}};

class StreamSink;

// The input pin owns the file: the mux reaches it through IStream on this pin, and a peer
// that delivers samples instead reaches it through Receive.
class SinkPin : public CBaseInputPin, public IStream {
 public:
  SinkPin(StreamSink* sink, CCritSec* lock, HANDLE file, HRESULT* hr);
  ~SinkPin() override { CloseFile(); }

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT CheckMediaType(const CMediaType* type) override {
    return *type->Type() == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  STDMETHODIMP EndOfStream() override;

  // The sink has no buffers of its own, and it keeps no hold on the mux's allocator: it
  // never takes samples from it, and a hold would decommit the mux's buffers when the
  // sink, being downstream, stops first.
  STDMETHODIMP GetAllocator(IMemAllocator** allocator) override {
    if (allocator == nullptr) return E_POINTER;
    *allocator = nullptr;
    return VFW_E_NO_ALLOCATOR;
  }
  STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL) override {
    return allocator != nullptr ? S_OK : E_POINTER;
  }
  // No state check: a writer may still deliver its headers while it stops, after the
  // graph has stopped this sink.
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP ReceiveCanBlock() override { return S_FALSE; }

  // ISequentialStream, IStream
  STDMETHODIMP Read(void* data, ULONG size, ULONG* read) override;
  STDMETHODIMP Write(const void* data, ULONG size, ULONG* written) override;
  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
  STDMETHODIMP SetSize(ULARGE_INTEGER size) override;
  STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP Commit(DWORD) override { return S_OK; }
  STDMETHODIMP Revert() override { return E_NOTIMPL; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override;
  STDMETHODIMP Clone(IStream** clone) override {
    if (clone != nullptr) *clone = nullptr;
    return E_NOTIMPL;
  }

  HRESULT CloseFile();
  LONG WriteFailures();
  LONGLONG BytesWritten();

 private:
  HRESULT WriteAt(LONGLONG offset, const BYTE* data, ULONG size);

  StreamSink* const m_sink;
  // Guards the file and the counts, apart from the filter lock: the mux writes from its
  // own threads while the graph changes states.
  CCritSec m_csFile;
  HANDLE m_file;
  LONG m_writeFailures;
  LONGLONG m_bytesWritten;
};

class StreamSink : public CBaseFilter, public IAMFilterMiscFlags {
 public:
  StreamSink(HANDLE file, HRESULT* hr)
      : CBaseFilter(nullptr, nullptr, &m_csFilter, GUID_NULL),
        m_pin(this, &m_csFilter, file, hr),
        m_endOfStream(false),
        m_completeSent(false) {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** out) override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;

  // IAMFilterMiscFlags: the graph counts this filter among those whose end of stream
  // completes the run.
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  HRESULT OnEndOfStream();
  SinkPin* Pin() { return &m_pin; }

 private:
  CCritSec m_csFilter;  // the filter lock; also guards the two flags below
  SinkPin m_pin;
  bool m_endOfStream;
  bool m_completeSent;
};

SinkPin::SinkPin(StreamSink* sink, CCritSec* lock, HANDLE file, HRESULT* hr)
    : CBaseInputPin(nullptr, sink, lock, hr, PIN_NAME),
      m_sink(sink),
      m_file(file),
      m_writeFailures(0),
      m_bytesWritten(0) {}

STDMETHODIMP SinkPin::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IStream || iid == IID_ISequentialStream)
    return GetInterface(static_cast<IStream*>(this), out);
  return CBaseInputPin::NonDelegatingQueryInterface(iid, out);
}

STDMETHODIMP SinkPin::EndOfStream() { return m_sink->OnEndOfStream(); }

STDMETHODIMP SinkPin::Receive(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  BYTE* data = nullptr;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  // The platform's writer takes a sample's start time as its byte offset in the file.
  if (FAILED(sample->GetTime(&start, &stop))) return VFW_E_SAMPLE_TIME_NOT_SET;
  long length = sample->GetActualDataLength();
  if (length < 0 || start < 0) return E_INVALIDARG;
  return WriteAt(start, data, static_cast<ULONG>(length));
}

HRESULT SinkPin::WriteAt(LONGLONG offset, const BYTE* data, ULONG size) {
  CAutoLock lock(&m_csFile);
  HRESULT hr = S_OK;
  LARGE_INTEGER position;
  position.QuadPart = offset;
  DWORD written = 0;
  if (m_file == INVALID_HANDLE_VALUE) {
    hr = E_UNEXPECTED;
  } else if (!SetFilePointerEx(m_file, position, nullptr, FILE_BEGIN) ||
             !WriteFile(m_file, data, size, &written, nullptr) || written != size) {
    hr = HRESULT_FROM_WIN32(GetLastError());
    if (SUCCEEDED(hr)) hr = E_FAIL;
  }
  if (FAILED(hr))
    ++m_writeFailures;
  else
    m_bytesWritten += size;
  return hr;
}

STDMETHODIMP SinkPin::Read(void* data, ULONG size, ULONG* read) {
  if (data == nullptr) return STG_E_INVALIDPOINTER;
  DWORD done = 0;
  HRESULT hr = S_OK;
  {
    CAutoLock lock(&m_csFile);
    if (m_file == INVALID_HANDLE_VALUE) {
      hr = E_UNEXPECTED;
    } else if (!ReadFile(m_file, data, size, &done, nullptr)) {
      hr = HRESULT_FROM_WIN32(GetLastError());
    } else if (done < size) {
      hr = S_FALSE;
    }
  }
  if (read != nullptr) *read = done;
  return hr;
}

STDMETHODIMP SinkPin::Write(const void* data, ULONG size, ULONG* written) {
  if (data == nullptr) return STG_E_INVALIDPOINTER;
  DWORD done = 0;
  HRESULT hr = S_OK;
  {
    CAutoLock lock(&m_csFile);
    if (m_file == INVALID_HANDLE_VALUE) {
      hr = E_UNEXPECTED;
    } else if (!WriteFile(m_file, data, size, &done, nullptr) || done != size) {
      hr = STG_E_CANTSAVE;
    }
    if (FAILED(hr))
      ++m_writeFailures;
    else
      m_bytesWritten += done;
  }
  if (written != nullptr) *written = done;
  return hr;
}

STDMETHODIMP SinkPin::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
  DWORD method;
  switch (origin) {
    case STREAM_SEEK_SET: method = FILE_BEGIN; break;
    case STREAM_SEEK_CUR: method = FILE_CURRENT; break;
    case STREAM_SEEK_END: method = FILE_END; break;
    default: return STG_E_INVALIDFUNCTION;
  }
  LARGE_INTEGER now;
  now.QuadPart = 0;
  HRESULT hr = S_OK;
  {
    CAutoLock lock(&m_csFile);
    if (m_file == INVALID_HANDLE_VALUE) {
      hr = E_UNEXPECTED;
    } else if (!SetFilePointerEx(m_file, move, &now, method)) {
      hr = STG_E_SEEKERROR;
    }
  }
  if (position != nullptr) position->QuadPart = static_cast<ULONGLONG>(now.QuadPart);
  return hr;
}

STDMETHODIMP SinkPin::SetSize(ULARGE_INTEGER size) {
  CAutoLock lock(&m_csFile);
  LARGE_INTEGER zero, here, end;
  zero.QuadPart = 0;
  end.QuadPart = static_cast<LONGLONG>(size.QuadPart);
  if (m_file == INVALID_HANDLE_VALUE) return E_UNEXPECTED;
  // The current position survives, as a stream's size change leaves it.
  if (!SetFilePointerEx(m_file, zero, &here, FILE_CURRENT) ||
      !SetFilePointerEx(m_file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(m_file) ||
      !SetFilePointerEx(m_file, here, nullptr, FILE_BEGIN))
    return STG_E_MEDIUMFULL;
  return S_OK;
}

STDMETHODIMP SinkPin::Stat(STATSTG* stat, DWORD) {
  if (stat == nullptr) return STG_E_INVALIDPOINTER;
  ZeroMemory(stat, sizeof(*stat));
  stat->type = STGTY_STREAM;
  CAutoLock lock(&m_csFile);
  LARGE_INTEGER size;
  if (m_file == INVALID_HANDLE_VALUE || !GetFileSizeEx(m_file, &size)) return STG_E_ACCESSDENIED;
  stat->cbSize.QuadPart = static_cast<ULONGLONG>(size.QuadPart);
  return S_OK;
}

HRESULT SinkPin::CloseFile() {
  CAutoLock lock(&m_csFile);
  HRESULT hr = S_OK;
  if (m_file != INVALID_HANDLE_VALUE) {
    if (!CloseHandle(m_file)) hr = HRESULT_FROM_WIN32(GetLastError());
    m_file = INVALID_HANDLE_VALUE;
  }
  return hr;
}

LONG SinkPin::WriteFailures() {
  CAutoLock lock(&m_csFile);
  return m_writeFailures;
}

LONGLONG SinkPin::BytesWritten() {
  CAutoLock lock(&m_csFile);
  return m_bytesWritten;
}

STDMETHODIMP StreamSink::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IAMFilterMiscFlags)
    return GetInterface(static_cast<IAMFilterMiscFlags*>(this), out);
  if (iid == IID_StreamSinkSelf) {
    *out = this;
    AddRef();
    return S_OK;
  }
  return CBaseFilter::NonDelegatingQueryInterface(iid, out);
}

STDMETHODIMP StreamSink::Stop() {
  CAutoLock lock(&m_csFilter);
  m_endOfStream = false;
  m_completeSent = false;
  return CBaseFilter::Stop();
}

STDMETHODIMP StreamSink::Pause() {
  CAutoLock lock(&m_csFilter);
  if (m_State == State_Stopped) {
    m_endOfStream = false;
    m_completeSent = false;
  }
  return CBaseFilter::Pause();
}

STDMETHODIMP StreamSink::Run(REFERENCE_TIME start) {
  bool complete = false;
  {
    CAutoLock lock(&m_csFilter);
    HRESULT hr = CBaseFilter::Run(start);
    if (FAILED(hr)) return hr;
    complete = m_endOfStream && !m_completeSent;
    if (complete) m_completeSent = true;
  }
  // An end of stream that came while paused completes the run now.
  if (complete) NotifyEvent(EC_COMPLETE, S_OK, 0);
  return S_OK;
}

HRESULT StreamSink::OnEndOfStream() {
  bool complete = false;
  {
    CAutoLock lock(&m_csFilter);
    m_endOfStream = true;
    complete = m_State == State_Running && !m_completeSent;
    if (complete) m_completeSent = true;
  }
  // Outside the lock: the graph may call back into the filter while it takes the event.
  if (complete) NotifyEvent(EC_COMPLETE, S_OK, 0);
  return S_OK;
}

StreamSink* SinkBehind(IBaseFilter* filter) {
  if (filter == nullptr) return nullptr;
  StreamSink* sink = nullptr;
  if (FAILED(filter->QueryInterface(IID_StreamSinkSelf, reinterpret_cast<void**>(&sink))))
    return nullptr;
  sink->Release();  // the caller's reference keeps it alive
  return sink;
}

}  // namespace

HRESULT CreateStreamSink(const wchar_t* path, IBaseFilter** filter) {
  if (path == nullptr || filter == nullptr) return E_POINTER;
  *filter = nullptr;
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
  HRESULT hr = S_OK;
  // From here the pin owns the file and closes it with the filter.
  StreamSink* sink = new (std::nothrow) StreamSink(file, &hr);
  if (sink == nullptr) {
    CloseHandle(file);
    return E_OUTOFMEMORY;
  }
  sink->AddRef();
  if (FAILED(hr)) {
    sink->Release();
    return hr;
  }
  *filter = static_cast<IBaseFilter*>(sink);
  return S_OK;
}

HRESULT CloseStreamSinkFile(IBaseFilter* filter) {
  StreamSink* sink = SinkBehind(filter);
  return sink != nullptr ? sink->Pin()->CloseFile() : E_INVALIDARG;
}

LONGLONG StreamSinkBytesWritten(IBaseFilter* filter) {
  StreamSink* sink = SinkBehind(filter);
  return sink != nullptr ? sink->Pin()->BytesWritten() : 0;
}

LONG StreamSinkWriteFailures(IBaseFilter* filter) {
  StreamSink* sink = SinkBehind(filter);
  return sink != nullptr ? sink->Pin()->WriteFailures() : 0;
}
