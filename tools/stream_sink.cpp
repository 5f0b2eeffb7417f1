#include "stream_sink.h"

#include <control.h>
#include <evcode.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <new>

namespace {

const wchar_t PIN_NAME[] = L"In";
const wchar_t FILTER_NAME[] = L"KVSubPic stream sink";

// {5F0C9E4A-2B7D-4E39-9C61-8A4B1D3E7F20}: lets the free functions below find the object
// behind an IBaseFilter without trusting a cast of a foreign pointer.
const GUID IID_StreamSinkSelf = {
    0x5f0c9e4a, 0x2b7d, 0x4e39, {0x9c, 0x61, 0x8a, 0x4b, 0x1d, 0x3e, 0x7f, 0x20}};

void FreeFormat(AM_MEDIA_TYPE* type) {
  if (type->cbFormat != 0 && type->pbFormat != nullptr) CoTaskMemFree(type->pbFormat);
  type->cbFormat = 0;
  type->pbFormat = nullptr;
  if (type->pUnk != nullptr) {
    type->pUnk->Release();
    type->pUnk = nullptr;
  }
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
  *target = *source;
  target->pbFormat = nullptr;
  target->cbFormat = 0;
  if (source->cbFormat != 0 && source->pbFormat != nullptr) {
    target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
    if (target->pbFormat == nullptr) {
      target->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    CopyMemory(target->pbFormat, source->pbFormat, source->cbFormat);
    target->cbFormat = source->cbFormat;
  }
  if (target->pUnk != nullptr) target->pUnk->AddRef();
  return S_OK;
}

class StreamSink;

// The one pin enumerator; holds a reference on the filter.
class PinEnumerator : public IEnumPins {
 public:
  PinEnumerator(IPin* pin, IUnknown* owner, ULONG position)
      : m_refs(1), m_pin(pin), m_owner(owner), m_position(position) {
    m_owner->AddRef();
  }
  virtual ~PinEnumerator() { m_owner->Release(); }

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IEnumPins) {
      *out = static_cast<IEnumPins*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_refs); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG refs = InterlockedDecrement(&m_refs);
    if (refs == 0) delete this;
    return refs;
  }
  STDMETHODIMP Next(ULONG count, IPin** pins, ULONG* fetched) override {
    if (pins == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    ULONG given = 0;
    if (count > 0 && m_position == 0) {
      pins[0] = m_pin;
      m_pin->AddRef();
      m_position = 1;
      given = 1;
    }
    if (fetched != nullptr) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override {
    ULONG left = 1 - m_position;
    m_position = count >= left ? 1 : m_position + count;
    return count <= left ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    m_position = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumPins** clone) override {
    if (clone == nullptr) return E_POINTER;
    *clone = new (std::nothrow) PinEnumerator(m_pin, m_owner, m_position);
    return *clone != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  LONG m_refs;
  IPin* m_pin;
  IUnknown* m_owner;
  ULONG m_position;
};

// The pin proposes no types of its own: the mux proposes its stream type.
class EmptyTypeEnumerator : public IEnumMediaTypes {
 public:
  EmptyTypeEnumerator() : m_refs(1) {}
  virtual ~EmptyTypeEnumerator() = default;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IEnumMediaTypes) {
      *out = static_cast<IEnumMediaTypes*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_refs); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG refs = InterlockedDecrement(&m_refs);
    if (refs == 0) delete this;
    return refs;
  }
  STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override {
    if (types == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    if (fetched != nullptr) *fetched = 0;
    return count == 0 ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override { return count == 0 ? S_OK : S_FALSE; }
  STDMETHODIMP Reset() override { return S_OK; }
  STDMETHODIMP Clone(IEnumMediaTypes** clone) override {
    if (clone == nullptr) return E_POINTER;
    *clone = new (std::nothrow) EmptyTypeEnumerator();
    return *clone != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  LONG m_refs;
};

// Filter, input pin and stream in one object: the pin lives exactly as long as the
// filter, so its IUnknown counts on the filter's count.
class StreamSink : public IBaseFilter, public IAMFilterMiscFlags {
 public:
  explicit StreamSink(HANDLE file);
  virtual ~StreamSink();

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_refs); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG refs = InterlockedDecrement(&m_refs);
    if (refs == 0) delete this;
    return refs;
  }
  // IPersist
  STDMETHODIMP GetClassID(CLSID* id) override {
    if (id == nullptr) return E_POINTER;
    *id = GUID_NULL;
    return S_OK;
  }
  // IMediaFilter
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  STDMETHODIMP GetState(DWORD timeout, FILTER_STATE* state) override;
  STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;
  STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;
  // IBaseFilter
  STDMETHODIMP EnumPins(IEnumPins** pins) override;
  STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
  STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  STDMETHODIMP QueryVendorInfo(LPWSTR* info) override {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
  }
  // IAMFilterMiscFlags: the graph counts this filter among those whose end of stream
  // completes the run.
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  HRESULT CloseFile();
  LONG WriteFailures() const { return m_writeFailures; }
  LONGLONG BytesWritten() {
    EnterCriticalSection(&m_lock);
    LONGLONG bytes = m_bytesWritten;
    LeaveCriticalSection(&m_lock);
    return bytes;
  }

 private:
  class InputPin : public IPin, public IMemInputPin, public IStream {
   public:
    explicit InputPin(StreamSink* filter) : m_filter(filter) {}

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return m_filter->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_filter->Release(); }
    // IPin
    STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    STDMETHODIMP ReceiveConnection(IPin* peer, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** peer) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* direction) override {
      if (direction == nullptr) return E_POINTER;
      *direction = PINDIR_INPUT;
      return S_OK;
    }
    STDMETHODIMP QueryId(LPWSTR* id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* type) override {
      if (type == nullptr) return E_POINTER;
      return type->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** types) override {
      if (types == nullptr) return E_POINTER;
      *types = new (std::nothrow) EmptyTypeEnumerator();
      return *types != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override { return m_filter->OnEndOfStream(); }
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }
    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator** allocator) override {
      if (allocator == nullptr) return E_POINTER;
      *allocator = nullptr;
      return VFW_E_NO_ALLOCATOR;
    }
    STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL) override {
      return allocator != nullptr ? S_OK : E_POINTER;
    }
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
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

   private:
    StreamSink* m_filter;
  };

  HRESULT OnEndOfStream();
  void NotifyComplete();
  HRESULT WriteAt(LONGLONG offset, const BYTE* data, ULONG size);

  LONG m_refs;
  InputPin m_pin;
  CRITICAL_SECTION m_lock;  // guards everything below
  HANDLE m_file;
  FILTER_STATE m_state;
  IReferenceClock* m_clock;
  IFilterGraph* m_graph;  // not counted: the graph owns the filter
  wchar_t m_name[MAX_FILTER_NAME];
  IPin* m_peer;
  AM_MEDIA_TYPE m_type;
  bool m_endOfStream;
  bool m_completeSent;
  LONG m_writeFailures;
  LONGLONG m_bytesWritten;
};

StreamSink::StreamSink(HANDLE file)
    : m_refs(1),
      m_pin(this),
      m_file(file),
      m_state(State_Stopped),
      m_clock(nullptr),
      m_graph(nullptr),
      m_peer(nullptr),
      m_type(),
      m_endOfStream(false),
      m_completeSent(false),
      m_writeFailures(0),
      m_bytesWritten(0) {
  InitializeCriticalSection(&m_lock);
  m_name[0] = 0;
}

StreamSink::~StreamSink() {
  CloseFile();
  if (m_peer != nullptr) m_peer->Release();
  FreeFormat(&m_type);
  if (m_clock != nullptr) m_clock->Release();
  DeleteCriticalSection(&m_lock);
}

STDMETHODIMP StreamSink::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IPersist || iid == IID_IMediaFilter ||
      iid == IID_IBaseFilter) {
    *out = static_cast<IBaseFilter*>(this);
  } else if (iid == IID_IAMFilterMiscFlags) {
    *out = static_cast<IAMFilterMiscFlags*>(this);
  } else if (iid == IID_StreamSinkSelf) {
    *out = this;
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP StreamSink::Stop() {
  EnterCriticalSection(&m_lock);
  m_state = State_Stopped;
  m_endOfStream = false;
  m_completeSent = false;
  LeaveCriticalSection(&m_lock);
  return S_OK;
}

STDMETHODIMP StreamSink::Pause() {
  EnterCriticalSection(&m_lock);
  if (m_state == State_Stopped) {
    m_endOfStream = false;
    m_completeSent = false;
  }
  m_state = State_Paused;
  LeaveCriticalSection(&m_lock);
  return S_OK;
}

STDMETHODIMP StreamSink::Run(REFERENCE_TIME) {
  EnterCriticalSection(&m_lock);
  m_state = State_Running;
  bool complete = m_endOfStream && !m_completeSent;
  if (complete) m_completeSent = true;
  LeaveCriticalSection(&m_lock);
  // An end of stream that came while paused completes the run now.
  if (complete) NotifyComplete();
  return S_OK;
}

STDMETHODIMP StreamSink::GetState(DWORD, FILTER_STATE* state) {
  if (state == nullptr) return E_POINTER;
  EnterCriticalSection(&m_lock);
  *state = m_state;
  LeaveCriticalSection(&m_lock);
  return S_OK;
}

STDMETHODIMP StreamSink::SetSyncSource(IReferenceClock* clock) {
  EnterCriticalSection(&m_lock);
  if (clock != nullptr) clock->AddRef();
  if (m_clock != nullptr) m_clock->Release();
  m_clock = clock;
  LeaveCriticalSection(&m_lock);
  return S_OK;
}

STDMETHODIMP StreamSink::GetSyncSource(IReferenceClock** clock) {
  if (clock == nullptr) return E_POINTER;
  EnterCriticalSection(&m_lock);
  *clock = m_clock;
  if (m_clock != nullptr) m_clock->AddRef();
  LeaveCriticalSection(&m_lock);
  return S_OK;
}

STDMETHODIMP StreamSink::EnumPins(IEnumPins** pins) {
  if (pins == nullptr) return E_POINTER;
  *pins = new (std::nothrow)
      PinEnumerator(static_cast<IPin*>(&m_pin), static_cast<IBaseFilter*>(this), 0);
  return *pins != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP StreamSink::FindPin(LPCWSTR id, IPin** pin) {
  if (id == nullptr || pin == nullptr) return E_POINTER;
  if (lstrcmpW(id, PIN_NAME) != 0) {
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
  }
  *pin = static_cast<IPin*>(&m_pin);
  AddRef();
  return S_OK;
}

STDMETHODIMP StreamSink::QueryFilterInfo(FILTER_INFO* info) {
  if (info == nullptr) return E_POINTER;
  EnterCriticalSection(&m_lock);
  lstrcpynW(info->achName, m_name[0] != 0 ? m_name : FILTER_NAME, MAX_FILTER_NAME);
  info->pGraph = m_graph;
  if (m_graph != nullptr) m_graph->AddRef();
  LeaveCriticalSection(&m_lock);
  return S_OK;
}

STDMETHODIMP StreamSink::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  EnterCriticalSection(&m_lock);
  m_graph = graph;
  m_name[0] = 0;
  if (name != nullptr) lstrcpynW(m_name, name, MAX_FILTER_NAME);
  LeaveCriticalSection(&m_lock);
  return S_OK;
}

HRESULT StreamSink::OnEndOfStream() {
  EnterCriticalSection(&m_lock);
  m_endOfStream = true;
  bool complete = m_state == State_Running && !m_completeSent;
  if (complete) m_completeSent = true;
  LeaveCriticalSection(&m_lock);
  if (complete) NotifyComplete();
  return S_OK;
}

void StreamSink::NotifyComplete() {
  EnterCriticalSection(&m_lock);
  IFilterGraph* graph = m_graph;
  if (graph != nullptr) graph->AddRef();
  LeaveCriticalSection(&m_lock);
  if (graph == nullptr) return;
  IMediaEventSink* events = nullptr;
  if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&events)))) {
    events->Notify(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
    events->Release();
  }
  graph->Release();
}

HRESULT StreamSink::WriteAt(LONGLONG offset, const BYTE* data, ULONG size) {
  EnterCriticalSection(&m_lock);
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
  LeaveCriticalSection(&m_lock);
  return hr;
}

HRESULT StreamSink::CloseFile() {
  EnterCriticalSection(&m_lock);
  HRESULT hr = S_OK;
  if (m_file != INVALID_HANDLE_VALUE) {
    if (!CloseHandle(m_file)) hr = HRESULT_FROM_WIN32(GetLastError());
    m_file = INVALID_HANDLE_VALUE;
  }
  LeaveCriticalSection(&m_lock);
  return hr;
}

STDMETHODIMP StreamSink::InputPin::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IPin) {
    *out = static_cast<IPin*>(this);
  } else if (iid == IID_IMemInputPin) {
    *out = static_cast<IMemInputPin*>(this);
  } else if (iid == IID_IStream || iid == IID_ISequentialStream) {
    *out = static_cast<IStream*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP StreamSink::InputPin::ReceiveConnection(IPin* peer, const AM_MEDIA_TYPE* type) {
  if (peer == nullptr || type == nullptr) return E_POINTER;
  StreamSink* f = m_filter;
  EnterCriticalSection(&f->m_lock);
  HRESULT hr = S_OK;
  if (f->m_peer != nullptr) {
    hr = VFW_E_ALREADY_CONNECTED;
  } else if (f->m_state != State_Stopped) {
    hr = VFW_E_NOT_STOPPED;
  } else if (type->majortype != MEDIATYPE_Stream) {
    hr = VFW_E_TYPE_NOT_ACCEPTED;
  } else {
    hr = CopyMediaType(&f->m_type, type);
    if (SUCCEEDED(hr)) {
      f->m_peer = peer;
      peer->AddRef();
    }
  }
  LeaveCriticalSection(&f->m_lock);
  return hr;
}

STDMETHODIMP StreamSink::InputPin::Disconnect() {
  StreamSink* f = m_filter;
  EnterCriticalSection(&f->m_lock);
  HRESULT hr = S_FALSE;
  if (f->m_state != State_Stopped) {
    hr = VFW_E_NOT_STOPPED;
  } else if (f->m_peer != nullptr) {
    f->m_peer->Release();
    f->m_peer = nullptr;
    FreeFormat(&f->m_type);
    hr = S_OK;
  }
  LeaveCriticalSection(&f->m_lock);
  return hr;
}

STDMETHODIMP StreamSink::InputPin::ConnectedTo(IPin** peer) {
  if (peer == nullptr) return E_POINTER;
  StreamSink* f = m_filter;
  EnterCriticalSection(&f->m_lock);
  *peer = f->m_peer;
  if (f->m_peer != nullptr) f->m_peer->AddRef();
  LeaveCriticalSection(&f->m_lock);
  return *peer != nullptr ? S_OK : VFW_E_NOT_CONNECTED;
}

STDMETHODIMP StreamSink::InputPin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  StreamSink* f = m_filter;
  EnterCriticalSection(&f->m_lock);
  HRESULT hr;
  if (f->m_peer == nullptr) {
    ZeroMemory(type, sizeof(*type));
    hr = VFW_E_NOT_CONNECTED;
  } else {
    hr = CopyMediaType(type, &f->m_type);
  }
  LeaveCriticalSection(&f->m_lock);
  return hr;
}

STDMETHODIMP StreamSink::InputPin::QueryPinInfo(PIN_INFO* info) {
  if (info == nullptr) return E_POINTER;
  info->pFilter = static_cast<IBaseFilter*>(m_filter);
  m_filter->AddRef();
  info->dir = PINDIR_INPUT;
  lstrcpynW(info->achName, PIN_NAME, MAX_PIN_NAME);
  return S_OK;
}

STDMETHODIMP StreamSink::InputPin::QueryId(LPWSTR* id) {
  if (id == nullptr) return E_POINTER;
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof(PIN_NAME)));
  if (*id == nullptr) return E_OUTOFMEMORY;
  CopyMemory(*id, PIN_NAME, sizeof(PIN_NAME));
  return S_OK;
}

STDMETHODIMP StreamSink::InputPin::Receive(IMediaSample* sample) {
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
  return m_filter->WriteAt(start, data, static_cast<ULONG>(length));
}

STDMETHODIMP StreamSink::InputPin::ReceiveMultiple(IMediaSample** samples, long count,
                                                   long* processed) {
  if (samples == nullptr || processed == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  *processed = 0;
  for (long i = 0; i < count && hr == S_OK; ++i) {
    hr = Receive(samples[i]);
    if (hr == S_OK) ++*processed;
  }
  return hr;
}

STDMETHODIMP StreamSink::InputPin::Read(void* data, ULONG size, ULONG* read) {
  if (data == nullptr) return STG_E_INVALIDPOINTER;
  StreamSink* f = m_filter;
  EnterCriticalSection(&f->m_lock);
  DWORD done = 0;
  HRESULT hr = S_OK;
  if (f->m_file == INVALID_HANDLE_VALUE) {
    hr = E_UNEXPECTED;
  } else if (!ReadFile(f->m_file, data, size, &done, nullptr)) {
    hr = HRESULT_FROM_WIN32(GetLastError());
  } else if (done < size) {
    hr = S_FALSE;
  }
  LeaveCriticalSection(&f->m_lock);
  if (read != nullptr) *read = done;
  return hr;
}

STDMETHODIMP StreamSink::InputPin::Write(const void* data, ULONG size, ULONG* written) {
  if (data == nullptr) return STG_E_INVALIDPOINTER;
  StreamSink* f = m_filter;
  EnterCriticalSection(&f->m_lock);
  DWORD done = 0;
  HRESULT hr = S_OK;
  if (f->m_file == INVALID_HANDLE_VALUE) {
    hr = E_UNEXPECTED;
  } else if (!WriteFile(f->m_file, data, size, &done, nullptr) || done != size) {
    hr = STG_E_CANTSAVE;
  }
  if (FAILED(hr))
    ++f->m_writeFailures;
  else
    f->m_bytesWritten += done;
  LeaveCriticalSection(&f->m_lock);
  if (written != nullptr) *written = done;
  return hr;
}

STDMETHODIMP StreamSink::InputPin::Seek(LARGE_INTEGER move, DWORD origin,
                                        ULARGE_INTEGER* position) {
  DWORD method;
  switch (origin) {
    case STREAM_SEEK_SET: method = FILE_BEGIN; break;
    case STREAM_SEEK_CUR: method = FILE_CURRENT; break;
    case STREAM_SEEK_END: method = FILE_END; break;
    default: return STG_E_INVALIDFUNCTION;
  }
  StreamSink* f = m_filter;
  EnterCriticalSection(&f->m_lock);
  LARGE_INTEGER now;
  now.QuadPart = 0;
  HRESULT hr = S_OK;
  if (f->m_file == INVALID_HANDLE_VALUE) {
    hr = E_UNEXPECTED;
  } else if (!SetFilePointerEx(f->m_file, move, &now, method)) {
    hr = STG_E_SEEKERROR;
  }
  LeaveCriticalSection(&f->m_lock);
  if (position != nullptr) position->QuadPart = static_cast<ULONGLONG>(now.QuadPart);
  return hr;
}

STDMETHODIMP StreamSink::InputPin::SetSize(ULARGE_INTEGER size) {
  StreamSink* f = m_filter;
  EnterCriticalSection(&f->m_lock);
  HRESULT hr = S_OK;
  LARGE_INTEGER zero, here, end;
  zero.QuadPart = 0;
  end.QuadPart = static_cast<LONGLONG>(size.QuadPart);
  if (f->m_file == INVALID_HANDLE_VALUE) {
    hr = E_UNEXPECTED;
  } else if (!SetFilePointerEx(f->m_file, zero, &here, FILE_CURRENT) ||
             !SetFilePointerEx(f->m_file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(f->m_file) ||
             !SetFilePointerEx(f->m_file, here, nullptr, FILE_BEGIN)) {
    hr = STG_E_MEDIUMFULL;
  }
  LeaveCriticalSection(&f->m_lock);
  return hr;
}

STDMETHODIMP StreamSink::InputPin::Stat(STATSTG* stat, DWORD) {
  if (stat == nullptr) return STG_E_INVALIDPOINTER;
  ZeroMemory(stat, sizeof(*stat));
  stat->type = STGTY_STREAM;
  StreamSink* f = m_filter;
  EnterCriticalSection(&f->m_lock);
  LARGE_INTEGER size;
  HRESULT hr = S_OK;
  if (f->m_file == INVALID_HANDLE_VALUE || !GetFileSizeEx(f->m_file, &size)) {
    hr = STG_E_ACCESSDENIED;
  } else {
    stat->cbSize.QuadPart = static_cast<ULONGLONG>(size.QuadPart);
  }
  LeaveCriticalSection(&f->m_lock);
  return hr;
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
  StreamSink* sink = new (std::nothrow) StreamSink(file);
  if (sink == nullptr) {
    CloseHandle(file);
    return E_OUTOFMEMORY;
  }
  *filter = static_cast<IBaseFilter*>(sink);
  return S_OK;
}

HRESULT CloseStreamSinkFile(IBaseFilter* filter) {
  StreamSink* sink = SinkBehind(filter);
  return sink != nullptr ? sink->CloseFile() : E_INVALIDARG;
}

LONGLONG StreamSinkBytesWritten(IBaseFilter* filter) {
  StreamSink* sink = SinkBehind(filter);
  return sink != nullptr ? sink->BytesWritten() : 0;
}

LONG StreamSinkWriteFailures(IBaseFilter* filter) {
  StreamSink* sink = SinkBehind(filter);
  return sink != nullptr ? sink->WriteFailures() : 0;
}
