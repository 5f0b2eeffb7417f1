/*
 * Registers one filter with the DirectShow filter mapper, or removes it, from its setup record.
 * MapperRegisterFilter prefers IFilterMapper2, which takes the filter and its pins in one call,
 * and falls back to IFilterMapper, which is told of the filter, its pins and their types one by
 * one. Either way the old entry is removed first, so unregistering is simply the first half of
 * registering.
 */
#include "platform/baseclasses/setup_data.h"

namespace {

// Nothing registered is nothing to remove.
HRESULT RemovalResult(HRESULT hr) {
  return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : hr;
}

HRESULT RegisterWithMapper2(IFilterMapper2* mapper, const AMOVIESETUP_FILTER& filter,
                            BOOL bRegister) {
  HRESULT hr = RemovalResult(
      mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *filter.clsID));
  if (FAILED(hr) || !bRegister) return hr;
  REGFILTER2 rf2 = {};
  // Version 1 tells the mapper to read the cPins and rgPins members of the structure's union.
  rf2.dwVersion = 1;
  rf2.dwMerit = filter.dwMerit;
  rf2.cPins = filter.nPins;
  rf2.rgPins = filter.lpPin;
  return mapper->RegisterFilter(*filter.clsID, filter.strName, nullptr,
                                &CLSID_LegacyAmFilterCategory, nullptr, &rf2);
}

HRESULT RegisterWithMapper1(IFilterMapper* mapper, const AMOVIESETUP_FILTER& filter,
                            BOOL bRegister) {
  HRESULT hr = RemovalResult(mapper->UnregisterFilter(*filter.clsID));
  if (FAILED(hr) || !bRegister) return hr;
  hr = mapper->RegisterFilter(*filter.clsID, filter.strName, filter.dwMerit);
  // Pins and types are added to the filter entry just made, so the order matters. The first
  // failure ends both loops and is what the caller gets.
  for (UINT p = 0; SUCCEEDED(hr) && p < filter.nPins; ++p) {
    const AMOVIESETUP_PIN& pin = filter.lpPin[p];
    hr = mapper->RegisterPin(*filter.clsID, pin.strName, pin.bRendered, pin.bOutput, pin.bZero,
                             pin.bMany, pin.clsConnectsToFilter ? *pin.clsConnectsToFilter
                                                                : CLSID_NULL,
                             pin.strConnectsToPin);
    for (UINT t = 0; SUCCEEDED(hr) && t < pin.nMediaTypes; ++t) {
      hr = mapper->RegisterPinType(*filter.clsID, pin.strName, *pin.lpMediaType[t].clsMajorType,
                                   *pin.lpMediaType[t].clsMinorType);
    }
  }
  return hr;
}

}  // namespace

HRESULT MapperRegisterFilter(const AMOVIESETUP_FILTER& filter, BOOL bRegister) {
  // The pin table may be null only with a pin count of zero, since both ways of registering read
  // it by that count.
  if (!filter.clsID || (filter.nPins != 0 && !filter.lpPin)) return E_POINTER;
  IFilterMapper2* mapper2 = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFilterMapper2, reinterpret_cast<void**>(&mapper2));
  // Only failure to create this mapper leads to the older one; a failed registration is returned
  // as it is.
  if (SUCCEEDED(hr)) {
    hr = RegisterWithMapper2(mapper2, filter, bRegister);
    mapper2->Release();
    return hr;
  }
  IFilterMapper* mapper1 = nullptr;
  hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                        reinterpret_cast<void**>(&mapper1));
  if (FAILED(hr)) return hr;
  hr = RegisterWithMapper1(mapper1, filter, bRegister);
  mapper1->Release();
  return hr;
}
