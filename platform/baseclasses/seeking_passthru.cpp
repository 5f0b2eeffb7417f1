/*
 * Answers seeking and position requests by handing them to the pin at the other end of m_pPin's
 * connection. Each forwarding method expands a macro that looks up the peer's IMediaSeeking or
 * IMediaPosition, makes the same call there, releases the interface and returns the peer's result.
 * Nothing is cached between calls, so a reconnected pin is picked up by the next request. The
 * IDispatch methods are the exception: they are answered here, without type information or late
 * binding.
 */
#include "platform/baseclasses/seeking_passthru.h"

CPosPassThru::CPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin)
    : CUnknown(pName, pUnk), m_pPin(pPin) {
  // A constructor cannot return a failure, so a null pin is reported through phr; the creator has
  // to check it, as the lookups below use m_pPin without a test.
  if (!pPin && phr) *phr = E_POINTER;
}

STDMETHODIMP CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IMediaSeeking))
    return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  // IMediaPosition derives from IDispatch, so the same interface pointer serves both requests.
  if (IsEqualIID(riid, IID_IMediaPosition) || IsEqualIID(riid, IID_IDispatch))
    return GetInterface(static_cast<IMediaPosition*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// On success the caller owns a reference to the peer's interface and must release it. An
// unconnected pin gives VFW_E_NOT_CONNECTED; a peer that refuses the interface gives E_NOTIMPL,
// whatever code it returned itself.
HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** ppMS) {
  *ppMS = nullptr;
  IPin* peer = nullptr;
  if (FAILED(m_pPin->ConnectedTo(&peer)) || !peer) return VFW_E_NOT_CONNECTED;
  const HRESULT hr = peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(ppMS));
  // The pin reference from ConnectedTo is needed only for the query; the interface obtained holds
  // its own.
  peer->Release();
  return FAILED(hr) ? E_NOTIMPL : S_OK;
}

// Works like GetPeerSeeking, but for IMediaPosition. The two lookups are independent, so a peer
// offering only one interface has its calls through the other end in E_NOTIMPL.
HRESULT CPosPassThru::GetPeerPosition(IMediaPosition** ppMP) {
  *ppMP = nullptr;
  IPin* peer = nullptr;
  if (FAILED(m_pPin->ConnectedTo(&peer)) || !peer) return VFW_E_NOT_CONNECTED;
  const HRESULT hr = peer->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(ppMP));
  peer->Release();
  return FAILED(hr) ? E_NOTIMPL : S_OK;
}

// Every call goes to the peer's interface; the peer's answer is ours.
#define KV_PASS_SEEKING(call)                   \
  IMediaSeeking* peer = nullptr;                \
  HRESULT hr = GetPeerSeeking(&peer);           \
  if (FAILED(hr)) return hr;                    \
  hr = peer->call;                              \
  peer->Release();                              \
  return hr

// Must form a whole method body, since it declares locals and returns; the semicolon after its use
// completes the last return. The argument is pasted behind peer->, so it can name the method's
// parameters, but one called peer or hr would be hidden by the macro's locals.
#define KV_PASS_POSITION(call)                  \
  IMediaPosition* peer = nullptr;               \
  HRESULT hr = GetPeerPosition(&peer);          \
  if (FAILED(hr)) return hr;                    \
  hr = peer->call;                              \
  peer->Release();                              \
  return hr

STDMETHODIMP CPosPassThru::GetCapabilities(DWORD* p) { KV_PASS_SEEKING(GetCapabilities(p)); }
STDMETHODIMP CPosPassThru::CheckCapabilities(DWORD* p) { KV_PASS_SEEKING(CheckCapabilities(p)); }
STDMETHODIMP CPosPassThru::IsFormatSupported(const GUID* p) { KV_PASS_SEEKING(IsFormatSupported(p)); }
STDMETHODIMP CPosPassThru::QueryPreferredFormat(GUID* p) { KV_PASS_SEEKING(QueryPreferredFormat(p)); }
STDMETHODIMP CPosPassThru::GetTimeFormat(GUID* p) { KV_PASS_SEEKING(GetTimeFormat(p)); }
STDMETHODIMP CPosPassThru::IsUsingTimeFormat(const GUID* p) { KV_PASS_SEEKING(IsUsingTimeFormat(p)); }
STDMETHODIMP CPosPassThru::SetTimeFormat(const GUID* p) { KV_PASS_SEEKING(SetTimeFormat(p)); }
STDMETHODIMP CPosPassThru::GetDuration(LONGLONG* p) { KV_PASS_SEEKING(GetDuration(p)); }
STDMETHODIMP CPosPassThru::GetStopPosition(LONGLONG* p) { KV_PASS_SEEKING(GetStopPosition(p)); }
STDMETHODIMP CPosPassThru::GetCurrentPosition(LONGLONG* p) { KV_PASS_SEEKING(GetCurrentPosition(p)); }
// The conversion is left wholly to the peer, including how it treats a null format pointer.
STDMETHODIMP CPosPassThru::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                             LONGLONG Source, const GUID* pSourceFormat) {
  KV_PASS_SEEKING(ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat));
}
// Both pointers are passed on as they are, so any position the peer writes back lands directly in
// the caller's variables.
STDMETHODIMP CPosPassThru::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                        DWORD dwStopFlags) {
  KV_PASS_SEEKING(SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags));
}
STDMETHODIMP CPosPassThru::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  KV_PASS_SEEKING(GetPositions(pCurrent, pStop));
}
STDMETHODIMP CPosPassThru::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  KV_PASS_SEEKING(GetAvailable(pEarliest, pLatest));
}
// The rate is neither checked nor remembered here; the peer decides whether it is acceptable, and
// GetRate asks it again.
STDMETHODIMP CPosPassThru::SetRate(double dRate) { KV_PASS_SEEKING(SetRate(dRate)); }
STDMETHODIMP CPosPassThru::GetRate(double* pdRate) { KV_PASS_SEEKING(GetRate(pdRate)); }
STDMETHODIMP CPosPassThru::GetPreroll(LONGLONG* p) { KV_PASS_SEEKING(GetPreroll(p)); }

// A count of 0 tells automation clients that there is no type information, in keeping with the
// E_NOTIMPL from GetTypeInfo.
STDMETHODIMP CPosPassThru::GetTypeInfoCount(UINT* pctinfo) {
  if (!pctinfo) return E_POINTER;
  *pctinfo = 0;
  return S_OK;
}
STDMETHODIMP CPosPassThru::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo) *ppTInfo = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP CPosPassThru::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
  return E_NOTIMPL;
}
// Late-bound calls are refused, so the position methods below can be reached only through the
// IMediaPosition interface itself.
STDMETHODIMP CPosPassThru::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                  UINT*) {
  return E_NOTIMPL;
}

// REFTIME is a double in seconds, unlike the LONGLONG values of IMediaSeeking, which are in the
// current time format; no conversion takes place between the two sets, as each goes to its own
// peer interface.
STDMETHODIMP CPosPassThru::get_Duration(REFTIME* p) { KV_PASS_POSITION(get_Duration(p)); }
STDMETHODIMP CPosPassThru::put_CurrentPosition(REFTIME t) { KV_PASS_POSITION(put_CurrentPosition(t)); }
STDMETHODIMP CPosPassThru::get_CurrentPosition(REFTIME* p) { KV_PASS_POSITION(get_CurrentPosition(p)); }
STDMETHODIMP CPosPassThru::get_StopTime(REFTIME* p) { KV_PASS_POSITION(get_StopTime(p)); }
STDMETHODIMP CPosPassThru::put_StopTime(REFTIME t) { KV_PASS_POSITION(put_StopTime(t)); }
STDMETHODIMP CPosPassThru::get_PrerollTime(REFTIME* p) { KV_PASS_POSITION(get_PrerollTime(p)); }
STDMETHODIMP CPosPassThru::put_PrerollTime(REFTIME t) { KV_PASS_POSITION(put_PrerollTime(t)); }
STDMETHODIMP CPosPassThru::put_Rate(double r) { KV_PASS_POSITION(put_Rate(r)); }
STDMETHODIMP CPosPassThru::get_Rate(double* p) { KV_PASS_POSITION(get_Rate(p)); }
STDMETHODIMP CPosPassThru::CanSeekForward(LONG* p) { KV_PASS_POSITION(CanSeekForward(p)); }
STDMETHODIMP CPosPassThru::CanSeekBackward(LONG* p) { KV_PASS_POSITION(CanSeekBackward(p)); }
