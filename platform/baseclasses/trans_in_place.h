// CTransInPlaceFilter: a transform that works on the buffer it receives and delivers that
// same buffer. The two pins share one allocator where the peers allow it; otherwise each
// sample is first copied into an output buffer.
#pragma once

#include "transform_filter.h"

class CTransInPlaceFilter;

class CTransInPlaceInputPin : public CTransformInputPin {
 public:
  CTransInPlaceInputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr,
                        LPCWSTR pName);

  // The downstream allocator when the output is connected, so upstream fills its buffers.
  STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
  // Offers the upstream allocator downstream as well; kept apart when the filter would
  // write into read-only buffers.
  STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
  // CheckInputType, then QueryAccept of the output's peer when the output is connected.
  HRESULT CheckMediaType(const CMediaType* pmt) override;

 protected:
  CTransInPlaceFilter* const m_pTIPFilter;
};

class CTransInPlaceOutputPin : public CTransformOutputPin {
 public:
  CTransInPlaceOutputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr,
                         LPCWSTR pName);

  // Offers the input's allocator downstream first.
  HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) override;
  // CheckInputType, then QueryAccept of the input's peer when the input is connected.
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  // The input's peer's proposals, so downstream is offered what upstream can send.
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;

 protected:
  CTransInPlaceFilter* const m_pTIPFilter;
};

class CTransInPlaceFilter : public CTransformFilter {
 public:
  // bModifiesData: Transform writes into the buffer, so it must never get a read-only one.
  CTransInPlaceFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr,
                      bool bModifiesData = true);

  // No types of its own: every position is refused with E_UNEXPECTED.
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;
  // S_OK: the pins carry one type, which CheckInputType has judged.
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  // When the other pin is connected with a different type, it is reconnected with this one.
  HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* pReceivePin) override;

  // The one-sample transform, in place.
  virtual HRESULT Transform(IMediaSample* pSample) = 0;
  HRESULT Receive(IMediaSample* pSample) override;

  CTransInPlaceInputPin* InputPin() const {
    return static_cast<CTransInPlaceInputPin*>(m_pInput);
  }
  CTransInPlaceOutputPin* OutputPin() const {
    return static_cast<CTransInPlaceOutputPin*>(m_pOutput);
  }

 protected:
  // A copy of pSource in an output buffer, or null.
  IMediaSample* Copy(IMediaSample* pSource);
  BOOL TypesMatch();
  // True when the input and the output use different allocators (a copy is needed).
  BOOL UsingDifferentAllocators() const;

  bool m_bModifiesData;

 private:
  // The copying transform does not apply to an in-place filter.
  HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override {
    (void)pIn;
    (void)pOut;
    return E_UNEXPECTED;
  }

  CTransformInputPin* MakeInputPin(HRESULT* phr) override;
  CTransformOutputPin* MakeOutputPin(HRESULT* phr) override;

  friend class CTransInPlaceInputPin;
  friend class CTransInPlaceOutputPin;
};
