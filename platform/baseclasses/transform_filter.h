// CTransformFilter: one input pin "Input", one output pin "Output", and a Transform from
// an input sample into an output sample under the receive lock.
#pragma once

#include "base_filter.h"
#include "input_pin.h"
#include "output_pin.h"

class CTransformFilter;
class CPosPassThru;

class CTransformInputPin : public CBaseInputPin {
 public:
  CTransformInputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr,
                     LPCWSTR pName);

  // The filter's CheckInputType, and its CheckTransform against a connected output.
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;

  // Under the receive lock: the base checks, then the filter's Receive.
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

  // Also VFW_E_NOT_CONNECTED while the output is unconnected.
  HRESULT CheckStreaming() override;

 protected:
  CTransformFilter* m_pTransformFilter;
};

class CTransformOutputPin : public CBaseOutputPin {
 public:
  CTransformOutputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr,
                      LPCWSTR pName);
  ~CTransformOutputPin() override;

  DECLARE_IUNKNOWN
  // Adds IMediaSeeking and IMediaPosition, passed upstream through the input pin.
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // The filter's CheckTransform from the input's type; refused while the input is
  // unconnected.
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;

  // Quality from downstream: the filter's AlterQuality, else passed upstream.
  STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

 protected:
  CTransformFilter* m_pTransformFilter;
  CPosPassThru* m_pPosition;  // aggregated by the pin, made on first request
  CCritSec m_csPosition;      // for making m_pPosition only
};

class CTransformFilter : public CBaseFilter {
 public:
  CTransformFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid);
  ~CTransformFilter() override;

  int GetPinCount() override { return 2; }
  // Made on first request: 0 is "Input", 1 is "Output".
  CBasePin* GetPin(int n) override;

  // Stop: input inactive first, then under the receive lock the output and StopStreaming.
  STDMETHODIMP Stop() override;
  // Pause with no input connection sends one end of stream downstream; from stopped,
  // StartStreaming runs under the receive lock.
  STDMETHODIMP Pause() override;

  // What a derived filter overrides.
  virtual HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut);
  virtual HRESULT CheckInputType(const CMediaType* mtIn) = 0;
  virtual HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) = 0;
  virtual HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) = 0;
  virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) = 0;
  virtual HRESULT StartStreaming() { return S_OK; }
  virtual HRESULT StopStreaming() { return S_OK; }
  // S_FALSE passes the quality message upstream.
  virtual HRESULT AlterQuality(Quality q) { (void)q; return S_FALSE; }
  virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt);
  virtual HRESULT CheckConnect(PIN_DIRECTION dir, IPin* pPin);
  virtual HRESULT BreakConnect(PIN_DIRECTION dir);
  virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin);

  // One sample from the input pin, called with the receive lock held.
  virtual HRESULT Receive(IMediaSample* pSample);
  // Stream events from the input pin, passed on through the output pin.
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();
  virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

 protected:
  // The pins GetPin makes; an in-place filter makes its own kinds.
  virtual CTransformInputPin* MakeInputPin(HRESULT* phr);
  virtual CTransformOutputPin* MakeOutputPin(HRESULT* phr);
  // An output sample for pSource, with its times and flags copied.
  HRESULT InitializeOutputSample(IMediaSample* pSource, IMediaSample** ppOutSample);

  BOOL m_bEOSDelivered;     // an end of stream went out because the input was unconnected
  BOOL m_bSampleSkipped;    // a sample was dropped since the last discontinuity
  BOOL m_bQualityChanged;   // the quality-change event went out since the last pause
  CCritSec m_csFilter;      // the filter lock
  CCritSec m_csReceive;     // the receive lock
  CTransformInputPin* m_pInput;
  CTransformOutputPin* m_pOutput;

  friend class CTransformInputPin;
  friend class CTransformOutputPin;
};
