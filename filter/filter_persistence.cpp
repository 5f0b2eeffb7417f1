// IPersistStream, forwarded to the compositor's saved state, and ISpecifyPropertyPages.
#include "compositor/state_stream.h"
#include "kvsubpic_filter.h"

STDMETHODIMP KVSubPic::GetClassID(CLSID* clsid) { return CTransInPlaceFilter::GetClassID(clsid); }

STDMETHODIMP KVSubPic::IsDirty() { return m_Compositor.IsDirty() ? S_OK : S_FALSE; }

STDMETHODIMP KVSubPic::GetSizeMax(ULARGE_INTEGER* size) { return StateSizeMax(m_Compositor, size); }

STDMETHODIMP KVSubPic::Save(IStream* stream, BOOL clearDirty) {
  return SaveState(&m_Compositor, stream, clearDirty);
}

STDMETHODIMP KVSubPic::Load(IStream* stream) { return LoadState(&m_Compositor, stream); }

STDMETHODIMP KVSubPic::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  pages->cElems = 0;
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (!pages->pElems) return E_OUTOFMEMORY;
  pages->cElems = 1;
  pages->pElems[0] = CLSID_KVSubPicPropertyPage;
  return S_OK;
}
