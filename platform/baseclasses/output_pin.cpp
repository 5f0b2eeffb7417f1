/*
 * Connects an output pin to a downstream IMemInputPin, agrees on an allocator with it and then
 * sends samples and stream events across. CheckConnect obtains the peer's interface, which
 * CompleteConnect needs to run DecideAllocator; BreakConnect gives both references back. While
 * connected, Active commits the allocator, GetDeliveryBuffer takes samples from it, Deliver hands
 * them to the peer's Receive, and Inactive decommits it. Samples travel through m_pInputPin,
 * whereas end of stream, flushes and new segments go to the connected IPin.
 */
#include "platform/baseclasses/output_pin.h"

#include "platform/baseclasses/base_filter.h"

CBaseOutputPin::CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock,
                               HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT),
      m_pAllocator(nullptr),
      m_pInputPin(nullptr) {}

CBaseOutputPin::~CBaseOutputPin() {
  if (m_pAllocator) m_pAllocator->Release();
  if (m_pInputPin) m_pInputPin->Release();
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
  HRESULT hr = CBasePin::CheckConnect(pPin);
  if (FAILED(hr)) return hr;
  IMemInputPin* mem = nullptr;
  hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&mem));
  if (FAILED(hr) || !mem) return VFW_E_NO_TRANSPORT;
  // A reference may remain from an earlier attempt that passed this check but was not completed,
  // so it is released before being replaced.
  if (m_pInputPin) m_pInputPin->Release();
  m_pInputPin = mem;
  return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin* pReceivePin) {
  (void)pReceivePin;
  if (!m_pInputPin) return VFW_E_NO_TRANSPORT;
  return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::BreakConnect() {
  if (m_pAllocator) {
    // Decommit comes before Release because the peer may hold its own reference, which would keep
    // the allocator alive and committed.
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  if (m_pInputPin) {
    m_pInputPin->Release();
    m_pInputPin = nullptr;
  }
  return S_OK;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) {
  return CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                          IID_IMemAllocator, reinterpret_cast<void**>(ppAlloc));
}

// Tries the peer's allocator, then one from InitAllocator; each must pass DecideBufferSize and be
// accepted by NotifyAllocator. On success the reference moves to *ppAlloc, and on failure *ppAlloc
// stays null.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
  if (*ppAlloc) {
    (*ppAlloc)->Release();
    *ppAlloc = nullptr;
  }
  ALLOCATOR_PROPERTIES required = {};
  pPin->GetAllocatorRequirements(&required);  // optional for the peer
  // An alignment of 0 means the peer stated none; 1 puts no constraint on addresses.
  if (required.cbAlign == 0) required.cbAlign = 1;

  // The peer's allocator first, then one of our own.
  IMemAllocator* alloc = nullptr;
  HRESULT hr = pPin->GetAllocator(&alloc);
  if (SUCCEEDED(hr) && alloc) {
    // DecideBufferSize gets a copy, since it may change the properties and the second attempt must
    // start from the peer's original requirements.
    ALLOCATOR_PROPERTIES props = required;
    hr = DecideBufferSize(alloc, &props);
    if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(alloc, FALSE);
    if (SUCCEEDED(hr)) {
      *ppAlloc = alloc;
      return S_OK;
    }
    // A refusal at either step is not final: hr is overwritten below and the pin's own allocator
    // gets its turn.
    alloc->Release();
    alloc = nullptr;
  }
  hr = InitAllocator(&alloc);
  if (FAILED(hr)) return hr;
  ALLOCATOR_PROPERTIES props = required;
  hr = DecideBufferSize(alloc, &props);
  if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(alloc, FALSE);
  if (FAILED(hr)) {
    alloc->Release();
    return hr;
  }
  *ppAlloc = alloc;
  return S_OK;
}

void CBaseOutputPin::SetAllocator(IMemAllocator* pAllocator) {
  // Taking the new reference first keeps the allocator alive when the same pointer is set again.
  if (pAllocator) pAllocator->AddRef();
  if (m_pAllocator) m_pAllocator->Release();
  m_pAllocator = pAllocator;
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags) {
  if (!ppSample) return E_POINTER;
  *ppSample = nullptr;
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
  if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
  return m_pInputPin->Receive(pSample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
  IPin* peer = GetConnected();
  return peer ? peer->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
  IPin* peer = GetConnected();
  return peer ? peer->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
  IPin* peer = GetConnected();
  return peer ? peer->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                          double dRate) {
  IPin* peer = GetConnected();
  return peer ? peer->NewSegment(tStart, tStop, dRate) : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::Active() {
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
  m_bRunTimeError = FALSE;
  // Decommitting also wakes a thread blocked in GetBuffer, which then fails instead of waiting for
  // a free sample.
  return m_pAllocator ? m_pAllocator->Decommit() : S_OK;
}

STDMETHODIMP CBaseOutputPin::EndOfStream() { return E_UNEXPECTED; }
STDMETHODIMP CBaseOutputPin::BeginFlush() { return E_UNEXPECTED; }
STDMETHODIMP CBaseOutputPin::EndFlush() { return E_UNEXPECTED; }
