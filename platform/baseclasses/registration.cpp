/*
 * Writes and removes the registry entries that let COM and the filter mapper find this module's
 * classes. AMovieDllRegisterServer2 walks g_Templates: registering writes each class's CLSID keys
 * and then calls the mapper, while unregistering calls the mapper first and then deletes the keys.
 * Either direction stops at the first failure and leaves the steps already done in place.
 */
#include <cwchar>

#include "platform/baseclasses/class_factory.h"

namespace {

// "CLSID\{...}" for a class identifier.
bool ClassKeyName(const CLSID& clsid, WCHAR (&name)[64]) {
  // The braced GUID text takes 38 characters plus a terminator, so it fits in 40; with the six of
  // the CLSID prefix the key name needs 45 of the 64.
  WCHAR guid[40];
  if (StringFromGUID2(clsid, guid, 40) == 0) return false;
  std::swprintf(name, 64, L"CLSID\\%ls", guid);
  return true;
}

HRESULT SetStringValue(HKEY key, const WCHAR* valueName, const WCHAR* value) {
  // REG_SZ sizes are in bytes and include the terminator: "Both" gives (4 + 1) * 2 = 10.
  const DWORD bytes = static_cast<DWORD>((std::wcslen(value) + 1) * sizeof(WCHAR));
  const LONG lr = RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                 bytes);
  return HRESULT_FROM_WIN32(lr);
}

HRESULT RegisterServerKeys(const CFactoryTemplate& t, const WCHAR* modulePath) {
  WCHAR keyName[64];
  if (!ClassKeyName(*t.m_ClsID, keyName)) return E_INVALIDARG;
  HKEY classKey = nullptr;
  LONG lr = RegCreateKeyExW(HKEY_CLASSES_ROOT, keyName, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_WRITE, nullptr, &classKey, nullptr);
  if (lr != ERROR_SUCCESS) return HRESULT_FROM_WIN32(lr);
  HRESULT hr = SetStringValue(classKey, nullptr, t.m_Name ? t.m_Name : L"");
  if (SUCCEEDED(hr)) {
    HKEY serverKey = nullptr;
    lr = RegCreateKeyExW(classKey, L"InprocServer32", 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_WRITE, nullptr, &serverKey, nullptr);
    hr = HRESULT_FROM_WIN32(lr);
    if (SUCCEEDED(hr)) {
      hr = SetStringValue(serverKey, nullptr, modulePath);
      if (SUCCEEDED(hr)) hr = SetStringValue(serverKey, L"ThreadingModel", L"Both");
      RegCloseKey(serverKey);
    }
  }
  RegCloseKey(classKey);
  return hr;
}

HRESULT UnregisterServerKeys(const CFactoryTemplate& t) {
  WCHAR keyName[64];
  if (!ClassKeyName(*t.m_ClsID, keyName)) return E_INVALIDARG;
  // Deletes the whole tree, because the class key holds the InprocServer32 subkey.
  const LONG lr = RegDeleteTreeW(HKEY_CLASSES_ROOT, keyName);
  if (lr == ERROR_FILE_NOT_FOUND) return S_OK;  // never registered
  return HRESULT_FROM_WIN32(lr);
}

HRESULT RegisterWithMapper(BOOL bRegister) {
  // COM for this thread only for as long as we need it; a caller that already has it
  // keeps it.
  const HRESULT hrInit = CoInitialize(nullptr);
  HRESULT hr = S_OK;
  for (int i = 0; i < g_cTemplates && SUCCEEDED(hr); ++i) {
    const AMOVIESETUP_FILTER* setup = g_Templates[i].m_pAMovieSetup_Filter;
    if (setup) hr = MapperRegisterFilter(*setup, bRegister);
  }
  // S_FALSE, for COM already initialised, also counts as success and needs its matching
  // CoUninitialize; a failure such as a different threading mode must not be balanced.
  if (SUCCEEDED(hrInit)) CoUninitialize();
  return hr;
}

}  // namespace

STDAPI AMovieDllRegisterServer2(BOOL bRegister) {
  if (bRegister) {
    WCHAR modulePath[MAX_PATH];
    const DWORD len = GetModuleFileNameW(g_hInst, modulePath, MAX_PATH);
    if (len == 0) return HRESULT_FROM_WIN32(GetLastError());
    // A truncated path is reported as a length equal to the buffer size, and must not be
    // registered.
    if (len >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    for (int i = 0; i < g_cTemplates; ++i) {
      const HRESULT hr = RegisterServerKeys(g_Templates[i], modulePath);
      if (FAILED(hr)) return hr;
    }
    return RegisterWithMapper(TRUE);
  }
  HRESULT hr = RegisterWithMapper(FALSE);
  if (FAILED(hr)) return hr;
  for (int i = 0; i < g_cTemplates; ++i) {
    hr = UnregisterServerKeys(g_Templates[i]);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}
