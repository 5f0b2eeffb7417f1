// A rendering filter for graph tests: its input pin "Input" records every sample (buffer
// address, bytes, times, a type change) and every stream event and state change in the
// order they arrive, and can be told to insist on its own allocator, to fail, to hold a
// sample until a flush, or to hold an end of stream and then question the upstream pin.
// The filter passes seeking upstream like a renderer.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/baseclasses/streams.h"

struct CapturedSample {
  BYTE* buffer;                 // the address the sample's GetPointer gave
  std::vector<BYTE> bytes;      // its actual data
  REFERENCE_TIME start;
  REFERENCE_TIME stop;
  bool timed;
  bool typeChanged;
  CMediaType type;              // the type carried by the sample, when typeChanged
};

// Events in arrival order: "sample", "eos", "beginflush", "endflush", "segment",
// "pause", "run", "stop".
struct CapturedEvent {
  std::string kind;
  REFERENCE_TIME start;  // for "segment"
};

// What the upstream pin answered during a held end of stream.
struct UpstreamAnswers {
  HRESULT connectedTo = E_FAIL;
  const IPin* peerOfUpstream = nullptr;  // for comparison only: no reference kept
  HRESULT connectionType = E_FAIL;
  HRESULT seeking = E_FAIL;              // QueryInterface for IMediaSeeking
  HRESULT stop = E_FAIL;                 // its GetStopPosition
  LONGLONG stopPosition = 0;
};

class CCaptureSink;

class CCaptureSinkPin : public CBaseInputPin {
 public:
  CCaptureSinkPin(CCaptureSink* pSink, CCritSec* pLock, HRESULT* phr);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

 private:
  CCaptureSink* const m_pSink;
};

class CCaptureSink : public CBaseFilter {
 public:
  // Accepts exactly the given types; an empty list accepts any MEDIATYPE_Video.
  explicit CCaptureSink(const std::vector<CMediaType>& accepted = {});
  ~CCaptureSink() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;
  IPin* InputPin() { return &m_Pin; }

  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  // Behaviour for the next connection or samples.
  void SetAccepted(const std::vector<CMediaType>& accepted);
  void InsistOnOwnAllocator(bool insist) { m_bOwnAllocator = insist; }
  void SetRequirements(const ALLOCATOR_PROPERTIES& props) { m_Requirements = props; m_bHasRequirements = true; }
  void SetReceiveResult(HRESULT hr) { m_ReceiveResult = hr; }
  // The next sample blocks inside Receive until BeginFlush (or Unblock).
  void BlockNextSample();
  // The next end of stream blocks inside EndOfStream until Unblock; then, still on the
  // streaming thread and before it returns, it asks the upstream pin what Wine's renderers
  // ask at the end of a stream: its peer, its type and its stop position.
  void HoldNextEndOfStream();
  void Unblock();
  UpstreamAnswers Answers();

  // Sends a quality message upstream through the connected pin.
  HRESULT SendQuality(const Quality& q);

  std::vector<CapturedSample> Samples();
  std::vector<CapturedEvent> Events();
  std::vector<std::string> EventKinds();
  void Clear();
  // Waits (up to ms) until at least count samples, or an event of the kind, arrived.
  bool WaitForSamples(size_t count, DWORD ms);
  bool WaitForEvent(const std::string& kind, DWORD ms);
  // True once a sample is blocked inside Receive, or an end of stream is held.
  bool WaitUntilBlocked(DWORD ms);

  IMemAllocator* OwnAllocator() { return m_pOwnAllocator; }

 private:
  friend class CCaptureSinkPin;
  void Record(const std::string& kind, REFERENCE_TIME start = 0);
  UpstreamAnswers AskUpstream();

  CCritSec m_csFilter;
  CCaptureSinkPin m_Pin;
  CPosPassThru* m_pPosition;  // aggregated by the sink
  std::vector<CMediaType> m_Accepted;
  bool m_bOwnAllocator = false;
  IMemAllocator* m_pOwnAllocator = nullptr;
  bool m_bHasRequirements = false;
  ALLOCATOR_PROPERTIES m_Requirements = {};
  HRESULT m_ReceiveResult = S_OK;

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<CapturedSample> m_Samples;
  std::vector<CapturedEvent> m_Events;
  bool m_bBlockNext = false;
  bool m_bHoldEndOfStream = false;
  bool m_bBlocked = false;
  UpstreamAnswers m_Answers;
};
