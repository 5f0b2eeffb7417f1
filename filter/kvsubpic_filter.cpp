#include "kvsubpic_filter.h"

#include <new>

#include "filter_registration.h"
#include "video_geometry.h"

CUnknown* WINAPI KVSubPic::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  CUnknown* filter = new (std::nothrow) KVSubPic(outer, phr);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

KVSubPic::KVSubPic(LPUNKNOWN outer, HRESULT* phr)
    : CTransInPlaceFilter(nullptr, outer, CLSID_KVSubPic, phr, true),
      m_pPicture(nullptr),
      m_pOverlay(nullptr),
      m_pUtility(nullptr),
      m_bihFrame(),
      m_rcFrame(),
      m_FrameFamily(FRAME_FAMILY_NONE),
      m_FrameFormat(FRAME_FORMAT_NONE),
      m_OverlayFamily(FRAME_FAMILY_NONE) {
  m_szFileName[0] = L'\0';
  m_pUtility = new (std::nothrow) CImageUtility();
  // The filter still comes into being; its picture entry points and every frame answer
  // E_UNEXPECTED from then on.
  if (!m_pUtility) OutputDebugStringW(L"KVSubPic: out of memory to create ImgUtility");
}

KVSubPic::~KVSubPic() {
  // Images first: the utility that made them ends the GDI+ session when it goes.
  if (m_pPicture && m_pUtility) {
    m_pUtility->FreeImage(m_pPicture);
    m_pPicture = nullptr;
  }
  if (m_pOverlay && m_pUtility) {
    m_pUtility->FreeImage(m_pOverlay);
    m_pOverlay = nullptr;
  }
  delete m_pUtility;
  m_pUtility = nullptr;
  ReleaseOverlayPlanes(&m_Planes);
  RegionList().swap(m_FrameRegions);
  RegionList().swap(m_SourceRegions);
}

STDMETHODIMP KVSubPic::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IKVSubPic) return GetInterface(static_cast<IKVSubPic*>(this), ppv);
  if (riid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), ppv);
  return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
}

LPAMOVIESETUP_FILTER KVSubPic::GetSetupData() {
  return const_cast<LPAMOVIESETUP_FILTER>(&g_KVSubPicSetup);
}

HRESULT KVSubPic::CheckInputType(const CMediaType* type) { return CheckVideoType(type); }

HRESULT KVSubPic::CheckTransform(const CMediaType* input, const CMediaType* output) {
  return CheckVideoTransform(input, output);
}

HRESULT KVSubPic::ReadVideoGeometry(const AM_MEDIA_TYPE* type) {
  return ::ReadVideoGeometry(type, &m_rcFrame, &m_bihFrame);
}

void KVSubPic::ReadConnection(PIN_DIRECTION direction, IPin* peer, const AM_MEDIA_TYPE* ownType) {
  CAutoLock lock(&m_csPicture);
  // Our own pin connected with the same type the peer would report; some peers answer
  // ConnectionMediaType only once their ReceiveConnection has returned.
  AM_MEDIA_TYPE type = {};
  if (direction == PINDIR_INPUT) {
    if (peer && SUCCEEDED(peer->ConnectionMediaType(&type))) {
      ReadVideoGeometry(&type);
      FreeMediaType(type);
    } else if (ownType) {
      ReadVideoGeometry(ownType);
    }
  }
  type = AM_MEDIA_TYPE();
  if (peer && SUCCEEDED(peer->ConnectionMediaType(&type))) {
    ReadFrameFormat(&type);
    FreeMediaType(type);
  } else {
    ReadFrameFormat(ownType);
  }
}

HRESULT KVSubPic::ReadSampleType(const AM_MEDIA_TYPE* type) {
  // Upstream should have asked QueryAccept first; a frame in a layout we cannot draw
  // into must not go on as if it had been drawn.
  if (CheckVideoType(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  ReadVideoGeometry(type);
  ReadFrameFormat(type);
  return S_OK;
}

void KVSubPic::ReadFrameFormat(const AM_MEDIA_TYPE* type) {
  m_FrameFamily = FrameFamilyOf(type);
  m_FrameFormat = FrameFormatOf(type);
}

HRESULT KVSubPic::CompleteConnect(PIN_DIRECTION direction, IPin* peer) {
  CBasePin* own = direction == PINDIR_INPUT ? static_cast<CBasePin*>(m_pInput)
                                            : static_cast<CBasePin*>(m_pOutput);
  ReadConnection(direction, peer, own ? &own->CurrentMediaType() : nullptr);
  return CTransInPlaceFilter::CompleteConnect(direction, peer);
}
