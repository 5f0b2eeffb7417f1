// A source filter for graph tests: the test thread pushes frames of any media type, with
// a type change on any sample, and the source records what comes back upstream (quality
// messages, seeking calls). Its one output pin is named "Output".
#pragma once

#include <mutex>
#include <vector>

#include "platform/baseclasses/streams.h"

class CPushSource;

class CPushSourcePin : public CBaseOutputPin, public CSourceSeekingAnswers {
 public:
  CPushSourcePin(CPushSource* pSource, CCritSec* pLock, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // While the source's ReportTypeLate is set, ConnectionMediaType fails until Connect has
  // returned, as with peers that become connected only then.
  STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
  HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) override;
  STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

  // IMediaSeeking in media time, over a stream of 10 seconds; positions are recorded.
  STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                 const GUID* pSourceFormat) override;
  STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                            DWORD dwStopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;

 private:
  CPushSource* const m_pSource;
  bool m_bConnecting = false;
};

class CPushSource : public CBaseFilter {
 public:
  // Offers types[0], types[1], ... in that order and accepts exactly those.
  explicit CPushSource(const std::vector<CMediaType>& types);
  ~CPushSource() override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;
  IPin* OutputPin() { return &m_Pin; }
  // Replaces the types offered; only while unconnected.
  void SetTypes(const std::vector<CMediaType>& types);

  // Buffers asked for in allocator negotiation (size 0: the connected type's sample size).
  void SetBufferRequest(long count, long size);
  // Tell downstream the buffers are read-only.
  void SetReadOnly(bool bReadOnly) { m_bReadOnly = bReadOnly; }
  // Never take the downstream pin's allocator.
  void UseOwnAllocator(bool bOwn) { m_bOwnAllocator = bOwn; }
  // The pin cannot tell its connection type while connecting.
  void ReportTypeLate(bool late) { m_bLateType = late; }
  // Our own allocator's buffers never grow past maxBytes, whatever is asked for later.
  void LimitOwnBuffers(long maxBytes) { m_cbMaxBuffer = maxBytes; }

  // One sample: bytes copied into a fresh buffer, times set, an optional type change.
  // Returns what the downstream Receive returned; *pBuffer gets the buffer's address.
  HRESULT Deliver(const void* data, long length, REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                  const AM_MEDIA_TYPE* newType = nullptr, BYTE** pBuffer = nullptr);
  HRESULT DeliverEndOfStream();
  HRESULT DeliverBeginFlush();
  HRESULT DeliverEndFlush();
  HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

  IMemAllocator* Allocator() { return m_Pin.PeekAllocator(); }

  // What came back upstream.
  std::vector<Quality> Qualities();
  std::vector<LONGLONG> SeekPositions();
  LONGLONG CurrentPosition();

 private:
  friend class CPushSourcePin;
  CCritSec m_csFilter;
  CPushSourcePin m_Pin;
  std::vector<CMediaType> m_Types;
  long m_cBuffers = 2;
  long m_cbBuffer = 0;
  bool m_bReadOnly = false;
  bool m_bOwnAllocator = false;
  long m_cbMaxBuffer = 0;
  bool m_bLateType = false;
  std::mutex m_mutex;
  std::vector<Quality> m_Qualities;
  std::vector<LONGLONG> m_Seeks;
  LONGLONG m_Position = 0;
  LONGLONG m_Stop = 100000000;
};
