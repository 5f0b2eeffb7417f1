/*
 * Creates the KVSubPic object, as a DirectShow filter or a Media Foundation transform, from a
 * module file or through COM. Both public creators pass a class description to one shared routine,
 * which picks the route: register the module and ask COM, load the module beside the program
 * directly, or ask COM alone. The direct route calls the module's own class factory, so it needs
 * no registry entry. COM must already be started on the calling thread for the routes that go
 * through it. Each step reports its error through the ApplyFailure it is handed, and a failed step
 * ends the attempt.
 */
#include "filter_loader.h"

#include <mftransform.h>

#include "kvsubpic.h"

namespace {

// Both exports are looked up by name at run time, so the compiler can't check these signatures:
// they must match COM's, calling convention included.
typedef HRESULT(STDAPICALLTYPE* GetClassObjectProc)(REFCLSID, REFIID, void**);
typedef HRESULT(STDAPICALLTYPE* RegisterServerProc)();

// A folder of that name counts as no file.
bool FileExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool LoadModule(const std::wstring& path, HMODULE* module, ApplyFailure* failure) {
  *module = LoadLibraryW(path.c_str());
  if (*module == nullptr) {
    // Read at once, before the string work below can make a call that changes it.
    const DWORD error = GetLastError();
    // Most often the module of the other width, copied beside the wrong tool.
    if (error == ERROR_BAD_EXE_FORMAT) {
      // A 64-bit build has 8-byte pointers, so it reports "not a 64-bit module" and points to the
      // x64 folder.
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

// What the tool makes of the module: the filter or the transform.
struct ModuleClass {
  const CLSID* clsid;
  const IID* iid;
  const wchar_t* name;  // "filter", "transform"
};
// The IID must fit the pointer type the public creator passes, since that pointer travels as
// void** from there on.
const ModuleClass FILTER_CLASS = {&CLSID_KVSubPic, &IID_IBaseFilter, L"filter"};
const ModuleClass TRANSFORM_CLASS = {&CLSID_KVSubPicTransform, &IID_IMFTransform, L"transform"};

// On success the module's handle is not kept, and the caller owns the one reference in *object.
bool CreateFromModule(const std::wstring& path, const ModuleClass& what, void** object,
                      ApplyFailure* failure) {
  HMODULE module;
  if (!LoadModule(path, &module, failure)) return false;
  GetClassObjectProc getClassObject =
      reinterpret_cast<GetClassObjectProc>(GetProcAddress(module, "DllGetClassObject"));
  if (getClassObject == nullptr)
    return failure->Set(EXIT_APPLY_PLATFORM, path + L" has no DllGetClassObject");
  IClassFactory* factory = nullptr;
  HRESULT hr = getClassObject(*what.clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  // The factory serves this one call and is released whether or not it made the object; hr carries
  // either failure to the check below.
  if (SUCCEEDED(hr)) {
    hr = factory->CreateInstance(nullptr, *what.iid, object);
    factory->Release();
  }
  if (FAILED(hr))
    return failure->Set(EXIT_APPLY_PLATFORM, std::wstring(L"cannot create the ") + what.name +
                                                 L" from " + path + L" (" + HresultText(hr) + L")");
  return true;
}

bool CreateThroughCom(const ModuleClass& what, void** object, ApplyFailure* failure) {
  HRESULT hr = CoCreateInstance(*what.clsid, nullptr, CLSCTX_INPROC_SERVER, *what.iid, object);
  if (FAILED(hr))
    return failure->Set(EXIT_APPLY_PLATFORM,
                        std::wstring(L"the KVSubPic ") + what.name + L" is neither beside the tool (" +
                            FilterModuleBesideTool() + L") nor registered (" + HresultText(hr) +
                            L"); put KVSubPic.ax beside the tool or run with --register");
  return true;
}

bool RegisterModule(const std::wstring& path, ApplyFailure* failure) {
  // Checked first so that a missing file gets its own message instead of a loader error.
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

// Cuts the program's path after its last slash: C:\tools\kvsubpic-apply.exe has it at index 8, so
// 9 characters stay and the result is C:\tools\KVSubPic.ax. Without a slash the bare file name is
// returned.
std::wstring FilterModuleBesideTool() {
  wchar_t path[MAX_PATH * 4];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  std::wstring tool(path, length);
  size_t slash = tool.find_last_of(L"\\/");
  return (slash == std::wstring::npos ? std::wstring() : tool.substr(0, slash + 1)) +
         L"KVSubPic.ax";
}

namespace {

bool CreateFromModuleOrCom(bool registerFirst, const ModuleClass& what, void** object,
                           std::wstring* source, ApplyFailure* failure) {
  *object = nullptr;
  std::wstring beside = FilterModuleBesideTool();
  if (registerFirst) {
    if (!RegisterModule(beside, failure)) return false;
    *source = L"registered " + beside;
    // Goes through COM although the path is known, so success also shows that the registration can
    // be found.
    return CreateThroughCom(what, object, failure);
  }
  // A module that is present but fails to load or create ends the attempt; there is no falling
  // back to the registered one.
  if (FileExists(beside)) {
    *source = beside;
    return CreateFromModule(beside, what, object, failure);
  }
  *source = std::wstring(L"registered ") + what.name;
  return CreateThroughCom(what, object, failure);
}

}  // namespace

bool CreateKVSubPicFilter(bool registerFirst, IBaseFilter** filter, std::wstring* source,
                          ApplyFailure* failure) {
  return CreateFromModuleOrCom(registerFirst, FILTER_CLASS, reinterpret_cast<void**>(filter),
                               source, failure);
}

bool CreateKVSubPicTransform(bool registerFirst, IMFTransform** transform, std::wstring* source,
                             ApplyFailure* failure) {
  return CreateFromModuleOrCom(registerFirst, TRANSFORM_CLASS,
                               reinterpret_cast<void**>(transform), source, failure);
}
