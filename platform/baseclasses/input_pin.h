// CBaseInputPin: IMemInputPin, the allocator the upstream pin negotiates, and the checks
// every sample and stream event passes.
#pragma once

#include "base_pin.h"

class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                LPCWSTR pName);
  ~CBaseInputPin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IMemInputPin
  // Our allocator, made (a system memory allocator) on first request.
  STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
  // Checks the sample (CheckStreaming and an acceptable type change) and keeps its
  // properties in m_SampleProps; a derived pin calls it first and then does the work.
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, long nSamples,
                               long* nSamplesProcessed) override;
  // S_OK when any downstream input pin of the filter may block (or there is none).
  STDMETHODIMP ReceiveCanBlock() override;

  // IPin: flushing state only; a derived pin passes the calls on.
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  // IQualityControl: a quality sink set through SetSink is honoured by PassNotify.
  STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

  HRESULT BreakConnect() override;
  HRESULT Inactive() override;

  // Sends q upstream: to the sink set through SetSink, else to the connected pin.
  HRESULT PassNotify(Quality& q);
  // S_OK while samples may flow; VFW_E_NOT_CONNECTED, VFW_E_WRONG_STATE (stopped),
  // S_FALSE (flushing) or VFW_E_RUNTIME_ERROR otherwise.
  virtual HRESULT CheckStreaming();

  BOOL IsReadOnly() const { return m_bReadOnly; }
  BOOL IsFlushing() const { return m_bFlushing; }
  // The allocator in use, without a reference added.
  IMemAllocator* PeekAllocator() const { return m_pAllocator; }
  // Properties of the sample being received (valid inside Receive).
  AM_SAMPLE2_PROPERTIES* SampleProps() { return &m_SampleProps; }

 protected:
  IMemAllocator* m_pAllocator;
  BYTE m_bReadOnly;
  BYTE m_bFlushing;
  AM_SAMPLE2_PROPERTIES m_SampleProps;
};
