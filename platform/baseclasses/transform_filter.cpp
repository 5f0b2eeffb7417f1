/*
 * Joins one input pin and one output pin to a filter that turns each input sample into an output
 * sample. The pins hold little logic: they forward type checks, connection steps and stream calls
 * to the filter's virtual methods, where a derived class steps in. Samples and end of stream run
 * under m_csReceive, while state changes and flushes take m_csFilter. Where both are needed,
 * m_csFilter comes first, so code called with the receive lock held must not wait for the filter
 * lock. GetPin makes the pins as a pair, and other methods rely on that.
 */
#include "platform/baseclasses/transform_filter.h"

#include <new>

#include "platform/baseclasses/seeking_passthru.h"

// ---- input pin ----

CTransformInputPin::CTransformInputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter,
                                       HRESULT* phr, LPCWSTR pName)
    : CBaseInputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

// Until the output is connected CheckInputType alone decides; after that the pair must also pass
// CheckTransform, so the input cannot take a type the existing output type does not go with.
HRESULT CTransformInputPin::CheckMediaType(const CMediaType* pmt) {
  HRESULT hr = m_pTransformFilter->CheckInputType(pmt);
  if (hr != S_OK) return hr;
  CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
  if (out && out->IsConnected())
    return m_pTransformFilter->CheckTransform(pmt, &out->CurrentMediaType());
  return S_OK;
}

// The pin records the type first, so the filter's SetMediaType can already read it through
// CurrentMediaType.
HRESULT CTransformInputPin::SetMediaType(const CMediaType* pmt) {
  const HRESULT hr = CBasePin::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_INPUT, pmt);
}

// The filter can veto the peer before the base pin looks at it.
HRESULT CTransformInputPin::CheckConnect(IPin* pPin) {
  const HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin);
  if (FAILED(hr)) return hr;
  return CBaseInputPin::CheckConnect(pPin);
}

// The filter hears of the break before the base pin undoes the connection. Its result is not used;
// the base pin's is returned.
HRESULT CTransformInputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_INPUT);
  return CBaseInputPin::BreakConnect();
}

// The filter's hook runs only after the base pin has completed its part, and a failure from the
// hook fails the connection.
HRESULT CTransformInputPin::CompleteConnect(IPin* pReceivePin) {
  const HRESULT hr = CBaseInputPin::CompleteConnect(pReceivePin);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
}

// With the output unconnected a sample has nowhere to go. This test is what lets the code behind
// it use m_pOutput without checking it again.
HRESULT CTransformInputPin::CheckStreaming() {
  CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
  if (!out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
  return CBaseInputPin::CheckStreaming();
}

// The lock is held until the filter's Receive returns, delivery included, so samples are handled
// one at a time and Stop can wait for the current one.
STDMETHODIMP CTransformInputPin::Receive(IMediaSample* pSample) {
  CAutoLock lock(&m_pTransformFilter->m_csReceive);
  // Must come before the filter's Receive, which reads the SampleProps filled in here. S_FALSE, as
  // during a flush, also ends the call, and the filter never sees the sample.
  const HRESULT hr = CBaseInputPin::Receive(pSample);
  if (hr != S_OK) return hr;
  return m_pTransformFilter->Receive(pSample);
}

STDMETHODIMP CTransformInputPin::EndOfStream() {
  // Taking the receive lock keeps the end of stream from overtaking a sample still being
  // transformed or delivered.
  CAutoLock lock(&m_pTransformFilter->m_csReceive);
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return m_pTransformFilter->EndOfStream();
}

// Flushing does not wait for the receive lock: a sample blocked downstream holds it, and
// the flush passed downstream is what frees it.
STDMETHODIMP CTransformInputPin::BeginFlush() {
  CAutoLock lock(&m_pTransformFilter->m_csFilter);
  CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
  if (!IsConnected() || !out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
  // The input begins flushing first, so it turns new samples away before downstream is told to
  // drop what it has.
  const HRESULT hr = CBaseInputPin::BeginFlush();
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->BeginFlush();
}

STDMETHODIMP CTransformInputPin::EndFlush() {
  CAutoLock lock(&m_pTransformFilter->m_csFilter);
  CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
  if (!IsConnected() || !out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
  // The reverse of BeginFlush: downstream leaves the flush before the input accepts samples again,
  // or the first new sample could meet a pin still flushing.
  const HRESULT hr = m_pTransformFilter->EndFlush();
  if (FAILED(hr)) return hr;
  return CBaseInputPin::EndFlush();
}

STDMETHODIMP CTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                            double dRate) {
  // Stores the segment on the input pin itself; the filter's NewSegment then carries it
  // downstream.
  CBasePin::NewSegment(tStart, tStop, dRate);
  return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}

// ---- output pin ----

CTransformOutputPin::CTransformOutputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter,
                                         HRESULT* phr, LPCWSTR pName)
    : CBaseOutputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter),
      m_pPosition(nullptr) {}

// Balances the NonDelegatingAddRef made when the object was created. A plain Release would go to
// the pin, its outer owner.
CTransformOutputPin::~CTransformOutputPin() {
  if (m_pPosition) m_pPosition->NonDelegatingRelease();
}

STDMETHODIMP CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IMediaSeeking) || IsEqualIID(riid, IID_IMediaPosition)) {
    // Not the filter lock: a renderer asks for this from its streaming thread at the end
    // of a stream, while Stop may hold the filter lock waiting for that thread.
    CAutoLock lock(&m_csPosition);
    // The lock makes test and creation one step, so two threads asking together still get a single
    // object.
    if (!m_pPosition) {
      HRESULT hr = S_OK;
      CPosPassThru* pass = new (std::nothrow)
          CPosPassThru(nullptr, GetOwner(), &hr, static_cast<IPin*>(m_pTransformFilter->m_pInput));
      if (!pass) return E_OUTOFMEMORY;
      if (FAILED(hr)) {
        // No reference has been taken yet, so the object is deleted directly, and m_pPosition
        // stays null for a later request to try again.
        delete pass;
        return hr;
      }
      // Held through its inner unknown: the pin owns the aggregated object. Called as
      // INonDelegatingUnknown, never through an IUnknown alias of it, which a compiler
      // that knows the object's type would send to the delegating methods instead.
      m_pPosition = pass;
      m_pPosition->NonDelegatingAddRef();
    }
    return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
  }
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// Output types are judged against the input's current type, so the input has to be connected
// first.
HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* pmt) {
  CTransformInputPin* in = m_pTransformFilter->m_pInput;
  if (!in || !in->IsConnected()) return E_UNEXPECTED;
  return m_pTransformFilter->CheckTransform(&in->CurrentMediaType(), pmt);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* pmt) {
  const HRESULT hr = CBasePin::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmt);
}

// Connection steps on this side mirror the input pin: the filter is asked first in CheckConnect
// and BreakConnect, and last in CompleteConnect.
HRESULT CTransformOutputPin::CheckConnect(IPin* pPin) {
  const HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
  if (FAILED(hr)) return hr;
  return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CTransformOutputPin::BreakConnect() {
  m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
  return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* pReceivePin) {
  const HRESULT hr = CBaseOutputPin::CompleteConnect(pReceivePin);
  if (FAILED(hr)) return hr;
  return m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
  return m_pTransformFilter->DecideBufferSize(pAlloc, pProp);
}

HRESULT CTransformOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  CTransformInputPin* in = m_pTransformFilter->m_pInput;
  if (!in || !in->IsConnected()) return E_UNEXPECTED;
  return m_pTransformFilter->GetMediaType(iPosition, pMediaType);
}

STDMETHODIMP CTransformOutputPin::Notify(IBaseFilter* pSender, Quality q) {
  (void)pSender;
  const HRESULT hr = m_pTransformFilter->AlterQuality(q);
  // Only S_FALSE sends the message on to the input's peer; S_OK or an error from AlterQuality is
  // the final answer.
  if (hr != S_FALSE) return hr;
  CTransformInputPin* in = m_pTransformFilter->m_pInput;
  return in ? in->PassNotify(q) : VFW_E_NOT_FOUND;
}

// ---- filter ----

CTransformFilter::CTransformFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid),
      m_bEOSDelivered(FALSE),
      m_bSampleSkipped(FALSE),
      m_bQualityChanged(FALSE),
      m_pInput(nullptr),
      m_pOutput(nullptr) {}

// The filter owns both pins. Either may be null here if GetPin was never called or failed.
CTransformFilter::~CTransformFilter() {
  delete m_pInput;
  delete m_pOutput;
}

// Called from GetPin and not from the constructor, where a virtual call would not yet reach a
// derived class's override.
CTransformInputPin* CTransformFilter::MakeInputPin(HRESULT* phr) {
  return new (std::nothrow) CTransformInputPin(nullptr, this, phr, L"Input");
}

CTransformOutputPin* CTransformFilter::MakeOutputPin(HRESULT* phr) {
  return new (std::nothrow) CTransformOutputPin(nullptr, this, phr, L"Output");
}

// Keeps the rule that both pins exist or neither does. If the output cannot be made the input is
// deleted too, and the next call starts afresh; Stop and Pause therefore test m_pInput and then
// use m_pOutput freely.
CBasePin* CTransformFilter::GetPin(int n) {
  CAutoLock lock(&m_csFilter);
  if (!m_pInput) {
    HRESULT hr = S_OK;
    m_pInput = MakeInputPin(&hr);
    // A pin can be allocated and still report failure through phr, so both are checked.
    if (m_pInput && FAILED(hr)) {
      delete m_pInput;
      m_pInput = nullptr;
    }
    if (!m_pInput) return nullptr;
    m_pOutput = MakeOutputPin(&hr);
    if (m_pOutput && FAILED(hr)) {
      delete m_pOutput;
      m_pOutput = nullptr;
    }
    if (!m_pOutput) {
      delete m_pInput;
      m_pInput = nullptr;
      return nullptr;
    }
  }
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

STDMETHODIMP CTransformFilter::Stop() {
  CAutoLock lock(&m_csFilter);
  if (m_State == State_Stopped) return S_OK;
  // Without both connections Pause did not call StartStreaming, so StopStreaming is not called
  // either.
  if (!m_pInput || !m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
    m_State = State_Stopped;
    m_bEOSDelivered = FALSE;
    return S_OK;
  }
  // The input first, so that nothing new arrives; then wait for the sample in progress.
  m_pInput->Inactive();
  // Taken only after the input is inactive. It blocks until a Receive in progress has returned, so
  // StopStreaming does not run beside Transform.
  CAutoLock receiving(&m_csReceive);
  m_pOutput->Inactive();
  const HRESULT hr = StopStreaming();
  // If StopStreaming fails, the filter keeps its state, and a later Stop goes through these steps
  // again.
  if (SUCCEEDED(hr)) {
    m_State = State_Stopped;
    m_bEOSDelivered = FALSE;
  }
  return hr;
}

STDMETHODIMP CTransformFilter::Pause() {
  CAutoLock lock(&m_csFilter);
  // Makes the pins if nobody has asked for them yet. GetPin takes m_csFilter again, which the
  // owning thread may do.
  GetPin(0);
  HRESULT hr = S_OK;
  if (m_State == State_Paused) {
    // nothing to do
  } else if (!m_pInput || !m_pInput->IsConnected()) {
    // Nothing will arrive: tell downstream at once so it does not wait for data.
    if (m_pOutput && m_pOutput->IsConnected() && !m_bEOSDelivered) {
      m_pOutput->DeliverEndOfStream();
      // Stays set until Stop, so pausing again after running does not send a second end of stream.
      m_bEOSDelivered = TRUE;
    }
    m_State = State_Paused;
  } else if (!m_pOutput->IsConnected()) {
    m_State = State_Paused;
  } else {
    // Going from running back to paused skips this, so StartStreaming runs once for each start
    // from stopped.
    if (m_State == State_Stopped) {
      CAutoLock receiving(&m_csReceive);
      hr = StartStreaming();
    }
    if (SUCCEEDED(hr)) hr = CBaseFilter::Pause();
  }
  // A new pause allows one more quality event and forgets earlier drops, even when pausing failed.
  m_bSampleSkipped = FALSE;
  m_bQualityChanged = FALSE;
  return hr;
}

// A derived filter that relies on the base Receive must override this, or each media sample fails.
HRESULT CTransformFilter::Transform(IMediaSample* pIn, IMediaSample* pOut) {
  (void)pIn;
  (void)pOut;
  return E_UNEXPECTED;
}

HRESULT CTransformFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
  (void)direction;
  (void)pmt;
  return S_OK;
}

HRESULT CTransformFilter::CheckConnect(PIN_DIRECTION dir, IPin* pPin) {
  (void)dir;
  (void)pPin;
  return S_OK;
}

HRESULT CTransformFilter::BreakConnect(PIN_DIRECTION dir) {
  (void)dir;
  return S_OK;
}

HRESULT CTransformFilter::CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin) {
  (void)direction;
  (void)pReceivePin;
  return S_OK;
}

// On success the caller owns one reference to the sample; on failure *ppOutSample stays null.
HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* pSource, IMediaSample** ppOutSample) {
  *ppOutSample = nullptr;
  const AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
  const bool timed = (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
  const bool stopped = (props->dwSampleFlags & AM_SAMPLE_STOPVALID) != 0;
  REFERENCE_TIME tStart = props->tStart;
  REFERENCE_TIME tStop = props->tStop;
  DWORD flags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
  // The delivery flag has the opposite sense of the sample flag: it is set when the input is not a
  // sync point.
  if (!(props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT)) flags |= AM_GBF_NOTASYNCPOINT;
  IMediaSample* out = nullptr;
  // A stop time counts only together with a start time: with only STOPVALID set, both pointers are
  // null and no time is set on the output.
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, timed ? &tStart : nullptr,
                                            timed && stopped ? &tStop : nullptr, flags);
  if (FAILED(hr)) return hr;
  if (timed) out->SetTime(&tStart, stopped ? &tStop : nullptr);
  out->SetSyncPoint((props->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) ? TRUE : FALSE);
  out->SetPreroll((props->dwSampleFlags & AM_SAMPLE_PREROLL) ? TRUE : FALSE);
  // A dropped sample leaves a gap, so the next output sample is marked as a discontinuity even if
  // its input was not. After samples 1, 2 and 3 with 2 dropped, 3 carries the mark.
  out->SetDiscontinuity(
      ((props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) || m_bSampleSkipped) ? TRUE : FALSE);
  // Cleared only once a buffer was obtained; if GetDeliveryBuffer fails, the mark waits for the
  // next sample.
  m_bSampleSkipped = FALSE;
  LONGLONG mtStart = 0;
  LONGLONG mtStop = 0;
  if (pSource->GetMediaTime(&mtStart, &mtStop) == S_OK) out->SetMediaTime(&mtStart, &mtStop);
  *ppOutSample = out;
  return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* pSample) {
  const AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
  // Data of other streams goes downstream as it came, with no output buffer and no Transform.
  if (props->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(pSample);
  IMediaSample* out = nullptr;
  HRESULT hr = InitializeOutputSample(pSample, &out);
  if (FAILED(hr)) return hr;
  hr = Transform(pSample, out);
  if (hr == S_OK) {
    hr = m_pOutput->Deliver(out);
  } else if (hr == S_FALSE) {
    // S_FALSE from Transform means drop this sample. The flag marks the next one, and the event
    // goes out once until the next Pause, however many are dropped.
    m_bSampleSkipped = TRUE;
    if (!m_bQualityChanged) {
      NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
      m_bQualityChanged = TRUE;
    }
    // Upstream must see success here, as S_FALSE from Receive would ask it to stop sending.
    hr = S_OK;
  }
  // Gives up this method's reference on each path, delivered, dropped or failed; downstream adds
  // its own if it keeps the sample.
  out->Release();
  return hr;
}

// Leaves m_bEOSDelivered alone: that flag records only the end of stream that Pause sends itself.
HRESULT CTransformFilter::EndOfStream() {
  return m_pOutput ? m_pOutput->DeliverEndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT CTransformFilter::BeginFlush() {
  return m_pOutput ? m_pOutput->DeliverBeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CTransformFilter::EndFlush() {
  return m_pOutput ? m_pOutput->DeliverEndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  return m_pOutput ? m_pOutput->DeliverNewSegment(tStart, tStop, dRate) : VFW_E_NOT_CONNECTED;
}
