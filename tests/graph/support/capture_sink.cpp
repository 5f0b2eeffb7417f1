/*
 * Ends a graph and keeps a copy of what reaches it, so that a test can wait for it and compare it.
 * The upstream thread calls the pin, which copies each sample into the sink and adds an event to
 * the shared list; the test thread reads copies of both or sleeps on m_changed. m_mutex guards the
 * lists, the hold flags and the answers, while the settings for types, allocator and result lie
 * outside it. A hold is armed first, then seen with WaitUntilBlocked, and ended by Unblock, a
 * flush or Stop.
 */
#include "capture_sink.h"

#include <chrono>

namespace {
const GUID kCaptureSinkClsid = {0x5b0d3a52, 0x8e21, 0x4c55, {0x9d, 0x1a, 0x3e, 0x61, 0x0f, 0x2c, 0x71, 0x02}};
}  // namespace

CCaptureSinkPin::CCaptureSinkPin(CCaptureSink* pSink, CCritSec* pLock, HRESULT* phr)
    : CBaseInputPin(nullptr, pSink, pLock, phr, L"Input"), m_pSink(pSink) {}

HRESULT CCaptureSinkPin::CheckMediaType(const CMediaType* pmt) {
  // S_FALSE is the refusal here, although SUCCEEDED would take it for success.
  if (m_pSink->m_Accepted.empty()) return IsEqualGUID(pmt->majortype, MEDIATYPE_Video) ? S_OK : S_FALSE;
  for (const CMediaType& t : m_pSink->m_Accepted)
    if (t == *pmt) return S_OK;
  return S_FALSE;
}

STDMETHODIMP CCaptureSinkPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
  if (m_pSink->m_bOwnAllocator) {
    // Only the allocator we hand out ourselves.
    IMemAllocator* own = nullptr;
    // GetAllocator returns an added reference, given back at once because only the address is
    // compared. m_pOwnAllocator therefore owns nothing.
    GetAllocator(&own);
    if (own) own->Release();
    if (pAllocator != own) return E_FAIL;
    m_pSink->m_pOwnAllocator = own;
  }
  return CBaseInputPin::NotifyAllocator(pAllocator, bReadOnly);
}

STDMETHODIMP CCaptureSinkPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
  if (!pProps) return E_POINTER;
  if (!m_pSink->m_bHasRequirements) return E_NOTIMPL;
  *pProps = m_pSink->m_Requirements;
  return S_OK;
}

STDMETHODIMP CCaptureSinkPin::Receive(IMediaSample* pSample) {
  // When the base class turns the sample down, for example during a flush, neither the sample nor
  // an event is recorded.
  HRESULT hr = CBaseInputPin::Receive(pSample);
  if (hr != S_OK) return hr;
  CapturedSample c;
  c.buffer = nullptr;
  pSample->GetPointer(&c.buffer);
  const long length = pSample->GetActualDataLength();
  // Copied because the buffer can go back to its allocator and be refilled once Receive has
  // returned.
  if (c.buffer && length > 0) c.bytes.assign(c.buffer, c.buffer + length);
  c.start = c.stop = 0;
  c.timed = SUCCEEDED(pSample->GetTime(&c.start, &c.stop));
  AM_MEDIA_TYPE* changed = nullptr;
  // S_FALSE means no type change. A type that does come back is ours to free, hence the copy and
  // DeleteMediaType.
  c.typeChanged = pSample->GetMediaType(&changed) == S_OK && changed;
  if (c.typeChanged) {
    c.type.Set(*changed);
    DeleteMediaType(changed);
  }
  {
    std::unique_lock<std::mutex> lock(m_pSink->m_mutex);
    m_pSink->m_Samples.push_back(std::move(c));
    // Added by hand because Record would lock m_mutex again, and this thread already holds it.
    m_pSink->m_Events.push_back({"sample", 0});
    if (m_pSink->m_bBlockNext) {
      m_pSink->m_bBlockNext = false;
      m_pSink->m_bBlocked = true;
      m_pSink->m_changed.notify_all();
      // The wait lets go of m_mutex, so the test can read the sample just stored and call Unblock.
      m_pSink->m_changed.wait(lock, [this] { return !m_pSink->m_bBlocked; });
    }
    m_pSink->m_changed.notify_all();
  }
  return m_pSink->m_ReceiveResult;
}

STDMETHODIMP CCaptureSinkPin::EndOfStream() {
  bool held = false;
  {
    std::unique_lock<std::mutex> lock(m_pSink->m_mutex);
    if (m_pSink->m_bHoldEndOfStream) {
      m_pSink->m_bHoldEndOfStream = false;
      m_pSink->m_bBlocked = true;
      held = true;
      m_pSink->m_changed.notify_all();
      m_pSink->m_changed.wait(lock, [this] { return !m_pSink->m_bBlocked; });
    }
  }
  if (held) {
    // Asked without m_mutex, since these calls run code of other filters that may come back to the
    // sink.
    const UpstreamAnswers answers = m_pSink->AskUpstream();
    std::lock_guard<std::mutex> lock(m_pSink->m_mutex);
    m_pSink->m_Answers = answers;
  }
  // Comes after the answers are stored, so a test that waited for "eos" can read Answers at once.
  m_pSink->Record("eos");
  m_pSink->NotifyEvent(EC_COMPLETE, S_OK, 0);
  return S_OK;
}

STDMETHODIMP CCaptureSinkPin::BeginFlush() {
  // The base class starts refusing samples first; only then is a held Receive let go, so that the
  // next sample can't slip in during the flush.
  CBaseInputPin::BeginFlush();
  m_pSink->Record("beginflush");
  m_pSink->Unblock();
  return S_OK;
}

STDMETHODIMP CCaptureSinkPin::EndFlush() {
  CBaseInputPin::EndFlush();
  m_pSink->Record("endflush");
  return S_OK;
}

STDMETHODIMP CCaptureSinkPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  CBasePin::NewSegment(tStart, tStop, dRate);
  m_pSink->Record("segment", tStart);
  return S_OK;
}

CCaptureSink::CCaptureSink(const std::vector<CMediaType>& accepted)
    : CBaseFilter(nullptr, nullptr, &m_csFilter, kCaptureSinkClsid),
      m_Pin(this, &m_csFilter, nullptr),
      m_pPosition(nullptr),
      m_Accepted(accepted) {}

CCaptureSink::~CCaptureSink() {
  if (m_pPosition) m_pPosition->NonDelegatingRelease();
}

STDMETHODIMP CCaptureSink::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IMediaSeeking) || IsEqualIID(riid, IID_IMediaPosition)) {
    CAutoLock lock(&m_csFilter);
    if (!m_pPosition) {
      HRESULT hr = S_OK;
      // Made on the first request, with the sink as its outer object. It reaches the upstream
      // filter through m_Pin.
      m_pPosition = new CPosPassThru(nullptr, GetOwner(), &hr, &m_Pin);
      // A plain AddRef would count on the sink instead. The destructor gives this reference back
      // in the same way.
      m_pPosition->NonDelegatingAddRef();
    }
    // A delegating query would come straight back to this method.
    return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
  }
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CCaptureSink::GetPin(int n) { return n == 0 ? &m_Pin : nullptr; }

STDMETHODIMP CCaptureSink::Stop() {
  // A thread held in Receive or EndOfStream has to be freed first, or an upstream filter could
  // wait for it forever when it stops.
  Unblock();
  const HRESULT hr = CBaseFilter::Stop();
  Record("stop");
  return hr;
}

STDMETHODIMP CCaptureSink::Pause() {
  const HRESULT hr = CBaseFilter::Pause();
  Record("pause");
  return hr;
}

STDMETHODIMP CCaptureSink::Run(REFERENCE_TIME tStart) {
  const HRESULT hr = CBaseFilter::Run(tStart);
  Record("run");
  return hr;
}

void CCaptureSink::SetAccepted(const std::vector<CMediaType>& accepted) {
  CAutoLock lock(&m_csFilter);
  m_Accepted = accepted;
}

void CCaptureSink::BlockNextSample() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bBlockNext = true;
}

void CCaptureSink::HoldNextEndOfStream() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bHoldEndOfStream = true;
}

UpstreamAnswers CCaptureSink::AskUpstream() {
  UpstreamAnswers a;
  IPin* upstream = m_Pin.GetConnected();
  if (!upstream) return a;
  IPin* back = nullptr;
  a.connectedTo = upstream->ConnectedTo(&back);
  a.peerOfUpstream = back;
  if (back) back->Release();
  AM_MEDIA_TYPE mt = {};
  a.connectionType = upstream->ConnectionMediaType(&mt);
  if (SUCCEEDED(a.connectionType)) FreeMediaType(mt);
  IMediaSeeking* seeking = nullptr;
  a.seeking = upstream->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
  if (seeking) {
    a.stop = seeking->GetStopPosition(&a.stopPosition);
    seeking->Release();
  }
  return a;
}

UpstreamAnswers CCaptureSink::Answers() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_Answers;
}

void CCaptureSink::Unblock() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Also drops holds that are armed but not yet reached, so they have to be armed again after a
  // flush or Stop.
  m_bBlockNext = false;
  m_bHoldEndOfStream = false;
  m_bBlocked = false;
  m_changed.notify_all();
}

HRESULT CCaptureSink::SendQuality(const Quality& q) {
  IPin* peer = m_Pin.GetConnected();
  if (!peer) return VFW_E_NOT_CONNECTED;
  IQualityControl* qc = nullptr;
  HRESULT hr = peer->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&qc));
  if (FAILED(hr)) return hr;
  hr = qc->Notify(static_cast<IBaseFilter*>(this), q);
  qc->Release();
  return hr;
}

void CCaptureSink::Record(const std::string& kind, REFERENCE_TIME start) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_Events.push_back({kind, start});
  m_changed.notify_all();
}

std::vector<CapturedSample> CCaptureSink::Samples() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_Samples;
}

std::vector<CapturedEvent> CCaptureSink::Events() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_Events;
}

std::vector<std::string> CCaptureSink::EventKinds() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::string> kinds;
  for (const CapturedEvent& e : m_Events) kinds.push_back(e.kind);
  return kinds;
}

void CCaptureSink::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_Samples.clear();
  m_Events.clear();
}

bool CCaptureSink::WaitForSamples(size_t count, DWORD ms) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(ms),
                            [&] { return m_Samples.size() >= count; });
}

bool CCaptureSink::WaitForEvent(const std::string& kind, DWORD ms) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
    // Events from earlier count too. Call Clear first to wait for a new one.
    for (const CapturedEvent& e : m_Events)
      if (e.kind == kind) return true;
    return false;
  });
}

bool CCaptureSink::WaitUntilBlocked(DWORD ms) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Looks at the present state: a hold that has already been released gives false.
  return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_bBlocked; });
}
