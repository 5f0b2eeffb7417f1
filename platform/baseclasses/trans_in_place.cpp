/*
 * Passes samples through a filter in the buffers they arrive in, and falls back to copying when
 * the two sides cannot use one allocator. While connecting, each pin tests a type with
 * CheckInputType and then with the opposite pin's peer, and CompleteConnect reconnects the other
 * pin if its type differs. The allocator is settled from both sides: the input's NotifyAllocator
 * offers it downstream, and the output's DecideAllocator offers the input's. Receive then compares
 * the two pins' allocators for each media sample to choose whether Copy runs before Transform.
 */
#include "platform/baseclasses/trans_in_place.h"

#include <cstring>
#include <new>

#include <dvdmedia.h>

#include "platform/baseclasses/enumerators.h"

namespace {

// S_OK only when the pin at the other end of the filter takes the type as it is.
HRESULT PeerAccepts(const CBasePin* otherSide, const CMediaType* pmt) {
  if (!otherSide->IsConnected()) return S_OK;
  // QueryAccept may refuse with S_FALSE, which SUCCEEDED would count as a yes, so only S_OK
  // passes.
  return otherSide->GetConnected()->QueryAccept(pmt) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

}  // namespace

// ---- input pin ----

CTransInPlaceInputPin::CTransInPlaceInputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter,
                                             HRESULT* phr, LPCWSTR pName)
    : CTransformInputPin(pObjectName, pFilter, phr, pName), m_pTIPFilter(pFilter) {}

// Tries the output's current allocator, then the one downstream proposes, and uses the base pin's
// answer while the output is unconnected.
STDMETHODIMP CTransInPlaceInputPin::GetAllocator(IMemAllocator** ppAllocator) {
  if (!ppAllocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  CTransInPlaceOutputPin* out = m_pTIPFilter->OutputPin();
  if (out && out->IsConnected() && out->ConnectedIMemInputPin()) {
    // Upstream then fills the very buffers that downstream receives.
    if (IMemAllocator* shared = out->PeekAllocator()) {
      *ppAllocator = shared;
      // The caller releases what it gets, so it needs a reference beside the one the pin holds.
      shared->AddRef();
      return S_OK;
    }
    return out->ConnectedIMemInputPin()->GetAllocator(ppAllocator);
  }
  return CTransformInputPin::GetAllocator(ppAllocator);
}

STDMETHODIMP CTransInPlaceInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
  if (!pAllocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  // The base pin judges the allocator first; a failure there leaves the output's allocator as it
  // was.
  HRESULT hr = CTransformInputPin::NotifyAllocator(pAllocator, bReadOnly);
  if (FAILED(hr)) return hr;
  CTransInPlaceOutputPin* out = m_pTIPFilter->OutputPin();
  if (!out || !out->IsConnected() || !out->ConnectedIMemInputPin()) return S_OK;

  if (bReadOnly && m_pTIPFilter->m_bModifiesData) {
    // We may not write into these buffers: the output needs buffers of its own, and each
    // sample is copied into one.
    if (out->PeekAllocator() == pAllocator || !out->PeekAllocator()) {
      // An output allocator that differs from pAllocator already keeps the buffers apart and
      // stays; a new one is decided only when it is the same or absent.
      IMemAllocator* own = nullptr;
      // The qualified call skips the in-place DecideAllocator, which would start from the input's
      // allocator, the one to be avoided here.
      hr = out->CBaseOutputPin::DecideAllocator(out->ConnectedIMemInputPin(), &own);
      if (FAILED(hr)) return hr;
      out->SetAllocator(own);
      own->Release();
    }
    return S_OK;
  }
  if (out->PeekAllocator() == pAllocator) return S_OK;
  if (SUCCEEDED(out->ConnectedIMemInputPin()->NotifyAllocator(pAllocator, bReadOnly))) {
    out->SetAllocator(pAllocator);
  }
  // Otherwise the output keeps the allocator downstream insists on, and samples are copied.
  return S_OK;
}

STDMETHODIMP CTransInPlaceInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
  if (!pProps) return E_POINTER;
  CTransInPlaceOutputPin* out = m_pTIPFilter->OutputPin();
  if (out && out->IsConnected() && out->ConnectedIMemInputPin())
    return out->ConnectedIMemInputPin()->GetAllocatorRequirements(pProps);
  // E_NOTIMPL tells upstream that there are no requirements to meet.
  return E_NOTIMPL;
}

// S_FALSE from CheckInputType counts as a refusal too. Asking the output's peer now is what lets
// CompleteConnect reconnect that side later with the same type.
HRESULT CTransInPlaceInputPin::CheckMediaType(const CMediaType* pmt) {
  const HRESULT hr = m_pTIPFilter->CheckInputType(pmt);
  if (hr != S_OK) return hr;
  CTransInPlaceOutputPin* out = m_pTIPFilter->OutputPin();
  return out ? PeerAccepts(out, pmt) : S_OK;
}

// ---- output pin ----

CTransInPlaceOutputPin::CTransInPlaceOutputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter,
                                               HRESULT* phr, LPCWSTR pName)
    : CTransformOutputPin(pObjectName, pFilter, phr, pName), m_pTIPFilter(pFilter) {}

// Shares the input's allocator if it may be written to as needed, can be made to fit and is
// accepted downstream. Failing any of these, the base class decides, the allocators differ, and
// Receive copies.
HRESULT CTransInPlaceOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
  CTransInPlaceInputPin* in = m_pTIPFilter->InputPin();
  IMemAllocator* inAlloc = in ? in->PeekAllocator() : nullptr;
  const bool mayShare = inAlloc && !(in->IsReadOnly() && m_pTIPFilter->m_bModifiesData);
  bool fits = true;
  if (mayShare) {
    // Grow the shared buffers to what downstream asks for; allowed while stopped.
    ALLOCATOR_PROPERTIES wanted = {};
    ALLOCATOR_PROPERTIES current = {};
    // If either query fails there is nothing to merge: fits stays true and the allocator is
    // offered as it is.
    if (SUCCEEDED(pPin->GetAllocatorRequirements(&wanted)) &&
        SUCCEEDED(inAlloc->GetProperties(&current))) {
      // Takes the larger value field by field, so upstream's needs are never cut. With 4 buffers
      // of 2048 bytes now and 1 of 4096 wanted, the request is 4 of 4096.
      ALLOCATOR_PROPERTIES merged = current;
      if (wanted.cBuffers > merged.cBuffers) merged.cBuffers = wanted.cBuffers;
      if (wanted.cbBuffer > merged.cbBuffer) merged.cbBuffer = wanted.cbBuffer;
      if (wanted.cbAlign > merged.cbAlign) merged.cbAlign = wanted.cbAlign;
      if (wanted.cbPrefix > merged.cbPrefix) merged.cbPrefix = wanted.cbPrefix;
      if (std::memcmp(&merged, &current, sizeof(merged)) != 0) {
        // An allocator may grant less than asked; downstream must not get buffers smaller
        // or fewer than it needs, so then each side keeps its own and samples are copied.
        ALLOCATOR_PROPERTIES actual = {};
        // In that example a grant of 4 buffers of 2048 bytes makes fits false, although
        // SetProperties succeeded.
        fits = SUCCEEDED(inAlloc->SetProperties(&merged, &actual)) &&
               actual.cBuffers >= merged.cBuffers && actual.cbBuffer >= merged.cbBuffer &&
               actual.cbAlign >= merged.cbAlign && actual.cbPrefix >= merged.cbPrefix;
      }
    }
  }
  if (mayShare && fits) {
    if (SUCCEEDED(pPin->NotifyAllocator(inAlloc, in->IsReadOnly()))) {
      // The caller's pointer must be null or hold a reference, since whatever it held is released
      // before being replaced.
      if (*ppAlloc) (*ppAlloc)->Release();
      *ppAlloc = inAlloc;
      inAlloc->AddRef();
      return S_OK;
    }
  }
  return CTransformOutputPin::DecideAllocator(pPin, ppAlloc);
}

HRESULT CTransInPlaceOutputPin::CheckMediaType(const CMediaType* pmt) {
  const HRESULT hr = m_pTIPFilter->CheckInputType(pmt);
  if (hr != S_OK) return hr;
  CTransInPlaceInputPin* in = m_pTIPFilter->InputPin();
  return in ? PeerAccepts(in, pmt) : S_OK;
}

STDMETHODIMP CTransInPlaceOutputPin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
  if (!ppEnum) return E_POINTER;
  CTransInPlaceInputPin* in = m_pTIPFilter->InputPin();
  // Uses the enumerator of the input's peer directly, since GetMediaType of this filter offers
  // nothing.
  if (in && in->IsConnected()) return in->GetConnected()->EnumMediaTypes(ppEnum);
  return CTransformOutputPin::EnumMediaTypes(ppEnum);
}

// ---- filter ----

CTransInPlaceFilter::CTransInPlaceFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid,
                                         HRESULT* phr, bool bModifiesData)
    : CTransformFilter(pName, pUnk, clsid), m_bModifiesData(bModifiesData) {
  (void)phr;
}

// InputPin() and OutputPin() cast statically to the in-place pin classes, so an override of these
// two factories must return those classes or ones derived from them. A null from a failed
// allocation is handled in GetPin.
CTransformInputPin* CTransInPlaceFilter::MakeInputPin(HRESULT* phr) {
  return new (std::nothrow) CTransInPlaceInputPin(nullptr, this, phr, L"Input");
}

CTransformOutputPin* CTransInPlaceFilter::MakeOutputPin(HRESULT* phr) {
  return new (std::nothrow) CTransInPlaceOutputPin(nullptr, this, phr, L"Output");
}

HRESULT CTransInPlaceFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
  (void)iPosition;
  (void)pMediaType;
  return E_UNEXPECTED;
}

// The in-place pins override CheckMediaType and do not come here; agreement between the two sides
// rests on the peers' QueryAccept.
HRESULT CTransInPlaceFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  (void)mtIn;
  (void)mtOut;
  return S_OK;
}

HRESULT CTransInPlaceFilter::DecideBufferSize(IMemAllocator* pAlloc,
                                              ALLOCATOR_PROPERTIES* pProperties) {
  // Buffers of our own (only when the upstream ones cannot be passed on) look like the
  // upstream ones: as many and as large, and large enough for one sample of the type.
  ALLOCATOR_PROPERTIES wanted = *pProperties;
  IMemAllocator* upstream = m_pInput ? m_pInput->PeekAllocator() : nullptr;
  ALLOCATOR_PROPERTIES like = {};
  if (upstream && SUCCEEDED(upstream->GetProperties(&like))) {
    if (like.cBuffers > wanted.cBuffers) wanted.cBuffers = like.cBuffers;
    if (like.cbBuffer > wanted.cbBuffer) wanted.cbBuffer = like.cbBuffer;
    if (like.cbAlign > wanted.cbAlign) wanted.cbAlign = like.cbAlign;
  }
  const CMediaType& mt = m_pOutput->CurrentMediaType();
  LONG sampleSize = static_cast<LONG>(mt.GetSampleSize());
  // cbFormat is tested before the cast so that the whole header is known to lie within the format
  // block.
  if (IsEqualGUID(mt.formattype, FORMAT_VideoInfo) && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const LONG image = static_cast<LONG>(reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biSizeImage);
    if (image > sampleSize) sampleSize = image;
  } else if (IsEqualGUID(mt.formattype, FORMAT_VideoInfo2) &&
             mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    const LONG image = static_cast<LONG>(reinterpret_cast<VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader.biSizeImage);
    if (image > sampleSize) sampleSize = image;
  }
  // The largest claim wins: with 4096 from upstream and a biSizeImage of 921600 (640 x 480 x 3),
  // cbBuffer becomes 921600.
  if (sampleSize > wanted.cbBuffer) wanted.cbBuffer = sampleSize;
  if (wanted.cBuffers < 1) wanted.cBuffers = 1;
  if (wanted.cbAlign < 1) wanted.cbAlign = 1;
  if (wanted.cbBuffer < 1) wanted.cbBuffer = 1;
  ALLOCATOR_PROPERTIES actual = {};
  const HRESULT hr = pAlloc->SetProperties(&wanted, &actual);
  if (FAILED(hr)) return hr;
  // The size must be granted in full, but one buffer is enough: asked for 4 of 4096 bytes, a grant
  // of 1 of 4096 passes and 4 of 2048 fails.
  if (actual.cbBuffer < wanted.cbBuffer || actual.cBuffers < 1) return E_FAIL;
  return S_OK;
}

HRESULT CTransInPlaceFilter::CompleteConnect(PIN_DIRECTION dir, IPin* pReceivePin) {
  (void)pReceivePin;
  // One type through the filter: a pin connected with another type is reconnected, and
  // has already said (through its peer's QueryAccept) that it will take this one.
  if (dir == PINDIR_OUTPUT) {
    // TypesMatch also ends the exchange: once the other pin has taken this type, its own
    // CompleteConnect finds equal types and asks for nothing.
    if (m_pInput && m_pInput->IsConnected() && !TypesMatch())
      return ReconnectPin(m_pInput, &m_pOutput->CurrentMediaType());
  } else {
    if (m_pOutput && m_pOutput->IsConnected() && !TypesMatch())
      return ReconnectPin(m_pOutput, &m_pInput->CurrentMediaType());
  }
  return S_OK;
}

// Reads both pins without a null test, so callers first make sure that both exist.
BOOL CTransInPlaceFilter::TypesMatch() {
  return m_pInput->CurrentMediaType() == m_pOutput->CurrentMediaType();
}

BOOL CTransInPlaceFilter::UsingDifferentAllocators() const {
  return m_pInput->PeekAllocator() != m_pOutput->PeekAllocator();
}

// The caller owns the returned sample's reference and must release it. m_bSampleSkipped is used up
// by InitializeOutputSample on the way.
IMediaSample* CTransInPlaceFilter::Copy(IMediaSample* pSource) {
  IMediaSample* dest = nullptr;
  if (FAILED(InitializeOutputSample(pSource, &dest))) return nullptr;

  BYTE* from = nullptr;
  BYTE* to = nullptr;
  // The length must fit both buffers before memcpy runs: 3000 bytes of data for a 2048-byte output
  // buffer gives null, not a cut sample.
  const long length = pSource->GetActualDataLength();
  if (FAILED(pSource->GetPointer(&from)) || FAILED(dest->GetPointer(&to)) || length < 0 ||
      length > pSource->GetSize() || length > dest->GetSize()) {
    dest->Release();
    return nullptr;
  }
  std::memcpy(to, from, static_cast<size_t>(length));
  dest->SetActualDataLength(length);

  // The times and flags came with the buffer; a type change must travel too.
  AM_MEDIA_TYPE* changed = nullptr;
  // GetMediaType gives S_OK only when the sample carries a type, and that structure is the
  // caller's to free.
  if (pSource->GetMediaType(&changed) == S_OK && changed) {
    dest->SetMediaType(changed);
    DeleteMediaType(changed);
  } else {
    // Output buffers are used again, so a type left from an earlier sample must be cleared or it
    // would look like a new change.
    dest->SetMediaType(nullptr);
  }
  return dest;
}

HRESULT CTransInPlaceFilter::Receive(IMediaSample* pSample) {
  const AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
  // Samples of other streams are not media data: they go on without Transform or a copy.
  if (props->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(pSample);

  IMediaSample* sample = pSample;
  // Worked out again for each sample, so an allocator changed between samples takes effect at the
  // next one. The second test covers a shared allocator whose buffers are read-only.
  const bool copy =
      UsingDifferentAllocators() || (m_bModifiesData && m_pInput->IsReadOnly());
  if (copy) {
    sample = Copy(pSample);
    if (!sample) return E_UNEXPECTED;
  }
  HRESULT hr = Transform(sample);
  if (hr == S_OK) {
    hr = m_pOutput->Deliver(sample);
    m_bSampleSkipped = FALSE;
  } else if (hr == S_FALSE) {
    m_bSampleSkipped = TRUE;
    if (!m_bQualityChanged) {
      NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
      m_bQualityChanged = TRUE;
    }
    // Dropping a sample is not an error: S_FALSE returned from Receive would tell upstream to stop
    // sending.
    hr = S_OK;
  }
  // The copy's reference belongs to this method; pSample's belongs to the caller and is left
  // alone.
  if (copy) sample->Release();
  return hr;
}
