/*
 * Implements the connection handshake and default IPin answers that derived pins build on. Connect
 * goes through AgreeMediaType and TryMediaTypes to AttemptConnection, which calls
 * ReceiveConnection on the peer; both sides run CheckConnect, CheckMediaType, SetMediaType and
 * CompleteConnect, and undo their own half on failure. m_pLock serialises connection changes,
 * while m_csConnection guards the peer pointer and media type for short reads and writes. Where
 * both are held, m_pLock is taken first.
 */
#include "platform/baseclasses/base_pin.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "platform/baseclasses/base_filter.h"
#include "platform/baseclasses/enumerators.h"

CBasePin::CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                   LPCWSTR pName, PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr),
      m_pName(nullptr),
      m_Connected(nullptr),
      m_dir(dir),
      m_pLock(pLock),
      m_bRunTimeError(false),
      m_bCanReconnectWhenActive(false),
      m_bTryMyTypesFirst(false),
      m_pFilter(pFilter),
      m_pQSink(nullptr),
      m_TypeVersion(1),
      m_tStart(0),
      m_tStop(MAXLONGLONG),
      m_dRate(1.0) {
  // phr is written only on failure, so the caller must set it beforehand. A pin whose name could
  // not be allocated keeps a null m_pName, which QueryPinInfo and QueryId report as an empty name.
  if (pName) {
    const size_t len = std::wcslen(pName);
    m_pName = new (std::nothrow) WCHAR[len + 1];
    if (m_pName) {
      std::wmemcpy(m_pName, pName, len + 1);
    } else if (phr) {
      *phr = E_OUTOFMEMORY;
    }
  }
}

// Drops the reference to a peer that is still connected, without calling BreakConnect: a virtual
// call from here would no longer reach a derived override.
CBasePin::~CBasePin() {
  if (m_Connected) m_Connected->Release();
  delete[] m_pName;
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IPin)) return GetInterface(static_cast<IPin*>(this), ppv);
  if (IsEqualIID(riid, IID_IQualityControl))
    return GetInterface(static_cast<IQualityControl*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// A reference to the pin counts on the filter, so holding a pin keeps its whole filter alive and
// the pin has no lifetime of its own.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef() {
  return static_cast<IBaseFilter*>(m_pFilter)->AddRef();
}

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease() {
  return static_cast<IBaseFilter*>(m_pFilter)->Release();
}

BOOL CBasePin::IsStopped() const { return m_pFilter->IsStopped(); }

STDMETHODIMP CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
  if (!pReceivePin) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
  // Without a pmt this stays a default CMediaType, so AgreeMediaType receives a non-null pointer
  // either way.
  CMediaType wanted;
  if (pmt) {
    const HRESULT hr = wanted.Set(*pmt);
    if (FAILED(hr)) return hr;
  }
  return AgreeMediaType(pReceivePin, &wanted);
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
  // A complete type gets exactly one attempt; neither side's list is consulted.
  if (pmt && !pmt->IsPartiallySpecified()) return AttemptConnection(pReceivePin, pmt);

  HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
  for (int pass = 0; pass < 2; ++pass) {
    // With m_bTryMyTypesFirst false, pass 0 compares true with false and asks the peer for its
    // types, and pass 1 asks this pin. With it true the order is reversed.
    const bool mine = (pass == 0) == m_bTryMyTypesFirst;
    IEnumMediaTypes* pEnum = nullptr;
    HRESULT hr = mine ? EnumMediaTypes(&pEnum) : pReceivePin->EnumMediaTypes(&pEnum);
    if (FAILED(hr) || !pEnum) continue;
    hr = TryMediaTypes(pReceivePin, pmt, pEnum);
    pEnum->Release();
    if (SUCCEEDED(hr)) return S_OK;
    // A refusal more telling than "no acceptable types" is worth passing on.
    if (hr != VFW_E_NO_ACCEPTABLE_TYPES && hr != E_FAIL && hr != E_INVALIDARG &&
        hr != VFW_E_TYPE_NOT_ACCEPTED)
      hrFailure = hr;
  }
  return hrFailure;
}

HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt,
                                IEnumMediaTypes* pEnum) {
  HRESULT hr = pEnum->Reset();
  if (FAILED(hr)) return hr;
  HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
  for (;;) {
    AM_MEDIA_TYPE* proposed = nullptr;
    ULONG fetched = 0;
    if (pEnum->Next(1, &proposed, &fetched) != S_OK || fetched != 1 || !proposed) break;
    CMediaType candidate;
    hr = candidate.Set(*proposed);
    // The candidate holds its own copy by now, so the enumerator's structure is freed once here,
    // before any of the exits below.
    DeleteMediaType(proposed);
    if (FAILED(hr)) return hr;
    if (pmt && !candidate.MatchesPartial(pmt)) continue;
    hr = AttemptConnection(pReceivePin, &candidate);
    if (SUCCEEDED(hr)) return S_OK;
    // The last refusal wins. Types skipped by MatchesPartial leave it unchanged, so a list with no
    // match still yields VFW_E_NO_ACCEPTABLE_TYPES.
    hrFailure = hr;
  }
  return hrFailure;
}

HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
  HRESULT hr = CheckConnect(pReceivePin);
  if (FAILED(hr)) {
    // BreakConnect also runs when CheckConnect itself refused, so an override must cope with a
    // connection that was only partly set up, or not at all.
    BreakConnect();
    return hr;
  }
  hr = CheckMediaType(pmt);
  // Anything but S_OK is a refusal. S_FALSE counts as success to SUCCEEDED, so it is turned into a
  // real failure code before it reaches the caller.
  if (hr != S_OK) {
    BreakConnect();
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Connected before the peer is asked, so that calls it makes back find us connected.
  SetPeer(pReceivePin);
  hr = SetMediaType(pmt);
  if (SUCCEEDED(hr)) {
    hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
    if (SUCCEEDED(hr)) {
      hr = CompleteConnect(pReceivePin);
      if (SUCCEEDED(hr)) return S_OK;
      // The peer has already accepted at this point and would otherwise go on believing it is
      // connected.
      pReceivePin->Disconnect();
    }
  }
  // Here the peer is cleared before BreakConnect, the reverse of DisconnectInternal, so an
  // override cannot count on m_Connected being set.
  ClearConnection();
  BreakConnect();
  return hr;
}

STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
  if (!pConnector || !pmt) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(pConnector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  CMediaType proposed;
  hr = proposed.Set(*pmt);
  if (SUCCEEDED(hr)) {
    hr = CheckMediaType(&proposed);
    // Failures from CheckMediaType are folded into this one code, which a connecting CBasePin
    // treats as an ordinary refusal before trying its next type. A failure of Set keeps its own
    // code.
    if (hr != S_OK) hr = VFW_E_TYPE_NOT_ACCEPTED;
  }
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  SetPeer(pConnector);
  hr = SetMediaType(&proposed);
  if (SUCCEEDED(hr)) {
    hr = CompleteConnect(pConnector);
    if (SUCCEEDED(hr)) return S_OK;
  }
  // The connector is not told to disconnect: it is still waiting for this return value and undoes
  // its own side when it sees the failure.
  ClearConnection();
  BreakConnect();
  return hr;
}

STDMETHODIMP CBasePin::Disconnect() {
  CAutoLock lock(m_pLock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  return DisconnectInternal();
}

// Unlike Disconnect, this does not require a stopped filter. Disconnect calls it with m_pLock
// already held, so that lock must allow re-entry by the same thread. If BreakConnect fails, the
// connection stays in place.
HRESULT CBasePin::DisconnectInternal() {
  CAutoLock lock(m_pLock);
  if (!m_Connected) return S_FALSE;
  const HRESULT hr = BreakConnect();
  if (FAILED(hr)) return hr;
  ClearConnection();
  return S_OK;
}

// Overwrites m_Connected without releasing an old peer, so callers first make sure there is none.
// The reference is taken before the pointer is published, so ConnectedTo never sees an
// unreferenced peer.
void CBasePin::SetPeer(IPin* pPeer) {
  pPeer->AddRef();
  CAutoLock lock(&m_csConnection);
  m_Connected = pPeer;
}

void CBasePin::ClearConnection() {
  IPin* old = nullptr;
  {
    CAutoLock lock(&m_csConnection);
    old = m_Connected;
    m_Connected = nullptr;
    m_mt.InitMediaType();
  }
  // Released outside the lock: the peer's filter may go with it.
  if (old) old->Release();
}

// Neither takes the filter lock: see m_csConnection.
STDMETHODIMP CBasePin::ConnectedTo(IPin** pPin) {
  if (!pPin) return E_POINTER;
  CAutoLock lock(&m_csConnection);
  *pPin = m_Connected;
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  // Still under the lock, so ClearConnection cannot release the peer between reading the pointer
  // and adding the caller's reference.
  m_Connected->AddRef();
  return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  CAutoLock lock(&m_csConnection);
  if (!m_Connected) {
    // Zeroed so that a caller who frees the type regardless of the result finds null pointers in
    // it.
    std::memset(pmt, 0, sizeof(*pmt));
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(pmt, &m_mt);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
  if (!pInfo) return E_POINTER;
  pInfo->pFilter = static_cast<IBaseFilter*>(m_pFilter);
  // The caller owns this reference and must release pFilter.
  pInfo->pFilter->AddRef();
  pInfo->dir = m_dir;
  pInfo->achName[0] = L'\0';
  if (m_pName) {
    std::wcsncpy(pInfo->achName, m_pName, MAX_PIN_NAME - 1);
    // wcsncpy leaves no terminator when the name fills the count: of a 200-character name 127 are
    // kept, and this adds the end.
    pInfo->achName[MAX_PIN_NAME - 1] = L'\0';
  }
  return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
  if (!pPinDir) return E_POINTER;
  *pPinDir = m_dir;
  return S_OK;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* Id) {
  if (!Id) return E_POINTER;
  const WCHAR* name = m_pName ? m_pName : L"";
  // Counts the terminator: a three-letter name takes 4 * 2 = 8 bytes. The caller frees the block
  // with CoTaskMemFree.
  const size_t bytes = (std::wcslen(name) + 1) * sizeof(WCHAR);
  *Id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*Id) return E_OUTOFMEMORY;
  std::memcpy(*Id, name, bytes);
  return S_OK;
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  CMediaType proposed;
  if (FAILED(proposed.Set(*pmt))) return E_OUTOFMEMORY;
  // Only S_OK or S_FALSE: callers test for S_OK.
  return CheckMediaType(&proposed) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = new (std::nothrow) CEnumMediaTypes(this, nullptr);
  return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin** apPin, ULONG* nPin) {
  (void)apPin;
  (void)nPin;
  // By the IPin contract, E_NOTIMPL tells the graph that every input pin connects to every output
  // pin.
  return E_NOTIMPL;
}

STDMETHODIMP CBasePin::EndOfStream() { return S_OK; }

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  m_tStart = tStart;
  m_tStop = tStop;
  m_dRate = dRate;
  return S_OK;
}

STDMETHODIMP CBasePin::Notify(IBaseFilter* pSender, Quality q) {
  (void)pSender;
  (void)q;
  return E_NOTIMPL;
}

STDMETHODIMP CBasePin::SetSink(IQualityControl* piqc) {
  CAutoLock lock(m_pLock);
  // No reference is taken, so the sink has to stay alive for as long as it is set.
  m_pQSink = piqc;
  return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) {
  CAutoLock lock(&m_csConnection);
  return m_mt.Set(*pmt);
}

// Two pins of the same direction cannot connect; an output needs an input.
HRESULT CBasePin::CheckConnect(IPin* pPin) {
  PIN_DIRECTION dir;
  const HRESULT hr = pPin->QueryDirection(&dir);
  if (FAILED(hr)) return hr;
  return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }

HRESULT CBasePin::CompleteConnect(IPin* pReceivePin) {
  (void)pReceivePin;
  return S_OK;
}

// The base pin has no types to propose; a derived pin that does overrides this.
HRESULT CBasePin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  (void)iPosition;
  (void)pMediaType;
  return E_UNEXPECTED;
}
