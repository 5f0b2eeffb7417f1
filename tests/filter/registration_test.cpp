// KVSubPic.ax through regsvr32 and the filter mapper, the way a host meets it. The tests
// run in this order; they share the prefix's registry.
#include <windows.h>
#include <dshow.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph_helpers.h"
#include "kvsubpic.h"
#include "media_types.h"

namespace {

// This width's regsvr32 on the module under test.
long Regsvr32(const wchar_t* options) {
  // Returns regsvr32's exit code, 0 on success. The tests pass /s to keep it from opening message
  // boxes, which would block an unattended run.
  return RunRegsvr32(L"regsvr32.exe", options, WindowsPath(KVSUBPIC_AX));
}

// Paths below HKEY_CLASSES_ROOT for the filter's class and, next, its property page's class.
const wchar_t kClassKey[] = L"CLSID\\{CCBFCB14-0436-45AC-BB36-7A22C54972F9}";
const wchar_t kPageKey[] = L"CLSID\\{1496B449-3EDF-4E23-85BA-C3C1A2940E91}";

std::wstring ReadString(const std::wstring& key, const wchar_t* value) {
  wchar_t data[1024] = {};
  DWORD size = sizeof(data) - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), value, RRF_RT_REG_SZ, nullptr, data, &size) !=
      ERROR_SUCCESS)
    return L"<none>";
  return data;
}

// Looks at the filter's class unless another key is named.
bool ClassKeyExists(const wchar_t* name = kClassKey) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, name, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The name stays empty as long as no entry of ours has been found.
struct Listed {
  int count = 0;
  std::wstring name;
};

// The mapper's filters with at least this merit, an input pin and an output pin for video
// of these subtypes: how many of them are ours, and under which name.
Listed FindOurs(DWORD merit, const GUID& inputSubtype = MEDIASUBTYPE_YUY2,
                const GUID& outputSubtype = MEDIASUBTYPE_YUY2) {
  Listed listed;
  IFilterMapper2* mapper = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFilterMapper2, reinterpret_cast<void**>(&mapper))))
    return listed;
  // Each array is one pair of major type and subtype, which is why the call below passes a count
  // of 1 for each side.
  const GUID input[] = {MEDIATYPE_Video, inputSubtype};
  const GUID output[] = {MEDIATYPE_Video, outputSubtype};
  IEnumMoniker* found = nullptr;
  // Asks for inexact matching and requires both an input and an output pin. The enumerator is
  // checked as well as the result, since success alone does not promise one.
  if (SUCCEEDED(mapper->EnumMatchingFilters(&found, 0, FALSE, merit, TRUE, 1, input, nullptr,
                                            nullptr, FALSE, TRUE, 1, output, nullptr, nullptr)) &&
      found) {
    IMoniker* moniker = nullptr;
    // Compared with S_OK because the end of the list is S_FALSE, which SUCCEEDED would accept, and
    // the loop would never end.
    while (found->Next(1, &moniker, nullptr) == S_OK) {
      IPropertyBag* bag = nullptr;
      if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                           reinterpret_cast<void**>(&bag)))) {
        // Both are initialised before any Read, so clearing them below is valid even if the name
        // was never read.
        VARIANT clsid, name;
        VariantInit(&clsid);
        VariantInit(&name);
        // Stays GUID_NULL if the entry has no readable class identifier, and so cannot match ours.
        CLSID value = GUID_NULL;
        if (SUCCEEDED(bag->Read(L"CLSID", &clsid, nullptr)) && clsid.vt == VT_BSTR)
          CLSIDFromString(clsid.bstrVal, &value);
        if (value == CLSID_KVSubPic) {
          // Counts on after the first match, so that a duplicate registration shows up as 2.
          ++listed.count;
          if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR)
            listed.name = name.bstrVal;
        }
        // Frees the strings on every pass; the name has already been copied into the result.
        VariantClear(&clsid);
        VariantClear(&name);
        bag->Release();
      }
      moniker->Release();
    }
    found->Release();
  }
  mapper->Release();
  return listed;
}

class Registration : public ::testing::Test {
 protected:
  // Each test initialises COM for itself and balances it in TearDown. The registry, unlike COM,
  // carries over from one test to the next.
  void SetUp() override { CoInitialize(nullptr); }
  void TearDown() override { CoUninitialize(); }
};

// Runs first and leaves the registry without the filter, whatever was there before. The next test
// builds on that.
TEST_F(Registration, UnregisteringSucceedsAlsoWhenNeverRegistered) {
  EXPECT_EQ(0, Regsvr32(L"/s /u"));
  EXPECT_EQ(0, Regsvr32(L"/s /u")) << "second time, nothing left to remove";
  EXPECT_FALSE(ClassKeyExists());
  // Merit 0 is the lowest bound, so no entry of ours could be hidden by its merit.
  EXPECT_EQ(0, FindOurs(0).count);
}

// Leaves the module registered on purpose: the two tests after it create the filter by its class
// identifier.
TEST_F(Registration, RegisterWritesTheClassAndTheFilterOnce) {
  ASSERT_EQ(0, Regsvr32(L"/s"));
  // The second run must replace the first entry, not add one; the count of 1 below depends on it.
  ASSERT_EQ(0, Regsvr32(L"/s")) << "twice";
  EXPECT_EQ(L"Kestrova Sub-Picture Filter", ReadString(kClassKey, nullptr));
  const std::wstring server = std::wstring(kClassKey) + L"\\InprocServer32";
  EXPECT_EQ(L"Both", ReadString(server, L"ThreadingModel"));
  EXPECT_NE(std::wstring::npos, ReadString(server, nullptr).find(L"KVSubPic.ax"));
  // The property page: a class of the same module, not a filter.
  const std::wstring pageServer = std::wstring(kPageKey) + L"\\InprocServer32";
  EXPECT_EQ(L"Kestrova Sub-Picture Property Page", ReadString(kPageKey, nullptr));
  // Both classes must name the same module path, since one file serves them both.
  EXPECT_EQ(ReadString(server, nullptr), ReadString(pageServer, nullptr));
  EXPECT_EQ(L"Both", ReadString(pageServer, L"ThreadingModel"));

  // Found at exactly MERIT_DO_NOT_USE here and no longer at one more below, which together pin the
  // registered merit to that value.
  const Listed listed = FindOurs(MERIT_DO_NOT_USE);
  EXPECT_EQ(1, listed.count) << "one registration";
  EXPECT_EQ(L"Kestrova Sub-Picture Filter", listed.name);
  // Both pins are registered for each subtype the filter takes, and for no other.
  for (const AcceptedSubtype& accepted : kAcceptedSubtypes) {
    EXPECT_EQ(1, FindOurs(MERIT_DO_NOT_USE, *accepted.subtype, *accepted.subtype).count)
        << "subtype " << std::hex << accepted.subtype->Data1;
  }
  // One unaccepted side is enough to rule the filter out: the output here is YUY2, which it does
  // take.
  EXPECT_EQ(0, FindOurs(MERIT_DO_NOT_USE, MEDIASUBTYPE_RGB565, MEDIASUBTYPE_YUY2).count);
  EXPECT_EQ(0, FindOurs(MERIT_DO_NOT_USE, MEDIASUBTYPE_NV12, MEDIASUBTYPE_YVYU).count);
  // Automatic graph building asks for more than MERIT_DO_NOT_USE.
  EXPECT_EQ(0, FindOurs(MERIT_DO_NOT_USE + 1).count);
}

TEST_F(Registration, RegisteredClassIsCreatable) {
  IBaseFilter* filter = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_KVSubPic, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&filter)));
  IKVSubPic* subpic = nullptr;
  EXPECT_EQ(S_OK, filter->QueryInterface(IID_IKVSubPic, reinterpret_cast<void**>(&subpic)));
  // EXPECT_EQ lets the test go on after a failure, so the pointer may still be null.
  if (subpic) subpic->Release();
  IPropertyPage* page = nullptr;
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_KVSubPicPropertyPage, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IPropertyPage, reinterpret_cast<void**>(&page)));
  if (page) page->Release();
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(S_OK, filter->GetClassID(&clsid));
  EXPECT_TRUE(clsid == CLSID_KVSubPic);

  // The pins a host connects, by their names.
  for (const wchar_t* name : {L"Input", L"Output"}) {
    IPin* pin = nullptr;
    EXPECT_EQ(S_OK, filter->FindPin(name, &pin)) << name;
    // FindPin returns a counted reference, which has to be released before the filter goes.
    if (pin) pin->Release();
  }
  filter->Release();
}

TEST_F(Registration, FiltersOwnSetupInterfaceRemovesAndRegistersTheFilter) {
  IBaseFilter* filter = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_KVSubPic, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&filter)));
  IAMovieSetup* setup = nullptr;
  ASSERT_EQ(S_OK, filter->QueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(&setup)));
  // The filter takes itself out of the mapper while this instance is alive. The object already
  // exists, so it can go on to register itself again.
  EXPECT_EQ(S_OK, setup->Unregister());
  EXPECT_EQ(0, FindOurs(0).count) << "still in the mapper";
  EXPECT_EQ(S_OK, setup->Register());
  // The entry made through the interface must equal the one regsvr32 made: one entry, the same
  // name, the same merit.
  const Listed listed = FindOurs(MERIT_DO_NOT_USE);
  EXPECT_EQ(1, listed.count) << "not registered again";
  EXPECT_EQ(L"Kestrova Sub-Picture Filter", listed.name);
  EXPECT_EQ(0, FindOurs(MERIT_DO_NOT_USE + 1).count) << "merit";
  setup->Release();
  filter->Release();
}

// Comes last and undoes what the earlier tests left behind, the property page's class included.
TEST_F(Registration, UnregisterRemovesClassAndFilter) {
  ASSERT_EQ(0, Regsvr32(L"/s /u"));
  EXPECT_FALSE(ClassKeyExists());
  EXPECT_FALSE(ClassKeyExists(kPageKey));
  EXPECT_EQ(0, FindOurs(0).count);
  IBaseFilter* filter = nullptr;
  // With the class key gone COM cannot find a server, so creation fails with the code for an
  // unregistered class and the pointer stays null.
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_KVSubPic, nullptr, CLSCTX_INPROC_SERVER,
                                                  IID_IBaseFilter,
                                                  reinterpret_cast<void**>(&filter)));
}

}  // namespace
