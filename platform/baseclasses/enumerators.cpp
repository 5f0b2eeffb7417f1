/*
 * Walks a filter's pins and a pin's media types for callers outside. Both enumerators hold a
 * reference on their source, a position in its list and the version that list had when they
 * started. Next, Skip and Clone compare this version with the source's present one and refuse to
 * go on after a change; Reset takes the new version and starts again at the first position.
 */
#include "platform/baseclasses/enumerators.h"

#include <new>

#include "platform/baseclasses/base_filter.h"
#include "platform/baseclasses/base_pin.h"
#include "platform/baseclasses/media_type.h"

// A clone takes over position and version from its source, so it continues at the same place and
// falls out of sync at the same change. The count starts at 1, which is the creator's reference.
CEnumPins::CEnumPins(CBaseFilter* pFilter, const CEnumPins* pEnumPins)
    : m_pFilter(pFilter),
      m_cRef(1),
      m_Position(pEnumPins ? pEnumPins->m_Position : 0),
      m_Version(pEnumPins ? pEnumPins->m_Version : pFilter->GetPinVersion()) {
  static_cast<IBaseFilter*>(m_pFilter)->AddRef();
}

CEnumPins::~CEnumPins() { static_cast<IBaseFilter*>(m_pFilter)->Release(); }

STDMETHODIMP CEnumPins::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IEnumPins)) {
    *ppv = static_cast<IEnumPins*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumPins::AddRef() { return InterlockedIncrement(&m_cRef); }

STDMETHODIMP_(ULONG) CEnumPins::Release() {
  const LONG cRef = InterlockedDecrement(&m_cRef);
  if (cRef == 0) delete this;
  return cRef;
}

STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
  if (!ppPins) return E_POINTER;
  // The caller of a larger request must learn how many pins came back. For a single pin the result
  // already says it: S_OK for one, S_FALSE for none.
  if (cPins > 1 && !pcFetched) return E_INVALIDARG;
  if (pcFetched) *pcFetched = 0;
  if (m_Version != m_pFilter->GetPinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG fetched = 0;
  const int count = m_pFilter->GetPinCount();
  while (fetched < cPins && m_Position < count) {
    CBasePin* pin = m_pFilter->GetPin(m_Position++);
    // The position has moved on already, so an empty slot is passed over without counting as
    // fetched.
    if (!pin) continue;
    ppPins[fetched] = pin;
    pin->AddRef();
    ++fetched;
  }
  if (pcFetched) *pcFetched = fetched;
  // With 3 pins and the position at 1, a request for 4 yields 2 pins, leaves the position at 3 and
  // returns S_FALSE.
  return fetched == cPins ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumPins::Skip(ULONG cPins) {
  if (m_Version != m_pFilter->GetPinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  const int left = m_pFilter->GetPinCount() - m_Position;
  // The comparison is made in 64 signed bits, which hold both the unsigned request and the int
  // remainder. With 5 pins and the position at 3, skipping 4 moves only 2 and returns S_FALSE.
  if (static_cast<LONGLONG>(cPins) > left) {
    m_Position += left;
    return S_FALSE;
  }
  m_Position += static_cast<int>(cPins);
  return S_OK;
}

STDMETHODIMP CEnumPins::Reset() {
  m_Version = m_pFilter->GetPinVersion();
  m_Position = 0;
  return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins** ppEnum) {
  if (!ppEnum) return E_POINTER;
  // A stale enumerator is not copied, as the clone would inherit the old version and fail in the
  // same way.
  if (m_Version != m_pFilter->GetPinVersion()) {
    *ppEnum = nullptr;
    return VFW_E_ENUM_OUT_OF_SYNC;
  }
  *ppEnum = new (std::nothrow) CEnumPins(m_pFilter, this);
  return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, const CEnumMediaTypes* pEnumMediaTypes)
    : m_pPin(pPin),
      m_cRef(1),
      m_Position(pEnumMediaTypes ? pEnumMediaTypes->m_Position : 0),
      m_Version(pEnumMediaTypes ? pEnumMediaTypes->m_Version : pPin->GetMediaTypeVersion()) {
  static_cast<IPin*>(m_pPin)->AddRef();
}

CEnumMediaTypes::~CEnumMediaTypes() { static_cast<IPin*>(m_pPin)->Release(); }

STDMETHODIMP CEnumMediaTypes::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IEnumMediaTypes)) {
    *ppv = static_cast<IEnumMediaTypes*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::AddRef() { return InterlockedIncrement(&m_cRef); }

STDMETHODIMP_(ULONG) CEnumMediaTypes::Release() {
  const LONG cRef = InterlockedDecrement(&m_cRef);
  if (cRef == 0) delete this;
  return cRef;
}

STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes,
                                   ULONG* pcFetched) {
  if (!ppMediaTypes) return E_POINTER;
  if (cMediaTypes > 1 && !pcFetched) return E_INVALIDARG;
  if (pcFetched) *pcFetched = 0;
  if (m_Version != m_pPin->GetMediaTypeVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG fetched = 0;
  while (fetched < cMediaTypes) {
    CMediaType mt;
    // The pin's list ends at the first position it does not fill.
    if (m_pPin->GetMediaType(m_Position, &mt) != S_OK) break;
    // The caller gets a heap copy of its own, to be freed with DeleteMediaType, because mt ends
    // with this pass.
    AM_MEDIA_TYPE* copy = CreateMediaType(&mt);
    if (!copy) {
      // The call fails as a whole: copies already stored are freed here and *pcFetched stays 0, so
      // the caller must not free them again.
      for (ULONG i = 0; i < fetched; ++i) DeleteMediaType(ppMediaTypes[i]);
      return E_OUTOFMEMORY;
    }
    ppMediaTypes[fetched++] = copy;
    ++m_Position;
  }
  if (pcFetched) *pcFetched = fetched;
  return fetched == cMediaTypes ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes) {
  if (m_Version != m_pPin->GetMediaTypeVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
  // A pin reports no number of types, so each position is asked for to find the end. With 3 types
  // and the position at 1, skipping 4 stops at position 3 with S_FALSE.
  while (cMediaTypes > 0) {
    CMediaType mt;
    if (m_pPin->GetMediaType(m_Position, &mt) != S_OK) return S_FALSE;
    ++m_Position;
    --cMediaTypes;
  }
  return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset() {
  m_Version = m_pPin->GetMediaTypeVersion();
  m_Position = 0;
  return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
  if (!ppEnum) return E_POINTER;
  if (m_Version != m_pPin->GetMediaTypeVersion()) {
    *ppEnum = nullptr;
    return VFW_E_ENUM_OUT_OF_SYNC;
  }
  *ppEnum = new (std::nothrow) CEnumMediaTypes(m_pPin, this);
  return *ppEnum ? S_OK : E_OUTOFMEMORY;
}
