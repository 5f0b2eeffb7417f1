// CBaseOutputPin: allocator negotiation with the downstream IMemInputPin, delivery of
// samples and stream events.
#pragma once

#include "base_pin.h"

class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                 LPCWSTR pName);
  ~CBaseOutputPin() override;

  // Negotiates the allocator (DecideAllocator) once the peer has taken the connection.
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  // The peer must be an IMemInputPin.
  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;

  // The downstream pin's allocator when it has one and it can be sized, else our own.
  virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc);
  // Sets the allocator's properties; pProp holds the downstream pin's requirements.
  virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) = 0;
  // A system memory allocator.
  virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);

  virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                    REFERENCE_TIME* pEndTime, DWORD dwFlags);
  virtual HRESULT Deliver(IMediaSample* pSample);
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

  // Commits the allocator when the filter leaves the stopped state, decommits on stop.
  HRESULT Active() override;
  HRESULT Inactive() override;

  // Stream events only travel downstream: an output pin refuses them.
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;

  IMemAllocator* PeekAllocator() const { return m_pAllocator; }
  IMemInputPin* ConnectedIMemInputPin() const { return m_pInputPin; }
  // Replaces the allocator in use (a reference is taken); for filters that pass one on.
  void SetAllocator(IMemAllocator* pAllocator);

 protected:
  IMemAllocator* m_pAllocator;
  IMemInputPin* m_pInputPin;   // the peer's IMemInputPin, with a reference
};
