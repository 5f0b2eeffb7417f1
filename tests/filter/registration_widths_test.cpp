// Both widths of KVSubPic.ax registered in one 64-bit Windows: the 64-bit regsvr32 writes
// the 64-bit view of the registry and the 32-bit regsvr32 the 32-bit view, both modules
// stay registered at once, and unregistering one leaves the other. This program is the
// 64-bit host; the tests run in this order and share the prefix's registry.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "graph_helpers.h"
#include "kvsubpic.h"

namespace {

const wchar_t kClassKey[] = L"CLSID\\{CCBFCB14-0436-45AC-BB36-7A22C54972F9}";
// Where the filter mapper keeps a filter of its default category.
const wchar_t kMapperKey[] =
    L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\"
    L"{CCBFCB14-0436-45AC-BB36-7A22C54972F9}";

std::wstring Module64() { return WindowsPath(KVSUBPIC_AX); }
std::wstring Module32() { return WindowsPath(KVSUBPIC_AX32); }

std::wstring Regsvr32(bool wow64) {
  WCHAR folder[MAX_PATH] = {};
  if (wow64)
    GetSystemWow64DirectoryW(folder, MAX_PATH);
  else
    GetSystemDirectoryW(folder, MAX_PATH);
  return std::wstring(folder) + L"\\regsvr32.exe";
}
long Register64(const wchar_t* options) { return RunRegsvr32(Regsvr32(false), options, Module64()); }
long Register32(const wchar_t* options) { return RunRegsvr32(Regsvr32(true), options, Module32()); }

// In one view of the registry (KEY_WOW64_64KEY or KEY_WOW64_32KEY): the class's server
// path ("" without a class key) and whether the mapper lists the filter.
std::wstring Server(REGSAM view) {
  WCHAR data[MAX_PATH] = {};
  DWORD size = sizeof(data) - sizeof(WCHAR);
  const std::wstring key = std::wstring(kClassKey) + L"\\InprocServer32";
  HKEY opened;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS)
    return L"";
  const LONG read = RegQueryValueExW(opened, nullptr, nullptr, nullptr,
                                     reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(opened);
  return read == ERROR_SUCCESS ? data : L"<no path>";
}
bool Listed(REGSAM view) {
  HKEY opened;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kMapperKey, 0, KEY_READ | view, &opened) != ERROR_SUCCESS)
    return false;
  RegCloseKey(opened);
  return true;
}

bool SameFile(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

// The module registered in one view, nothing of ours in the other.
void ExpectOnlyIn(REGSAM view, const std::wstring& module, REGSAM otherView) {
  EXPECT_TRUE(SameFile(module, Server(view))) << Server(view);
  EXPECT_TRUE(Listed(view));
  EXPECT_EQ(L"", Server(otherView));
  EXPECT_FALSE(Listed(otherView));
}

// What a 64-bit host gets for the class: S_OK with this build's module, or the failure.
HRESULT Create64(std::wstring* module) {
  ComPtr<IBaseFilter> filter;
  const HRESULT hr = CoCreateInstance(CLSID_KVSubPic, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IBaseFilter, filter.OutVoid());
  if (filter) *module = ModuleOfObject(filter.Get());
  return hr;
}

class RegistrationWidths : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (GetFileAttributesW(Module32().c_str()) == INVALID_FILE_ATTRIBUTES) {
      std::printf("no 32-bit module at %s: build the win32 preset first\n", KVSUBPIC_AX32);
      std::exit(77);  // ctest: skipped
    }
  }
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }
  ComScope m_com;
};

TEST_F(RegistrationWidths, EachRegsvr32WritesItsOwnView) {
  ASSERT_EQ(0, Register64(L"/s /u"));
  ASSERT_EQ(0, Register32(L"/s /u"));

  ASSERT_EQ(0, Register64(L"/s"));
  ExpectOnlyIn(KEY_WOW64_64KEY, Module64(), KEY_WOW64_32KEY);

  ASSERT_EQ(0, Register32(L"/s"));
  EXPECT_TRUE(SameFile(Module32(), Server(KEY_WOW64_32KEY))) << Server(KEY_WOW64_32KEY);
  EXPECT_TRUE(SameFile(Module64(), Server(KEY_WOW64_64KEY))) << "both at once";
  EXPECT_TRUE(Listed(KEY_WOW64_32KEY));
  EXPECT_TRUE(Listed(KEY_WOW64_64KEY));

  std::wstring module;
  EXPECT_EQ(S_OK, Create64(&module));
  EXPECT_TRUE(SameFile(Module64(), module)) << "a 64-bit host gets the 64-bit module";
}

TEST_F(RegistrationWidths, UnregisteringOneLeavesTheOther) {
  ASSERT_EQ(0, Register64(L"/s"));
  ASSERT_EQ(0, Register32(L"/s"));

  ASSERT_EQ(0, Register32(L"/s /u"));
  ExpectOnlyIn(KEY_WOW64_64KEY, Module64(), KEY_WOW64_32KEY);
  std::wstring module;
  EXPECT_EQ(S_OK, Create64(&module));

  ASSERT_EQ(0, Register32(L"/s"));
  ASSERT_EQ(0, Register64(L"/s /u"));
  ExpectOnlyIn(KEY_WOW64_32KEY, Module32(), KEY_WOW64_64KEY);
  // The 32-bit registration is of no use to a 64-bit host.
  EXPECT_EQ(REGDB_E_CLASSNOTREG, Create64(&module));

  ASSERT_EQ(0, Register32(L"/s /u"));
  EXPECT_EQ(L"", Server(KEY_WOW64_32KEY));
}

}  // namespace
