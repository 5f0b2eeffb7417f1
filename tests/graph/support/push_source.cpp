/*
 * A source filter that a test drives by hand: each sample, flush, segment or end of stream goes
 * downstream on the thread that calls the matching method. While connecting, the pin offers the
 * filter's list of types and settles buffers and allocator from the filter's settings, so these
 * must be set before the connection is made. Deliver then takes a buffer from the agreed
 * allocator, fills it and returns what the downstream pin answered. Seeks and quality messages
 * coming upstream change nothing in the stream; they are stored under m_mutex for the test to read
 * back.
 */
#include "push_source.h"

#include <cstring>

namespace {
const GUID kPushSourceClsid = {0x5b0d3a51, 0x8e21, 0x4c55, {0x9d, 0x1a, 0x3e, 0x61, 0x0f, 0x2c, 0x71, 0x01}};
const LONGLONG kDuration = 100000000;  // 10 s

// An allocator whose buffers cannot grow past a size, as with a source that owns
// fixed-size buffers: it grants what it can and says so in the properties it returns.
class CCappedAllocator : public IMemAllocator {
 public:
  // Takes over the caller's reference to inner without adding one; the destructor releases it.
  CCappedAllocator(IMemAllocator* inner, long maxBytes) : m_inner(inner), m_max(maxBytes) {}
  ~CCappedAllocator() { m_inner->Release(); }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMemAllocator) {
      *ppv = static_cast<IMemAllocator*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_refs); }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because the object may be gone by the time it is returned.
    const LONG refs = InterlockedDecrement(&m_refs);
    if (refs == 0) delete this;
    return refs;
  }
  STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override {
    if (!pRequest) return E_POINTER;
    // Works on a copy so the caller's request stays as it was. A request above the limit still
    // succeeds: with a limit of 1000, asking for 4000 sets 1000 and reports that in pActual, so
    // callers must compare what they got.
    ALLOCATOR_PROPERTIES granted = *pRequest;
    if (granted.cbBuffer > m_max) granted.cbBuffer = m_max;
    return m_inner->SetProperties(&granted, pActual);
  }
  STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override { return m_inner->GetProperties(pProps); }
  STDMETHODIMP Commit() override { return m_inner->Commit(); }
  STDMETHODIMP Decommit() override { return m_inner->Decommit(); }
  STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd,
                         DWORD dwFlags) override {
    return m_inner->GetBuffer(ppBuffer, pStart, pEnd, dwFlags);
  }
  STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override { return m_inner->ReleaseBuffer(pBuffer); }

 private:
  IMemAllocator* const m_inner;
  const long m_max;
  // The first reference belongs to whoever creates the object, here DecideAllocator.
  LONG m_refs = 1;
};
}  // namespace

CPushSourcePin::CPushSourcePin(CPushSource* pSource, CCritSec* pLock, HRESULT* phr)
    : CBaseOutputPin(nullptr, pSource, pLock, phr, L"Output"),
      CSourceSeekingAnswers(AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                                AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration,
                            false),
      m_pSource(pSource) {}

// The pin itself answers for seeking, so a seek passed upstream by the filters below ends here.
STDMETHODIMP CPushSourcePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IMediaSeeking))
    return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CPushSourcePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
  // The flag covers only the time inside Connect, when the receiving pin may call back and ask for
  // the type. With m_bLateType set, ConnectionMediaType then answers as if unconnected, and
  // normally again once Connect has returned.
  m_bConnecting = true;
  const HRESULT hr = CBaseOutputPin::Connect(pReceivePin, pmt);
  m_bConnecting = false;
  return hr;
}

STDMETHODIMP CPushSourcePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  if (m_bConnecting && m_pSource->m_bLateType) {
    if (pmt) std::memset(pmt, 0, sizeof(*pmt));
    return VFW_E_NOT_CONNECTED;
  }
  return CBaseOutputPin::ConnectionMediaType(pmt);
}

// A type must equal an entry of the list, so an empty list refuses everything. The refusal S_FALSE
// is a success code: callers have to compare with S_OK and not use SUCCEEDED.
HRESULT CPushSourcePin::CheckMediaType(const CMediaType* pmt) {
  for (const CMediaType& t : m_pSource->m_Types)
    if (t == *pmt) return S_OK;
  return S_FALSE;
}

HRESULT CPushSourcePin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  // Ends the enumeration: with two types, positions 0 and 1 give a type and 2 gives this code.
  if (iPosition >= static_cast<int>(m_pSource->m_Types.size())) return VFW_S_NO_MORE_ITEMS;
  return pMediaType->Set(m_pSource->m_Types[static_cast<size_t>(iPosition)]);
}

// Starts from the downstream pin's requirements and only ever raises them. If that pin wants 1
// buffer of 1000 bytes and the source 3 of 500, the request is 3 of 1000.
HRESULT CPushSourcePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  ALLOCATOR_PROPERTIES wanted = *pProp;
  // A buffer size of 0 means the sample size of the connected type.
  const long size = m_pSource->m_cbBuffer ? m_pSource->m_cbBuffer
                                          : static_cast<long>(m_mt.GetSampleSize());
  if (wanted.cBuffers < m_pSource->m_cBuffers) wanted.cBuffers = m_pSource->m_cBuffers;
  if (wanted.cbBuffer < size) wanted.cbBuffer = size;
  // The requirements are all zero when the downstream pin states none, and 0 is not a valid
  // alignment.
  if (wanted.cbAlign < 1) wanted.cbAlign = 1;
  ALLOCATOR_PROPERTIES actual = {};
  const HRESULT hr = pAlloc->SetProperties(&wanted, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may grant less and still report success, so the size is checked here. A capped
  // allocator must therefore allow at least this size; its limit shows when someone later asks for
  // more.
  return actual.cbBuffer >= wanted.cbBuffer ? S_OK : E_FAIL;
}

HRESULT CPushSourcePin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
  // As the base, but with our read-only flag and, if asked, always our own allocator.
  if (*ppAlloc) {
    (*ppAlloc)->Release();
    *ppAlloc = nullptr;
  }
  ALLOCATOR_PROPERTIES required = {};
  // The result is ignored: a pin without requirements leaves the zeros, which DecideBufferSize
  // fills in.
  pPin->GetAllocatorRequirements(&required);
  IMemAllocator* alloc = nullptr;
  // The forced failure takes the same path as a downstream pin that has no allocator to offer.
  HRESULT hr = m_pSource->m_bOwnAllocator ? E_FAIL : pPin->GetAllocator(&alloc);
  if (FAILED(hr)) {
    hr = InitAllocator(&alloc);
    // The limit applies only to an allocator made here, never to one from the downstream pin. The
    // wrapper takes over the reference held in alloc.
    if (SUCCEEDED(hr) && m_pSource->m_cbMaxBuffer > 0)
      alloc = new CCappedAllocator(alloc, m_pSource->m_cbMaxBuffer);
  }
  if (FAILED(hr)) return hr;
  hr = DecideBufferSize(alloc, &required);
  // The read-only flag tells the downstream pin that it must not change the delivered buffers in
  // place.
  if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(alloc, m_pSource->m_bReadOnly ? TRUE : FALSE);
  // On failure our reference is dropped and *ppAlloc stays null from the reset above; on success
  // the reference passes to the caller.
  if (FAILED(hr)) {
    alloc->Release();
    return hr;
  }
  *ppAlloc = alloc;
  return S_OK;
}

STDMETHODIMP CPushSourcePin::Notify(IBaseFilter* pSender, Quality q) {
  (void)pSender;
  // Messages can arrive on a downstream thread while the test reads the list, so both sides take
  // m_mutex.
  std::lock_guard<std::mutex> lock(m_pSource->m_mutex);
  m_pSource->m_Qualities.push_back(q);
  return S_OK;
}

STDMETHODIMP CPushSourcePin::GetDuration(LONGLONG* p) {
  if (!p) return E_POINTER;
  *p = kDuration;
  return S_OK;
}
STDMETHODIMP CPushSourcePin::GetStopPosition(LONGLONG* p) {
  if (!p) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_pSource->m_mutex);
  *p = m_pSource->m_Stop;
  return S_OK;
}
STDMETHODIMP CPushSourcePin::GetCurrentPosition(LONGLONG* p) {
  if (!p) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_pSource->m_mutex);
  *p = m_pSource->m_Position;
  return S_OK;
}
STDMETHODIMP CPushSourcePin::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                               LONGLONG Source, const GUID* pSourceFormat) {
  if (!pTarget) return E_POINTER;
  // A null format means the current one, which here is media time, so every accepted conversion is
  // a plain copy.
  if ((pTargetFormat && !IsEqualGUID(*pTargetFormat, TIME_FORMAT_MEDIA_TIME)) ||
      (pSourceFormat && !IsEqualGUID(*pSourceFormat, TIME_FORMAT_MEDIA_TIME)))
    return E_INVALIDARG;
  *pTarget = Source;
  return S_OK;
}
STDMETHODIMP CPushSourcePin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags,
                                          LONGLONG* pStop, DWORD dwStopFlags) {
  std::lock_guard<std::mutex> lock(m_pSource->m_mutex);
  // The mask removes modifier flags that can be combined with the positioning mode.
  const DWORD how = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
  if (pCurrent && how == AM_SEEKING_AbsolutePositioning) m_pSource->m_Position = *pCurrent;
  if (pCurrent && how == AM_SEEKING_RelativePositioning) m_pSource->m_Position += *pCurrent;
  // Records the resulting absolute position: a relative seek of 200 from 300 is stored as 500. No
  // flush or new segment follows by itself; the test sends those.
  if (pCurrent && how != AM_SEEKING_NoPositioning) m_pSource->m_Seeks.push_back(m_pSource->m_Position);
  if (pStop && (dwStopFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning)
    m_pSource->m_Stop = *pStop;
  return S_OK;
}
STDMETHODIMP CPushSourcePin::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  std::lock_guard<std::mutex> lock(m_pSource->m_mutex);
  if (pCurrent) *pCurrent = m_pSource->m_Position;
  if (pStop) *pStop = m_pSource->m_Stop;
  return S_OK;
}
STDMETHODIMP CPushSourcePin::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  if (pEarliest) *pEarliest = 0;
  if (pLatest) *pLatest = kDuration;
  return S_OK;
}

CPushSource::CPushSource(const std::vector<CMediaType>& types)
    : CBaseFilter(nullptr, nullptr, &m_csFilter, kPushSourceClsid),
      m_Pin(this, &m_csFilter, nullptr),
      m_Types(types) {}

CPushSource::~CPushSource() = default;

// Null for any other index, as there is just the one pin.
CBasePin* CPushSource::GetPin(int n) { return n == 0 ? &m_Pin : nullptr; }

void CPushSource::SetTypes(const std::vector<CMediaType>& types) {
  CAutoLock lock(&m_csFilter);
  m_Types = types;
  // The new version marks existing type enumerators as out of date, so a peer does not go on
  // reading the old list.
  m_Pin.IncrementTypeVersion();
}

// Read when the allocator is negotiated, so a change has no effect on a connection already made.
void CPushSource::SetBufferRequest(long count, long size) {
  m_cBuffers = count;
  m_cbBuffer = size;
}

HRESULT CPushSource::Deliver(const void* data, long length, REFERENCE_TIME tStart,
                             REFERENCE_TIME tStop, const AM_MEDIA_TYPE* newType, BYTE** pBuffer) {
  IMediaSample* sample = nullptr;
  // Can wait until a buffer is free if downstream still holds them all, and fails while the
  // allocator is not committed.
  HRESULT hr = m_Pin.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  BYTE* buffer = nullptr;
  sample->GetPointer(&buffer);
  // The copy must fit the buffer that was really granted; the sample goes back to the allocator
  // before the error is returned.
  if (length > sample->GetSize()) {
    sample->Release();
    return E_INVALIDARG;
  }
  if (length > 0) std::memcpy(buffer, data, static_cast<size_t>(length));
  sample->SetActualDataLength(length);
  sample->SetTime(&tStart, &tStop);
  sample->SetSyncPoint(TRUE);
  // Attaches the type only for a change of format; the cast is needed because SetMediaType takes a
  // non-const pointer.
  if (newType) sample->SetMediaType(const_cast<AM_MEDIA_TYPE*>(newType));
  // Given out for comparing addresses: after the release below the buffer can be reused for
  // another sample.
  if (pBuffer) *pBuffer = buffer;
  hr = m_Pin.Deliver(sample);
  sample->Release();
  return hr;
}

// These pass straight to the pin and enforce no order, so the test has to pair each begin of a
// flush with its end.
HRESULT CPushSource::DeliverEndOfStream() { return m_Pin.DeliverEndOfStream(); }
HRESULT CPushSource::DeliverBeginFlush() { return m_Pin.DeliverBeginFlush(); }
HRESULT CPushSource::DeliverEndFlush() { return m_Pin.DeliverEndFlush(); }
HRESULT CPushSource::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  return m_Pin.DeliverNewSegment(tStart, tStop, dRate);
}

std::vector<Quality> CPushSource::Qualities() {
  // The return value is copied while the lock is held, so the caller's list does not change as
  // more messages arrive.
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_Qualities;
}

std::vector<LONGLONG> CPushSource::SeekPositions() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_Seeks;
}

// Moves only with seeks; delivering samples does not advance it.
LONGLONG CPushSource::CurrentPosition() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_Position;
}
