#include "kvsubpic_filter.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "compositor/file_name_answer.h"
#include "filter_registration.h"
#include "video_geometry.h"

CUnknown* WINAPI KVSubPic::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  CUnknown* filter = new (std::nothrow) KVSubPic(outer, phr);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

KVSubPic::KVSubPic(LPUNKNOWN outer, HRESULT* phr)
    : CTransInPlaceFilter(nullptr, outer, CLSID_KVSubPic, phr, true) {
  // The filter still comes into being; its picture entry points and every frame answer
  // E_UNEXPECTED from then on.
  if (!m_Compositor.Utility()) OutputDebugStringW(L"KVSubPic: out of memory to create ImgUtility");
}

KVSubPic::~KVSubPic() = default;

STDMETHODIMP KVSubPic::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IKVSubPic) return GetInterface(static_cast<IKVSubPic*>(this), ppv);
  if (riid == IID_IKVSubPic2) return GetInterface(static_cast<IKVSubPic2*>(this), ppv);
  if (riid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), ppv);
  if (riid == IID_IPersistStream) return GetInterface(static_cast<IPersistStream*>(this), ppv);
  if (riid == IID_ISpecifyPropertyPages)
    return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
}

LPAMOVIESETUP_FILTER KVSubPic::GetSetupData() {
  return const_cast<LPAMOVIESETUP_FILTER>(&g_KVSubPicSetup);
}

HRESULT KVSubPic::CheckInputType(const CMediaType* type) { return CheckVideoType(type); }

HRESULT KVSubPic::CheckTransform(const CMediaType* input, const CMediaType* output) {
  return CheckVideoTransform(input, output);
}

void KVSubPic::ReadConnection(PIN_DIRECTION direction, IPin* peer, const AM_MEDIA_TYPE* ownType) {
  // Our own pin connected with the same type the peer would report; some peers answer
  // ConnectionMediaType only once their ReceiveConnection has returned.
  FrameType frames = m_Compositor.CurrentFrameType();
  AM_MEDIA_TYPE type = {};
  if (direction == PINDIR_INPUT) {
    if (peer && SUCCEEDED(peer->ConnectionMediaType(&type))) {
      ReadVideoGeometry(&type, &frames.rcFrame, &frames.bihFrame);
      FreeMediaType(type);
    } else if (ownType) {
      ReadVideoGeometry(ownType, &frames.rcFrame, &frames.bihFrame);
    }
  }
  type = AM_MEDIA_TYPE();
  if (peer && SUCCEEDED(peer->ConnectionMediaType(&type))) {
    frames.format = FrameFormatOf(&type);
    FreeMediaType(type);
  } else {
    frames.format = FrameFormatOf(ownType);
  }
  m_Compositor.SetFrameType(frames);
}

HRESULT KVSubPic::CompleteConnect(PIN_DIRECTION direction, IPin* peer) {
  CBasePin* own = direction == PINDIR_INPUT ? static_cast<CBasePin*>(m_pInput)
                                            : static_cast<CBasePin*>(m_pOutput);
  ReadConnection(direction, peer, own ? &own->CurrentMediaType() : nullptr);
  return CTransInPlaceFilter::CompleteConnect(direction, peer);
}

HRESULT KVSubPic::Transform(IMediaSample* sample) {
  // Refused before a type the sample carries is taken from it, so such a type never
  // reaches the geometry.
  if (!m_Compositor.HasPicture()) return E_UNEXPECTED;
  BYTE* frame = nullptr;
  if (sample) sample->GetPointer(&frame);
  if (!frame) return E_INVALIDARG;

  AM_MEDIA_TYPE* changed = nullptr;
  FrameType frames;
  bool typeChanged = false;
  if (SUCCEEDED(sample->GetMediaType(&changed)) && changed) {
    // Upstream should have asked QueryAccept first; a frame in a layout we cannot draw
    // into must not go on as if it had been drawn.
    typeChanged = CheckVideoType(changed) == S_OK;
    if (typeChanged) {
      frames = m_Compositor.CurrentFrameType();
      ReadVideoGeometry(changed, &frames.rcFrame, &frames.bihFrame);
      frames.format = FrameFormatOf(changed);
    }
    DeleteMediaType(changed);
    if (!typeChanged) return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // What the sample carries, not the room it has: a source's dropped frame arrives empty
  // or short, over the stale bytes of an earlier frame.
  const int64_t bytes = std::min<int64_t>(sample->GetSize(), sample->GetActualDataLength());
  REFERENCE_TIME start = 0, stop = 0;
  const HRESULT timed = sample->GetTime(&start, &stop);
  // VFW_S_NO_STOP_TIME still gives the start.
  const bool hasTime = timed == S_OK || timed == VFW_S_NO_STOP_TIME;
  const REFERENCE_TIME time = FrameTime(start, m_tSegmentStart, m_dSegmentRate);
  return m_Compositor.ComposeFrame(typeChanged ? &frames : nullptr, frame, bytes,
                                   hasTime ? &time : nullptr);
}

HRESULT KVSubPic::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  m_tSegmentStart = start;
  m_dSegmentRate = rate;
  return CTransInPlaceFilter::NewSegment(start, stop, rate);
}

STDMETHODIMP KVSubPic::SetPlacement(const KVSUBPIC_PLACEMENT* placement) {
  return m_Compositor.SetPlacement(placement);
}

STDMETHODIMP KVSubPic::GetPlacement(KVSUBPIC_PLACEMENT* placement) {
  return m_Compositor.GetPlacement(placement);
}

STDMETHODIMP KVSubPic::SetTimeWindow(REFERENCE_TIME start, REFERENCE_TIME stop,
                                     REFERENCE_TIME fadeIn, REFERENCE_TIME fadeOut) {
  return m_Compositor.SetTimeWindow({start, stop, fadeIn, fadeOut});
}

STDMETHODIMP KVSubPic::GetTimeWindow(REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                     REFERENCE_TIME* fadeIn, REFERENCE_TIME* fadeOut) {
  return m_Compositor.GetTimeWindow(start, stop, fadeIn, fadeOut);
}

STDMETHODIMP KVSubPic::SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE*) {
  return m_Compositor.SetPictureFile(fileName);
}

STDMETHODIMP KVSubPic::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) {
  return AnswerCurFile(m_Compositor, fileName, type);
}

STDMETHODIMP KVSubPic::SetSubPicture(HBITMAP bitmap, void* pixels, BITMAPINFO* info) {
  return m_Compositor.SetPictureBitmap(bitmap, pixels, info);
}

STDMETHODIMP KVSubPic::SetRegions(RECT* regions, int count) {
  return m_Compositor.SetRegions(regions, count);
}
