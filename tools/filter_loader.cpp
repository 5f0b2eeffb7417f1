/*
 * Obtains one KVSubPic filter by one of two routes and puts the reason for a failure into
 * ApplyFailure. CreateKVSubPicFilter chooses: a module beside the tool is loaded and asked for the
 * filter directly, past the registry; with no such module, or after RegisterModule has run, COM
 * looks the class up. The COM route needs COM already initialized on the calling thread.
 */
#include "filter_loader.h"

#include "kvsubpic.h"

namespace {

typedef HRESULT(STDAPICALLTYPE* GetClassObjectProc)(REFCLSID, REFIID, void**);
typedef HRESULT(STDAPICALLTYPE* RegisterServerProc)();

bool FileExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool LoadModule(const std::wstring& path, HMODULE* module, ApplyFailure* failure) {
  *module = LoadLibraryW(path.c_str());
  if (*module == nullptr) {
    // Read at once, because building the message strings can change the thread's last error.
    const DWORD error = GetLastError();
    // Most often the module of the other width, copied beside the wrong tool.
    if (error == ERROR_BAD_EXE_FORMAT) {
      const std::wstring bits = sizeof(void*) == 8 ? L"64" : L"32";
      return failure->Set(EXIT_APPLY_PLATFORM,
                          L"cannot load " + path + L": it is not a " + bits +
                              L"-bit module, and this kvsubpic-apply is " + bits +
                              L"-bit (use the KVSubPic.ax from the " +
                              (bits == L"64" ? L"x64" : L"x86") + L" folder)");
    }
    return failure->Set(EXIT_APPLY_PLATFORM, L"cannot load " + path + L": " + SystemErrorText(error));
  }
  return true;
}

// Does by hand what COM does for a registered class: takes the class factory from the module's
// export and has it create the filter. The factory serves that one call and is released whether or
// not it succeeds. If the factory cannot be had, creation is skipped and hr carries that error to
// the shared test below.
bool CreateFromModule(const std::wstring& path, IBaseFilter** filter, ApplyFailure* failure) {
  HMODULE module;
  if (!LoadModule(path, &module, failure)) return false;
  GetClassObjectProc getClassObject =
      reinterpret_cast<GetClassObjectProc>(GetProcAddress(module, "DllGetClassObject"));
  if (getClassObject == nullptr)
    return failure->Set(EXIT_APPLY_PLATFORM, path + L" has no DllGetClassObject");
  IClassFactory* factory = nullptr;
  HRESULT hr = getClassObject(CLSID_KVSubPic, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (SUCCEEDED(hr)) {
    hr = factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
    factory->Release();
  }
  if (FAILED(hr))
    return failure->Set(EXIT_APPLY_PLATFORM,
                        L"cannot create the filter from " + path + L" (" + HresultText(hr) + L")");
  return true;
}

bool CreateThroughCom(IBaseFilter** filter, ApplyFailure* failure) {
  HRESULT hr = CoCreateInstance(CLSID_KVSubPic, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(filter));
  if (FAILED(hr))
    return failure->Set(EXIT_APPLY_PLATFORM,
                        L"the KVSubPic filter is neither beside the tool (" +
                            FilterModuleBesideTool() + L") nor registered (" + HresultText(hr) +
                            L"); put KVSubPic.ax beside the tool or run with --register");
  return true;
}

// Runs the module's own DllRegisterServer inside this process, so the module has to match the
// tool's width here too.
bool RegisterModule(const std::wstring& path, ApplyFailure* failure) {
  if (!FileExists(path))
    return failure->Set(EXIT_APPLY_PLATFORM, L"--register: " + path + L" not found");
  HMODULE module;
  if (!LoadModule(path, &module, failure)) return false;
  RegisterServerProc registerServer =
      reinterpret_cast<RegisterServerProc>(GetProcAddress(module, "DllRegisterServer"));
  if (registerServer == nullptr)
    return failure->Set(EXIT_APPLY_PLATFORM, path + L" has no DllRegisterServer");
  HRESULT hr = registerServer();
  if (FAILED(hr))
    return failure->Set(EXIT_APPLY_PLATFORM,
                        L"registering " + path + L" failed (" + HresultText(hr) + L")");
  return true;
}

}  // namespace

std::wstring FilterModuleBesideTool() {
  wchar_t path[MAX_PATH * 4];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  std::wstring tool(path, length);
  // Either kind of slash ends the folder. For C:\Tools\a.exe the last one is at index 8, so the
  // first 9 characters, C:\Tools\, are kept and the module name is appended. With no slash the
  // bare module name is returned.
  size_t slash = tool.find_last_of(L"\\/");
  return (slash == std::wstring::npos ? std::wstring() : tool.substr(0, slash + 1)) +
         L"KVSubPic.ax";
}

bool CreateKVSubPicFilter(bool registerFirst, IBaseFilter** filter, std::wstring* source,
                          ApplyFailure* failure) {
  *filter = nullptr;
  std::wstring beside = FilterModuleBesideTool();
  if (registerFirst) {
    // Registration has to succeed before COM is asked, since CoCreateInstance finds the module
    // through the registry entries.
    if (!RegisterModule(beside, failure)) return false;
    *source = L"registered " + beside;
    return CreateThroughCom(filter, failure);
  }
  if (FileExists(beside)) {
    *source = beside;
    // A module that is present but fails to load ends the attempt: the registered filter is not
    // tried instead, so the user learns what is wrong with the file beside the tool.
    return CreateFromModule(beside, filter, failure);
  }
  *source = L"registered filter";
  return CreateThroughCom(filter, failure);
}
