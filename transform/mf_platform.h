// The few mfplat.dll functions the module calls, found when first called. The module does
// not import mfplat.dll, so the filter still loads where Media Foundation is missing
// (Windows "N" editions); there these calls fail and the transform cannot be made.
#pragma once

#include <windows.h>
#include <mfapi.h>

HRESULT PlatformCreateMediaType(IMFMediaType** type);
HRESULT PlatformCreateAttributes(IMFAttributes** attributes, UINT32 size);
HRESULT PlatformRegisterTransform(const CLSID& clsid, const GUID& category, LPWSTR name,
                                  UINT32 inputCount, MFT_REGISTER_TYPE_INFO* inputs,
                                  UINT32 outputCount, MFT_REGISTER_TYPE_INFO* outputs);
HRESULT PlatformUnregisterTransform(const CLSID& clsid);
