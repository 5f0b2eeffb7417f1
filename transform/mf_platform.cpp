#include "mf_platform.h"

namespace {

// The module is never unloaded while it runs, and mfplat.dll, once loaded, stays with it.
FARPROC Find(const char* name) {
  static HMODULE module = LoadLibraryW(L"mfplat.dll");
  return module ? GetProcAddress(module, name) : nullptr;
}

template <typename Function>
Function* Lookup(const char* name) {
  return reinterpret_cast<Function*>(reinterpret_cast<void*>(Find(name)));
}

const HRESULT kMissing = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);

}  // namespace

HRESULT PlatformCreateMediaType(IMFMediaType** type) {
  static auto* create = Lookup<HRESULT WINAPI(IMFMediaType**)>("MFCreateMediaType");
  return create ? create(type) : kMissing;
}

HRESULT PlatformCreateAttributes(IMFAttributes** attributes, UINT32 size) {
  static auto* create = Lookup<HRESULT WINAPI(IMFAttributes**, UINT32)>("MFCreateAttributes");
  return create ? create(attributes, size) : kMissing;
}

HRESULT PlatformRegisterTransform(const CLSID& clsid, const GUID& category, LPWSTR name,
                                  UINT32 inputCount, MFT_REGISTER_TYPE_INFO* inputs,
                                  UINT32 outputCount, MFT_REGISTER_TYPE_INFO* outputs) {
  static auto* reg = Lookup<HRESULT WINAPI(CLSID, GUID, LPWSTR, UINT32, UINT32,
                                           MFT_REGISTER_TYPE_INFO*, UINT32,
                                           MFT_REGISTER_TYPE_INFO*, IMFAttributes*)>(
      "MFTRegister");
  return reg ? reg(clsid, category, name, 0, inputCount, inputs, outputCount, outputs, nullptr)
             : kMissing;
}

HRESULT PlatformUnregisterTransform(const CLSID& clsid) {
  static auto* unreg = Lookup<HRESULT WINAPI(CLSID)>("MFTUnregister");
  return unreg ? unreg(clsid) : kMissing;
}
