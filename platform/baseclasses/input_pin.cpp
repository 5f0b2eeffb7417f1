/*
 * Receives samples for a filter's input side and looks after the allocator shared with the
 * upstream pin. Receive first asks CheckStreaming whether data may flow, then records the sample's
 * properties in m_SampleProps and checks any type change the sample carries. The flushing and
 * run-time error flags steer CheckStreaming: BeginFlush and a refused type set them, EndFlush and
 * Inactive clear them. GetAllocator and NotifyAllocator settle which allocator is held, and
 * BreakConnect gives it up.
 */
#include "platform/baseclasses/input_pin.h"

#include <cstring>

#include "platform/baseclasses/base_filter.h"

CBaseInputPin::CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock,
                             HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT),
      m_pAllocator(nullptr),
      m_bReadOnly(FALSE),
      m_bFlushing(FALSE),
      m_SampleProps() {}

CBaseInputPin::~CBaseInputPin() {
  if (m_pAllocator) m_pAllocator->Release();
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IMemInputPin))
    return GetInterface(static_cast<IMemInputPin*>(this), ppv);
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
  if (!ppAllocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  // The default allocator is created on the first request only; later calls hand out the one
  // already held, which may have come from NotifyAllocator.
  if (!m_pAllocator) {
    const HRESULT hr =
        CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                         reinterpret_cast<void**>(&m_pAllocator));
    if (FAILED(hr)) {
      m_pAllocator = nullptr;
      *ppAllocator = nullptr;
      return hr;
    }
  }
  *ppAllocator = m_pAllocator;
  // The reference from creation or NotifyAllocator stays with the pin; this one belongs to the
  // caller.
  m_pAllocator->AddRef();
  return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
  if (!pAllocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  // The new reference is taken before the old one is dropped, so being notified of the allocator
  // already held cannot free it in between.
  pAllocator->AddRef();
  if (m_pAllocator) m_pAllocator->Release();
  m_pAllocator = pAllocator;
  m_bReadOnly = static_cast<BYTE>(bReadOnly ? TRUE : FALSE);
  return S_OK;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
  (void)pProps;
  return E_NOTIMPL;
}

// Only S_OK lets a sample in. Flushing gives S_FALSE, which is a success code, so callers must
// compare with S_OK and not use SUCCEEDED.
HRESULT CBaseInputPin::CheckStreaming() {
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (m_bFlushing) return S_FALSE;
  if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

STDMETHODIMP CBaseInputPin::Receive(IMediaSample* pSample) {
  if (!pSample) return E_POINTER;
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;

  // The properties from IMediaSample2 in one call where the sample has it, else piece by
  // piece through IMediaSample.
  IMediaSample2* sample2 = nullptr;
  if (SUCCEEDED(pSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)))) {
    hr = sample2->GetProperties(sizeof(m_SampleProps), reinterpret_cast<BYTE*>(&m_SampleProps));
    sample2->Release();
    if (FAILED(hr)) return hr;
  } else {
    std::memset(&m_SampleProps, 0, sizeof(m_SampleProps));
    m_SampleProps.cbData = sizeof(m_SampleProps);
    m_SampleProps.dwStreamId = AM_STREAM_MEDIA;
    hr = pSample->GetTime(&m_SampleProps.tStart, &m_SampleProps.tStop);
    if (SUCCEEDED(hr)) {
      m_SampleProps.dwSampleFlags |= AM_SAMPLE_TIMEVALID;
      // GetTime also succeeds when the sample has a start time but no stop time; it then returns a
      // code other than S_OK, and only the start is marked valid.
      if (hr == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_STOPVALID;
    }
    if (pSample->IsSyncPoint() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
    if (pSample->IsPreroll() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_PREROLL;
    if (pSample->IsDiscontinuity() == S_OK)
      m_SampleProps.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
    AM_MEDIA_TYPE* changed = nullptr;
    if (pSample->GetMediaType(&changed) == S_OK && changed) {
      m_SampleProps.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
      // Only the flag is kept: the type itself is read again by whoever needs it.
      DeleteMediaType(changed);
    }
    pSample->GetPointer(&m_SampleProps.pbBuffer);
    m_SampleProps.lActual = pSample->GetActualDataLength();
    m_SampleProps.cbBuffer = pSample->GetSize();
  }
  // GetProperties may have filled in a pointer to a type that the sample owns. m_SampleProps
  // outlasts the sample, so the pointer is cleared and the type is fetched anew below.
  m_SampleProps.pMediaType = nullptr;

  if (m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
    AM_MEDIA_TYPE* changed = nullptr;
    if (pSample->GetMediaType(&changed) == S_OK && changed) {
      CMediaType proposed;
      hr = proposed.Set(*changed);
      DeleteMediaType(changed);
      // An accepted type is only checked here: the pin's current type stays as it is.
      if (SUCCEEDED(hr) && CheckMediaType(&proposed) != S_OK) {
        // A stream that switches to a type we cannot take ends here; the end of stream
        // goes out before the error state would stop it.
        EndOfStream();
        // From now on CheckStreaming turns samples away with VFW_E_RUNTIME_ERROR, until EndFlush
        // or Inactive clears the flag.
        m_bRunTimeError = TRUE;
        m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
        return VFW_E_INVALIDMEDIATYPE;
      }
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, long nSamples,
                                            long* nSamplesProcessed) {
  if (!pSamples || !nSamplesProcessed) return E_POINTER;
  HRESULT hr = S_OK;
  *nSamplesProcessed = 0;
  // The processed count doubles as the index of the next sample. If the third of 5 is refused, the
  // count is 2 and the result is that refusal; a count of zero or less returns S_OK at once.
  while (nSamples-- > 0) {
    hr = Receive(pSamples[*nSamplesProcessed]);
    if (hr != S_OK) break;
    ++*nSamplesProcessed;
  }
  return hr;
}

// Answers S_FALSE only if the filter has an output pin and no connected peer may block. With two
// outputs, one unconnected and one whose peer answers S_FALSE, outputs is 2 and blocking 0, so the
// answer is S_FALSE. Without outputs it is S_OK.
STDMETHODIMP CBaseInputPin::ReceiveCanBlock() {
  int outputs = 0;
  int blocking = 0;
  const int count = m_pFilter->GetPinCount();
  for (int i = 0; i < count; ++i) {
    CBasePin* pin = m_pFilter->GetPin(i);
    if (!pin || pin->Direction() != PINDIR_OUTPUT) continue;
    ++outputs;
    IPin* peer = pin->GetConnected();
    if (!peer) continue;
    IMemInputPin* mem = nullptr;
    if (SUCCEEDED(peer->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&mem)))) {
      // An error counts as blocking too, as only S_FALSE promises that the peer will not block.
      if (mem->ReceiveCanBlock() != S_FALSE) ++blocking;
      mem->Release();
    } else {
      // A peer without IMemInputPin cannot be asked, so it is taken to block.
      ++blocking;
    }
  }
  return (outputs == 0 || blocking > 0) ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseInputPin::BeginFlush() {
  CAutoLock lock(m_pLock);
  // Receive now returns S_FALSE for new samples. The flush is not passed downstream from here.
  m_bFlushing = TRUE;
  return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush() {
  CAutoLock lock(m_pLock);
  m_bFlushing = FALSE;
  m_bRunTimeError = FALSE;
  return S_OK;
}

STDMETHODIMP CBaseInputPin::Notify(IBaseFilter* pSender, Quality q) {
  (void)pSender;
  (void)q;
  // Quality travels upstream from an output pin; an input pin has nothing to do with it.
  return E_NOTIMPL;
}

HRESULT CBaseInputPin::PassNotify(Quality& q) {
  // A sink set through SetSink takes precedence; otherwise the message goes to the connected
  // output pin, if that pin has IQualityControl.
  if (m_pQSink) return m_pQSink->Notify(static_cast<IBaseFilter*>(m_pFilter), q);
  IPin* peer = GetConnected();
  if (!peer) return VFW_E_NOT_FOUND;
  IQualityControl* upstream = nullptr;
  if (FAILED(peer->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&upstream))))
    return VFW_E_NOT_FOUND;
  const HRESULT hr = upstream->Notify(static_cast<IBaseFilter*>(m_pFilter), q);
  upstream->Release();
  return hr;
}

// After this the pin holds no allocator, so the next GetAllocator creates a fresh one unless
// NotifyAllocator supplies one first.
HRESULT CBaseInputPin::BreakConnect() {
  if (m_pAllocator) {
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  m_bReadOnly = FALSE;
  return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
  m_bRunTimeError = FALSE;
  // A stop in the middle of a flush would otherwise leave the flag set and make the next run
  // refuse its samples.
  m_bFlushing = FALSE;
  // Decommitting wakes an upstream thread that waits for a buffer.
  return m_pAllocator ? m_pAllocator->Decommit() : S_OK;
}
