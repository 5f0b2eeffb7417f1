// The enumerators a filter and its pins hand out.
#pragma once

#include <dshow.h>

class CBaseFilter;
class CBasePin;

// Pins of a filter, by GetPinCount and GetPin. Out of sync (VFW_E_ENUM_OUT_OF_SYNC) once
// the filter's pin version changes; Reset brings it back.
class CEnumPins : public IEnumPins {
 public:
  CEnumPins(CBaseFilter* pFilter, const CEnumPins* pEnumPins);
  virtual ~CEnumPins();

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
  STDMETHODIMP Skip(ULONG cPins) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumPins** ppEnum) override;

 private:
  CBaseFilter* m_pFilter;  // referenced
  LONG m_cRef;
  int m_Position;
  LONG m_Version;
};

// Media types a pin proposes, by GetMediaType; out of sync when its type version changes.
class CEnumMediaTypes : public IEnumMediaTypes {
 public:
  CEnumMediaTypes(CBasePin* pPin, const CEnumMediaTypes* pEnumMediaTypes);
  virtual ~CEnumMediaTypes();

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
  STDMETHODIMP Skip(ULONG cMediaTypes) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

 private:
  CBasePin* m_pPin;  // referenced
  LONG m_cRef;
  int m_Position;
  LONG m_Version;
};
