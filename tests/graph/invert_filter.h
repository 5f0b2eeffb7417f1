// A small in-place filter on our base classes for the graph tests: it inverts every byte
// of each frame. Tests choose the subtypes it accepts and the result of Transform for any
// sample, and read back which buffers Transform worked on.
#pragma once

#include <mutex>
#include <vector>

#include "platform/baseclasses/streams.h"

extern const CLSID CLSID_TestInvert;
extern const AMOVIESETUP_FILTER g_TestInvertSetup;

class CInvertFilter : public CTransInPlaceFilter {
 public:
  static CUnknown* CALLBACK CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
  CInvertFilter(LPUNKNOWN pUnk, HRESULT* phr, bool bModifiesData = true);

  // MEDIATYPE_Video with FORMAT_VideoInfo or FORMAT_VideoInfo2 and one of these
  // subtypes (at first RGB24, RGB32 and YUY2).
  void SetAcceptedSubtypes(const std::vector<GUID>& subtypes);
  // Transform answers hr for the sample with this index (counted from 0), S_OK otherwise.
  void SetResultForSample(int index, HRESULT hr);
  std::vector<BYTE*> TransformedBuffers();
  int CompleteConnectCalls(PIN_DIRECTION dir);

  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* pReceivePin) override;
  HRESULT Transform(IMediaSample* pSample) override;

  // For tests that look at the base's state directly.
  CTransInPlaceInputPin* Input() {
    GetPin(0);
    return InputPin();
  }
  CTransInPlaceOutputPin* Output() {
    GetPin(1);
    return OutputPin();
  }
  CCritSec* ReceiveLock() { return &m_csReceive; }

 private:
  std::mutex m_mutex;
  std::vector<GUID> m_subtypes;
  std::vector<std::pair<int, HRESULT>> m_results;
  std::vector<BYTE*> m_buffers;
  int m_inputConnects = 0;
  int m_outputConnects = 0;
  int m_samples = 0;
};
