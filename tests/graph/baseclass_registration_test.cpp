// Registration of the test filter's module through `regsvr32` (Wine's), as an installer
// does it, checked through IFilterMapper2 and the class keys.
#include <gtest/gtest.h>

#include <string>

#include "graph_helpers.h"
#include "invert_filter.h"

namespace {

// Builds the module's path from the directory of the test program: for C:\t\tests.exe it gives
// C:\t\test_invert.ax. The + 1 keeps the separator; with no separator at all, npos + 1 wraps to 0
// and the bare file name remains.
std::wstring ModulePath() {
  WCHAR exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path(exe);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"test_invert.ax";
}

// The /s switch keeps regsvr32 from showing a message box that would hold up the run. A result of
// 0 means success.
long Regsvr32(bool unregister) {
  return RunRegsvr32(L"regsvr32.exe", unregister ? L"/s /u" : L"/s", ModulePath());
}

// The defaults describe the filter as it is registered, so each test changes just the field it
// asks about.
struct Query {
  DWORD merit = MERIT_DO_NOT_USE;
  GUID inputMajor = MEDIATYPE_Video;
  GUID outputMajor = MEDIATYPE_Video;
  BOOL render = FALSE;
};

// How many registrations of the test filter the mapper finds, and the name of the last.
int CountMatches(const Query& q, std::wstring* name = nullptr) {
  // Failures return -1 and not 0, so a mapper that can't be reached doesn't pass for a filter that
  // isn't registered.
  ComPtr<IFilterMapper2> mapper;
  if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFilterMapper2, mapper.OutVoid())))
    return -1;
  // The mapper reads these as pairs of major type and subtype; GUID_NULL leaves the subtype open.
  // The count of 1 passed below is in pairs, not GUIDs.
  const GUID inputTypes[2] = {q.inputMajor, GUID_NULL};
  const GUID outputTypes[2] = {q.outputMajor, GUID_NULL};
  ComPtr<IEnumMoniker> monikers;
  if (FAILED(mapper->EnumMatchingFilters(monikers.Out(), 0, FALSE, q.merit, TRUE, 1, inputTypes,
                                         nullptr, nullptr, q.render, TRUE, 1, outputTypes, nullptr,
                                         nullptr)) || !monikers)
    return -1;
  int count = 0;
  IMoniker* moniker = nullptr;
  while (monikers->Next(1, &moniker, nullptr) == S_OK) {
    ComPtr<IMoniker> held(moniker);
    ComPtr<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid()))) continue;
    VARIANT v;
    VariantInit(&v);
    // Reset for each moniker, so one without a readable CLSID can't count as a match through the
    // value of the one before.
    CLSID clsid = GUID_NULL;
    if (SUCCEEDED(bag->Read(L"CLSID", &v, nullptr)) && v.vt == VT_BSTR) CLSIDFromString(v.bstrVal, &clsid);
    VariantClear(&v);
    if (!IsEqualCLSID(clsid, CLSID_TestInvert)) continue;
    ++count;
    // The string is copied before VariantClear frees the BSTR it came from.
    if (name && SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR) *name = v.bstrVal;
    VariantClear(&v);
  }
  return count;
}

std::wstring ClassKey() {
  // A GUID in braces takes 38 characters and a terminator, so 40 is enough.
  WCHAR guid[40];
  StringFromGUID2(CLSID_TestInvert, guid, 40);
  return std::wstring(L"CLSID\\") + guid;
}

// A null value name reads the key's default value. On failure, out keeps what it held.
bool ReadString(const std::wstring& key, const wchar_t* value, std::wstring* out) {
  WCHAR buffer[MAX_PATH * 2];
  // RegGetValueW counts in bytes, not characters.
  DWORD bytes = sizeof(buffer);
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), value, RRF_RT_REG_SZ, nullptr, buffer, &bytes) !=
      ERROR_SUCCESS)
    return false;
  *out = buffer;
  return true;
}

bool KeyExists(const std::wstring& key) {
  HKEY h;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

class Registration : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }
  // Runs after failed tests too, so no registration leaks into the next one. The result is
  // ignored, as the test may have unregistered already.
  void TearDown() override { Regsvr32(true); }
  ComScope m_com;
};

TEST_F(Registration, RegisterFindsOneFilterWithItsNameMeritAndPins) {
  ASSERT_EQ(Regsvr32(false), 0);
  std::wstring name;
  EXPECT_EQ(CountMatches(Query{}, &name), 1);
  EXPECT_EQ(name, L"KVSubPic Test Invert");

  struct Case {
    const char* what;
    Query query;
    int expected;
  };
  Query aboveMerit;
  // Together with the match above, this pins the merit to exactly MERIT_DO_NOT_USE: found with
  // that minimum, gone with a minimum one higher.
  aboveMerit.merit = MERIT_DO_NOT_USE + 1;
  Query audioIn;
  audioIn.inputMajor = MEDIATYPE_Audio;
  Query audioOut;
  audioOut.outputMajor = MEDIATYPE_Audio;
  Query renders;
  renders.render = TRUE;
  const Case cases[] = {
      {"merit above MERIT_DO_NOT_USE", aboveMerit, 0},
      {"an audio input pin", audioIn, 0},
      {"an audio output pin", audioOut, 0},
      {"a rendering input pin", renders, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CountMatches(c.query), c.expected) << c.what;

  std::wstring value;
  ASSERT_TRUE(ReadString(ClassKey(), nullptr, &value));
  EXPECT_EQ(value, L"KVSubPic Test Invert");
  ASSERT_TRUE(ReadString(ClassKey() + L"\\InprocServer32", nullptr, &value));
  // Compared without regard to case, as file paths are on Windows.
  EXPECT_EQ(CompareStringOrdinal(value.c_str(), -1, ModulePath().c_str(), -1, TRUE), CSTR_EQUAL)
      << "the module's full path";
  ASSERT_TRUE(ReadString(ClassKey() + L"\\InprocServer32", L"ThreadingModel", &value));
  EXPECT_EQ(value, L"Both");

  // And the class key leads to a working filter.
  ComPtr<IBaseFilter> filter;
  // Goes by CLSID alone, so COM has to find and load the module through the keys just checked.
  ASSERT_EQ(CoCreateInstance(CLSID_TestInvert, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             filter.OutVoid()),
            S_OK);
  ComPtr<IPin> input;
  EXPECT_EQ(filter->FindPin(L"Input", input.Out()), S_OK);
}

TEST_F(Registration, RegisteringTwiceLeavesOneRegistration) {
  ASSERT_EQ(Regsvr32(false), 0);
  ASSERT_EQ(Regsvr32(false), 0);
  // Counts mapper entries, because the class key would look the same if the second run had added a
  // duplicate.
  EXPECT_EQ(CountMatches(Query{}), 1);
}

TEST_F(Registration, UnregisteringRemovesEverythingAndSucceedsWhenNothingIsThere) {
  ASSERT_EQ(Regsvr32(false), 0);
  ASSERT_EQ(Regsvr32(true), 0);
  // The mapper's entry and the class key are checked separately, since one could be removed
  // without the other.
  EXPECT_EQ(CountMatches(Query{}), 0);
  EXPECT_FALSE(KeyExists(ClassKey()));
  EXPECT_EQ(Regsvr32(true), 0) << "unregistering what is not registered";
  EXPECT_EQ(CountMatches(Query{}), 0);
}

}  // namespace
