/*
 * Inverts video frames in the buffer they arrived in and notes what the base class asked of it.
 * CheckInputType decides from the subtype list which connections succeed; once streaming,
 * Transform numbers each sample, notes its buffer and either inverts it or returns the result a
 * test set for that number. Tests may set and read this state while the streaming thread uses it,
 * so m_mutex guards it.
 */
#include "invert_filter.h"

#include <new>

#include <dvdmedia.h>

// {6A3F0C27-93B1-4D1E-A0A4-2B9C7E51D0E3}
const CLSID CLSID_TestInvert = {0x6a3f0c27, 0x93b1, 0x4d1e, {0xa0, 0xa4, 0x2b, 0x9c, 0x7e, 0x51, 0xd0, 0xe3}};

namespace {
const AMOVIESETUP_MEDIATYPE kInputType = {&MEDIATYPE_Video, &MEDIASUBTYPE_NULL};
const AMOVIESETUP_MEDIATYPE kOutputType = {&MEDIATYPE_Video, &MEDIASUBTYPE_NULL};
const AMOVIESETUP_PIN kPins[] = {
    {const_cast<LPWSTR>(L"Input"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, L"Output", 1,
     &kInputType},
    {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, L"Input", 1,
     &kOutputType},
};
}  // namespace

// This merit keeps automatic graph building from picking the filter.
const AMOVIESETUP_FILTER g_TestInvertSetup = {&CLSID_TestInvert, L"KVSubPic Test Invert",
                                              MERIT_DO_NOT_USE, 2, kPins};

CUnknown* CALLBACK CInvertFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
  CInvertFilter* filter = new (std::nothrow) CInvertFilter(pUnk, phr);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CInvertFilter::CInvertFilter(LPUNKNOWN pUnk, HRESULT* phr, bool bModifiesData)
    : CTransInPlaceFilter(nullptr, pUnk, CLSID_TestInvert, phr, bModifiesData),
      m_subtypes{MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_YUY2} {}

void CInvertFilter::SetAcceptedSubtypes(const std::vector<GUID>& subtypes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_subtypes = subtypes;
}

void CInvertFilter::SetResultForSample(int index, HRESULT hr) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Entries are only added. For an index set twice the later one wins, because Transform reads the
  // list to its end.
  m_results.emplace_back(index, hr);
}

std::vector<BYTE*> CInvertFilter::TransformedBuffers() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_buffers;
}

int CInvertFilter::CompleteConnectCalls(PIN_DIRECTION dir) {
  std::lock_guard<std::mutex> lock(m_mutex);
  return dir == PINDIR_INPUT ? m_inputConnects : m_outputConnects;
}

HRESULT CInvertFilter::CheckInputType(const CMediaType* mtIn) {
  if (!IsEqualGUID(*mtIn->Type(), MEDIATYPE_Video)) return VFW_E_TYPE_NOT_ACCEPTED;
  if (!IsEqualGUID(*mtIn->FormatType(), FORMAT_VideoInfo) &&
      !IsEqualGUID(*mtIn->FormatType(), FORMAT_VideoInfo2))
    return VFW_E_TYPE_NOT_ACCEPTED;
  std::lock_guard<std::mutex> lock(m_mutex);
  // An empty list refuses every subtype.
  for (const GUID& s : m_subtypes)
    if (IsEqualGUID(s, *mtIn->Subtype())) return S_OK;
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CInvertFilter::CompleteConnect(PIN_DIRECTION dir, IPin* pReceivePin) {
  {
    // The lock ends before the base class is called, so m_mutex is not held while it works with
    // other objects. A connection that the base then fails is still counted.
    std::lock_guard<std::mutex> lock(m_mutex);
    ++(dir == PINDIR_INPUT ? m_inputConnects : m_outputConnects);
  }
  return CTransInPlaceFilter::CompleteConnect(dir, pReceivePin);
}

HRESULT CInvertFilter::Transform(IMediaSample* pSample) {
  BYTE* data = nullptr;
  if (FAILED(pSample->GetPointer(&data)) || !data) return E_INVALIDARG;
  const long length = pSample->GetActualDataLength();
  int index;
  HRESULT result = S_OK;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Nothing resets the count, so a second run goes on from the first: after 3 frames the next
    // index is 3.
    index = m_samples++;
    m_buffers.push_back(data);
    for (const auto& r : m_results)
      if (r.first == index) result = r.second;
  }
  // Any result but S_OK, S_FALSE included, leaves the bytes as they came, though the buffer has
  // been noted.
  if (result != S_OK) return result;
  for (long i = 0; i < length; ++i) data[i] = static_cast<BYTE>(~data[i]);
  return S_OK;
}
