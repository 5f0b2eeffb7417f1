/*
 * Answers seeking queries from two values fixed at construction and one mutable format:
 * SetTimeFormat admits a GUID through IsFormatSupported, and GetTimeFormat and IsUsingTimeFormat
 * then report it.
 */
#include "platform/baseclasses/source_seeking.h"

STDMETHODIMP CSourceSeekingAnswers::GetCapabilities(DWORD* pCapabilities) {
  if (!pCapabilities) return E_POINTER;
  *pCapabilities = m_caps;
  return S_OK;
}

STDMETHODIMP CSourceSeekingAnswers::CheckCapabilities(DWORD* pCapabilities) {
  if (!pCapabilities) return E_POINTER;
  // Kept because the mask overwrites the caller's value: with m_caps 0x3, asking 0x6 leaves 0x2
  // and gives S_FALSE. Asking for 0 matches at once and gives S_OK, not E_FAIL.
  const DWORD asked = *pCapabilities;
  *pCapabilities &= m_caps;
  if (*pCapabilities == asked) return S_OK;
  return *pCapabilities ? S_FALSE : E_FAIL;
}

STDMETHODIMP CSourceSeekingAnswers::IsFormatSupported(const GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  if (IsEqualGUID(*pFormat, TIME_FORMAT_MEDIA_TIME)) return S_OK;
  return m_countsFrames && IsEqualGUID(*pFormat, TIME_FORMAT_FRAME) ? S_OK : S_FALSE;
}

STDMETHODIMP CSourceSeekingAnswers::QueryPreferredFormat(GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  *pFormat = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

STDMETHODIMP CSourceSeekingAnswers::GetTimeFormat(GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  *pFormat = m_timeFormat;
  return S_OK;
}

STDMETHODIMP CSourceSeekingAnswers::IsUsingTimeFormat(const GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  return IsEqualGUID(*pFormat, m_timeFormat) ? S_OK : S_FALSE;
}

STDMETHODIMP CSourceSeekingAnswers::SetTimeFormat(const GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  // Compared with S_OK because an unsupported format yields S_FALSE, which is a success code that
  // FAILED() would let through.
  if (IsFormatSupported(pFormat) != S_OK) return E_INVALIDARG;
  m_timeFormat = *pFormat;
  return S_OK;
}

STDMETHODIMP CSourceSeekingAnswers::SetRate(double dRate) {
  // No rate is stored, so GetRate's constant stays true only while every other rate is refused
  // here.
  return dRate == 1.0 ? S_OK : E_NOTIMPL;
}

STDMETHODIMP CSourceSeekingAnswers::GetRate(double* pdRate) {
  if (!pdRate) return E_POINTER;
  *pdRate = 1.0;
  return S_OK;
}

STDMETHODIMP CSourceSeekingAnswers::GetPreroll(LONGLONG* pllPreroll) {
  if (!pllPreroll) return E_POINTER;
  *pllPreroll = 0;
  return S_OK;
}
