// The property page as a property frame drives it, headless: made by the module's class
// factory, given a site of ours and a real filter, activated into a hidden parent, its
// controls set by their ids with the notifications a person's input sends, then checked
// for its dirty state and applied; the filter's state is read back through its own record.
#include "property_page.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <ocidl.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "bmp_file.h"
#include "platform/com_ptr.h"
#include "graph_helpers.h"
#include "host_bitmap.h"
#include "kvsubpic.h"
#include "persisted_state.h"

namespace {

// Asks the module's DllGetClassObject for the factory directly instead of calling
// CoCreateInstance, so these tests need no registration in the registry. A failed load or a
// missing export both come back as E_FAIL.
HRESULT CreateFromModule(REFCLSID clsid, REFIID iid, void** out) {
  // The handle is static and never freed: the module is loaded on the first call and stays mapped,
  // so the code behind filters and pages remains valid for every test in the process.
  static HMODULE module = LoadLibraryW(WindowsPath(KVSUBPIC_AX).c_str());
  if (!module) return E_FAIL;
  typedef HRESULT(STDAPICALLTYPE * GetClassObject)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObject>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  ComPtr<IClassFactory> factory;
  HRESULT hr = get ? get(clsid, IID_IClassFactory, factory.OutVoid()) : E_FAIL;
  return FAILED(hr) ? hr : factory->CreateInstance(nullptr, iid, out);
}

// A property frame's side of the page: it records what the page tells it.
class TestSite : public IPropertyPageSite {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
      *ppv = static_cast<IPropertyPageSite*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    // This answer lets InfoAndInterfaces pass the site off as an object that has none of the
    // filter's interfaces.
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  // Nothing is deleted at zero, because the site is a member of the fixture and not a heap object.
  // The count only serves the tests.
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP OnStatusChange(DWORD flags) override {
    // Kept in order of arrival, so a test can check both how many times the page reported and what
    // it said.
    statuses.push_back(flags);
    return S_OK;
  }
  STDMETHODIMP GetLocaleID(LCID* locale) override {
    *locale = LOCALE_USER_DEFAULT;
    return S_OK;
  }
  STDMETHODIMP GetPageContainer(IUnknown** container) override {
    *container = nullptr;
    return E_NOTIMPL;
  }
  // S_FALSE tells the page that the frame did not use the keystroke.
  STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }

  // Starts at 1 for the fixture's own hold, so a reading of 1 means the page keeps no reference.
  ULONG refs = 1;
  std::vector<DWORD> statuses;
};

// Has the filter save itself to a memory stream and parses the bytes, so the tests compare what
// would be persisted and not what the page displays.
PersistedState SavedState(IBaseFilter* filter) {
  PersistedState state;
  ComPtr<IPersistStream> persist;
  ComPtr<IStream> stream;
  EXPECT_EQ(S_OK, filter->QueryInterface(IID_IPersistStream, persist.OutVoid()));
  // TRUE makes the stream own its memory block: the handle fetched below is freed with the stream
  // and must not be freed here.
  EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
  EXPECT_EQ(S_OK, persist->Save(stream.Get(), FALSE));
  HGLOBAL memory = nullptr;
  GetHGlobalFromStream(stream.Get(), &memory);
  STATSTG stat = {};
  // The length comes from the stream because the memory block behind it can be larger than what
  // was written. STATFLAG_NONAME leaves no name string to free.
  stream->Stat(&stat, STATFLAG_NONAME);
  const BYTE* bytes = static_cast<const BYTE*>(GlobalLock(memory));
  // The parser takes only the body, so the pointer moves past the record header and the length
  // shrinks by the same amount.
  EXPECT_EQ(S_OK, ParseRecordBody(bytes + kRecordHeaderBytes,
                                  static_cast<size_t>(stat.cbSize.QuadPart) - kRecordHeaderBytes,
                                  &state));
  GlobalUnlock(memory);
  return state;
}

// Writes each region as its corners (left,top,right,bottom), while the page's text is x, y, width,
// height. "2, 1, 2, 1" typed into the page therefore reads "(2,1,4,2)" here.
std::string Regions(const PersistedState& state) {
  std::string text;
  for (const RECT& r : state.regions)
    text += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
            std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
  return text;
}

class PropertyPage : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    ASSERT_EQ(S_OK, CreateFromModule(CLSID_KVSubPic, IID_IBaseFilter, filter.OutVoid()));
    ASSERT_EQ(S_OK,
              CreateFromModule(CLSID_KVSubPicPropertyPage, IID_IPropertyPage, page.OutVoid()));
    parent = CreateWindowExW(0, L"STATIC", L"frame", WS_POPUP, 0, 0, 600, 500, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(nullptr, parent);
    // The two pictures differ in size, 8 x 6 and 4 x 2, so a region covering the whole picture
    // shows which file the filter holds.
    first = WriteBmp(L"kvsubpic_page_first.bmp", 8, 6, 0x20);
    second = WriteBmp(L"kvsubpic_page_second.bmp", 4, 2, 0xe0);
  }
  void TearDown() override {
    // The page is null if SetUp stopped before creating it. Otherwise it is taken down in the
    // reverse order of Open: window first, then the filter, then the site.
    if (page) {
      page->Deactivate();
      page->SetObjects(0, nullptr);
      page->SetPageSite(nullptr);
    }
    // Both references are dropped here and not left to the member destructors, which run after
    // CoUninitialize. The members are also destroyed in reverse order, so the site would go before
    // a page still pointing to it.
    page = ComPtr<IPropertyPage>();
    filter = ComPtr<IBaseFilter>();
    if (parent) DestroyWindow(parent);
    DeleteFileW(first.c_str());
    DeleteFileW(second.c_str());
    CoUninitialize();
  }

  // The filter with the first file and a region, the page over it, activated.
  void Open() {
    ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_IFileSinkFilter, sink.OutVoid()));
    ASSERT_EQ(S_OK, sink->SetFileName(first.c_str(), nullptr));
    ComPtr<IKVSubPic> subpic;
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_IKVSubPic, subpic.OutVoid()));
    // Corners, not a size: the page shows this region as "1, 1, 3, 1", since 4 - 1 = 3 and 2 - 1 =
    // 1.
    RECT region = {1, 1, 4, 2};
    ASSERT_EQ(S_OK, subpic->SetRegions(&region, 1));
    // Site, then objects, then Activate: the page needs the filter before it can fill its
    // controls, and the site before it can report a change.
    ASSERT_EQ(S_OK, page->SetPageSite(&site));
    IUnknown* objects[] = {filter.Get()};
    ASSERT_EQ(S_OK, page->SetObjects(1, objects));
    RECT rect = {0, 0, 440, 352};
    ASSERT_EQ(S_OK, page->Activate(parent, &rect, TRUE));
    ASSERT_EQ(S_OK, page->Show(SW_SHOWNORMAL));
    // IPropertyPage does not hand out its window, so it is looked up among the parent's children
    // by class name. The handle belongs to this activation and has to be looked up again after
    // another one.
    hwnd = FindWindowExW(parent, nullptr, L"KVSubPicPropertyPage", nullptr);
    ASSERT_NE(nullptr, hwnd);
  }

  std::wstring Text(int id) {
    wchar_t text[1024] = {};
    GetWindowTextW(GetDlgItem(hwnd, id), text, 1024);
    return text;
  }
  // What a person typing into an edit box leaves behind.
  void Type(int id, const std::wstring& text) {
    HWND control = GetDlgItem(hwnd, id);
    ASSERT_NE(nullptr, control) << id;
    SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // Sent by hand because WM_SETTEXT raises no EN_CHANGE for a multiline edit box, and the page
    // would otherwise not learn of the new text.
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(control));
  }
  // CB_SETCURSEL sends no notification, so CBN_SELCHANGE follows by hand. Callers pass the mode
  // and anchor constants as the index, which requires the list entries to stand in the order of
  // those constants.
  void Choose(int id, int index) {
    HWND control = GetDlgItem(hwnd, id);
    SendMessageW(control, CB_SETCURSEL, index, 0);
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(control));
  }
  // TBM_SETPOS moves the thumb silently, so the scroll message is sent as well. Its LPARAM carries
  // the slider's handle, which tells the page which control moved.
  void Slide(int id, int position) {
    HWND control = GetDlgItem(hwnd, id);
    SendMessageW(control, TBM_SETPOS, TRUE, position);
    SendMessageW(hwnd, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position),
                 reinterpret_cast<LPARAM>(control));
  }

  ComPtr<IBaseFilter> filter;
  ComPtr<IPropertyPage> page;
  TestSite site;
  HWND parent = nullptr;
  HWND hwnd = nullptr;
  std::wstring first, second;
};

TEST_F(PropertyPage, InfoAndInterfaces) {
  PROPPAGEINFO info = {};
  ASSERT_EQ(S_OK, page->GetPageInfo(&info));
  EXPECT_EQ(std::wstring(L"Sub-Picture"), info.pszTitle);
  EXPECT_GT(info.size.cx, 0);
  EXPECT_GT(info.size.cy, 0);
  // The title was allocated for the caller, who frees it with the COM task allocator. The same
  // holds for the page list below.
  CoTaskMemFree(info.pszTitle);
  EXPECT_EQ(E_POINTER, page->GetPageInfo(nullptr));

  // The filter names this page.
  ComPtr<ISpecifyPropertyPages> specify;
  ASSERT_EQ(S_OK, filter->QueryInterface(IID_ISpecifyPropertyPages, specify.OutVoid()));
  CAUUID pages = {};
  ASSERT_EQ(S_OK, specify->GetPages(&pages));
  ASSERT_EQ(1u, pages.cElems);
  EXPECT_TRUE(IsEqualCLSID(CLSID_KVSubPicPropertyPage, pages.pElems[0]));
  CoTaskMemFree(pages.pElems);

  // Objects without the filter's interfaces are refused; nothing is held then.
  IUnknown* notFilter[] = {static_cast<IPropertyPageSite*>(&site)};
  EXPECT_EQ(E_NOINTERFACE, page->SetObjects(1, notFilter));
  // Back at the fixture's own count: the refused object was not kept.
  EXPECT_EQ(1u, site.refs);
  EXPECT_EQ(S_OK, page->SetPageSite(&site));
  // A site has to be cleared with null before another is set, even when it is the same one.
  EXPECT_EQ(E_UNEXPECTED, page->SetPageSite(&site)) << "a second site";
  EXPECT_EQ(S_OK, page->SetPageSite(nullptr));
  EXPECT_EQ(1u, site.refs);
  EXPECT_EQ(E_UNEXPECTED, page->Deactivate()) << "never activated";
  EXPECT_EQ(E_NOTIMPL, page->Help(nullptr));
}

TEST_F(PropertyPage, ShowsTheFilterAndIsCleanUntilAFieldDiffers) {
  Open();
  EXPECT_EQ(first, Text(IDC_KVSP_FILE));
  // The filter's rectangle (1,1,4,2), shown as position and size.
  EXPECT_EQ(L"1, 1, 3, 1", Text(IDC_KVSP_REGIONS));
  EXPECT_EQ(L"", Text(IDC_KVSP_FILE_ERROR));
  EXPECT_EQ(S_FALSE, page->IsPageDirty());
  // Filling the controls during activation must not count as an edit, so the site has heard
  // nothing yet.
  EXPECT_TRUE(site.statuses.empty());

  Type(IDC_KVSP_REGIONS, L"1, 1, 3, 2");
  EXPECT_EQ(S_OK, page->IsPageDirty());
  ASSERT_EQ(1u, site.statuses.size());
  EXPECT_TRUE(site.statuses[0] & PROPPAGESTATUS_DIRTY);
  // Typed back to what the filter holds, spelt otherwise: clean again.
  Type(IDC_KVSP_REGIONS, L" 1,1 , 3,1 \r\n\r\n");
  EXPECT_EQ(S_FALSE, page->IsPageDirty());
  // Dirtiness follows from comparing the fields with the filter, not from a flag set on the first
  // edit, so restoring the old file name is enough to be clean again.
  Type(IDC_KVSP_FILE, second);
  EXPECT_EQ(S_OK, page->IsPageDirty());
  Type(IDC_KVSP_FILE, first);
  EXPECT_EQ(S_FALSE, page->IsPageDirty());
}

TEST_F(PropertyPage, ApplySetsTheFileAndTheRegionsTogether) {
  Open();
  Type(IDC_KVSP_FILE, second);
  // One region per line. The second, at x 2 with width 2 and y 1 with height 1, ends at 4 and 2,
  // the far corner of the new 4 x 2 picture.
  Type(IDC_KVSP_REGIONS, L"0, 0, 2, 1\r\n2, 1, 2, 1");
  ASSERT_EQ(S_OK, page->IsPageDirty());
  ASSERT_EQ(S_OK, page->Apply());
  EXPECT_EQ(S_FALSE, page->IsPageDirty());
  const PersistedState state = SavedState(filter.Get());
  EXPECT_EQ(PICTURE_FILE, state.source);
  // Builds the wide string element by element, so the comparison does not need the record's name
  // to be of the same string type.
  EXPECT_EQ(second, std::wstring(state.fileName.begin(), state.fileName.end()));
  EXPECT_EQ("(0,0,2,1)(2,1,4,2)", Regions(state));

  // No regions typed: the whole (new) picture.
  Type(IDC_KVSP_REGIONS, L"");
  ASSERT_EQ(S_OK, page->Apply());
  EXPECT_EQ("(0,0,4,2)", Regions(SavedState(filter.Get())));
  // The field is empty while the filter holds one rectangle, (0,0,4,2). The page must treat the
  // two as equal, or it would stay dirty after every such Apply.
  EXPECT_EQ(S_FALSE, page->IsPageDirty());
  EXPECT_EQ(S_OK, page->Apply()) << "nothing to apply";
}

TEST_F(PropertyPage, WrongValuesSayWhyAndApplyNothing) {
  Open();
  const PersistedState before = SavedState(filter.Get());
  // The region cases cover a missing fourth number, a negative height, one bad line after a good
  // one, and an overflow: left 2147483647 plus width 1 gives a right edge one beyond 32 bits.
  const struct {
    int id;
    const wchar_t* text;
    int errorId;
  } cases[] = {
      {IDC_KVSP_FILE, L"C:\\no\\such\\picture.png", IDC_KVSP_FILE_ERROR},
      {IDC_KVSP_FILE, L"", IDC_KVSP_FILE_ERROR},
      {IDC_KVSP_REGIONS, L"1, 2, 3", IDC_KVSP_REGIONS_ERROR},
      {IDC_KVSP_REGIONS, L"1, 2, 3, -4", IDC_KVSP_REGIONS_ERROR},
      {IDC_KVSP_REGIONS, L"0, 0, 1, 1\r\nx, 0, 1, 1", IDC_KVSP_REGIONS_ERROR},
      {IDC_KVSP_REGIONS, L"2147483647, 0, 1, 1", IDC_KVSP_REGIONS_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << std::string(c.text, c.text + wcslen(c.text)));
    // Read before anything is typed, so the field can later be put back to the filter's own value.
    const std::wstring original = Text(c.id);
    // A good change elsewhere must not go in either.
    Type(c.id == IDC_KVSP_FILE ? IDC_KVSP_REGIONS : IDC_KVSP_FILE,
         c.id == IDC_KVSP_FILE ? L"0, 0, 1, 1" : second);
    Type(c.id, c.text);
    EXPECT_NE(L"", Text(c.errorId)) << "says why";
    EXPECT_EQ(S_OK, page->IsPageDirty());
    EXPECT_EQ(E_INVALIDARG, page->Apply());
    // Neither the wrong field nor the good change beside it may have reached the filter: Apply
    // checks everything before it sets anything.
    const PersistedState after = SavedState(filter.Get());
    EXPECT_EQ(before.fileName, after.fileName);
    EXPECT_EQ(Regions(before), Regions(after));
    Type(c.id, original);
    EXPECT_EQ(L"", Text(c.errorId)) << "the error goes with the value";
    // Resets both fields whichever was under test, so the next case starts from a clean page.
    Type(IDC_KVSP_FILE, first);
    Type(IDC_KVSP_REGIONS, L"1, 1, 3, 1");
    EXPECT_EQ(S_FALSE, page->IsPageDirty());
  }
}

TEST_F(PropertyPage, PlacementAndWindowFieldsApplyWithTheirUnits) {
  Open();
  ComPtr<IKVSubPic2> placed;
  ASSERT_EQ(S_OK, filter->QueryInterface(IID_IKVSubPic2, placed.OutVoid()));
  EXPECT_EQ(L"", Text(IDC_KVSP_START)) << "always";
  EXPECT_EQ(L"255 (100 %)", Text(IDC_KVSP_OPACITY_VALUE));
  Choose(IDC_KVSP_MODE, KVSP_BOX);
  Choose(IDC_KVSP_ANCHOR, KVSP_BOTTOM_RIGHT);
  Type(IDC_KVSP_MARGIN_X, L"16");
  Type(IDC_KVSP_MARGIN_Y, L"-4");
  Type(IDC_KVSP_WIDTH, L"200");
  Type(IDC_KVSP_HEIGHT, L"0");
  // 178 of 255 is 69.8 %, which the label rounds to 70.
  Slide(IDC_KVSP_OPACITY, 178);
  EXPECT_EQ(L"178 (70 %)", Text(IDC_KVSP_OPACITY_VALUE));
  Type(IDC_KVSP_START, L"1.5");
  Type(IDC_KVSP_STOP, L"10");
  Type(IDC_KVSP_FADE_IN, L"0.25");
  Type(IDC_KVSP_FADE_OUT, L"");
  EXPECT_EQ(S_OK, page->IsPageDirty());
  ASSERT_EQ(S_OK, page->Apply());
  EXPECT_EQ(S_FALSE, page->IsPageDirty());
  // The structure carries its own size in the first member, which the caller fills in before
  // GetPlacement. The other members start at zero.
  KVSUBPIC_PLACEMENT p = {sizeof(p)};
  ASSERT_EQ(S_OK, placed->GetPlacement(&p));
  EXPECT_EQ(static_cast<DWORD>(KVSP_BOX), p.dwMode);
  EXPECT_EQ(static_cast<DWORD>(KVSP_BOTTOM_RIGHT), p.dwAnchor);
  EXPECT_EQ(16, p.lMarginX);
  EXPECT_EQ(-4, p.lMarginY);
  EXPECT_EQ(200, p.lWidth);
  EXPECT_EQ(0, p.lHeight);
  EXPECT_EQ(178u, p.dwOpacity);
  // Starts at -1 so that the 0 expected below must have been written by the filter; it stands for
  // the fade-out field left empty.
  REFERENCE_TIME start = 0, stop = 0, fadeIn = 0, fadeOut = -1;
  ASSERT_EQ(S_OK, placed->GetTimeWindow(&start, &stop, &fadeIn, &fadeOut));
  // Seconds become units of 100 ns, 10,000,000 to the second: 1.5 gives 15,000,000 and 0.25 gives
  // 2,500,000.
  EXPECT_EQ(15000000, start);
  EXPECT_EQ(100000000, stop);
  EXPECT_EQ(2500000, fadeIn);
  EXPECT_EQ(0, fadeOut);

  // Fit: the size fields are a percentage of the frame, to 1/10000.
  Choose(IDC_KVSP_MODE, KVSP_FIT);
  Type(IDC_KVSP_WIDTH, L"12.5");
  Type(IDC_KVSP_HEIGHT, L"0");
  ASSERT_EQ(S_OK, page->Apply());
  ASSERT_EQ(S_OK, placed->GetPlacement(&p));
  EXPECT_EQ(static_cast<DWORD>(KVSP_FIT), p.dwMode);
  // 12.5 % is held in hundredths of a percent, 12.5 * 100 = 1250. In box mode the same field was
  // taken as a whole number, 200.
  EXPECT_EQ(1250, p.lWidth);
  EXPECT_EQ(0, p.lHeight);
  // Shown again as the filter holds it.
  EXPECT_EQ(S_OK, page->Deactivate());
  RECT rect = {0, 0, 440, 352};
  ASSERT_EQ(S_OK, page->Activate(parent, &rect, TRUE));
  // Site and filter stay set across Deactivate, so Activate alone is enough, but the window is a
  // new one and the old handle is of no use.
  hwnd = FindWindowExW(parent, nullptr, L"KVSubPicPropertyPage", nullptr);
  // Converted back from the stored 1250 without padding zeros. The times below return from their
  // 100 ns units in the same way.
  EXPECT_EQ(L"12.5", Text(IDC_KVSP_WIDTH));
  EXPECT_EQ(L"1.5", Text(IDC_KVSP_START));
  EXPECT_EQ(L"0.25", Text(IDC_KVSP_FADE_IN));
  EXPECT_EQ(S_FALSE, page->IsPageDirty());
}

TEST_F(PropertyPage, PlacementAndWindowTheFilterWouldRefuseStayUnapplied) {
  Open();
  ComPtr<IKVSubPic2> placed;
  ASSERT_EQ(S_OK, filter->QueryInterface(IID_IKVSubPic2, placed.OutVoid()));
  // Each case breaks one rule. Among the limits: 100.01 % would be 10001 of 10000, 1.125 % would
  // be 112.5 hundredths, "2.0" equals a start of "2", and 0.00000001 s is a tenth of a 100 ns
  // unit.
  const struct {
    const char* name;
    int mode;
    std::vector<std::pair<int, const wchar_t*>> typed;
    int errorId;
  } cases[] = {
      {"box of no size", KVSP_BOX, {{IDC_KVSP_WIDTH, L"0"}, {IDC_KVSP_HEIGHT, L"0"}},
       IDC_KVSP_PLACEMENT_ERROR},
      {"box of negative width", KVSP_BOX, {{IDC_KVSP_WIDTH, L"-5"}, {IDC_KVSP_HEIGHT, L"9"}},
       IDC_KVSP_PLACEMENT_ERROR},
      {"fit over 100 %", KVSP_FIT, {{IDC_KVSP_WIDTH, L"100.01"}, {IDC_KVSP_HEIGHT, L"0"}},
       IDC_KVSP_PLACEMENT_ERROR},
      {"fit with 3 decimals", KVSP_FIT, {{IDC_KVSP_WIDTH, L"1.125"}, {IDC_KVSP_HEIGHT, L"0"}},
       IDC_KVSP_PLACEMENT_ERROR},
      {"margin not whole", KVSP_NATIVE, {{IDC_KVSP_MARGIN_X, L"1.5"}}, IDC_KVSP_PLACEMENT_ERROR},
      {"margin beyond 32 bits", KVSP_NATIVE, {{IDC_KVSP_MARGIN_Y, L"2147483648"}},
       IDC_KVSP_PLACEMENT_ERROR},
      {"stop before start", KVSP_STRETCH, {{IDC_KVSP_START, L"2"}, {IDC_KVSP_STOP, L"1"}},
       IDC_KVSP_WINDOW_ERROR},
      {"stop at start", KVSP_STRETCH, {{IDC_KVSP_START, L"2"}, {IDC_KVSP_STOP, L"2.0"}},
       IDC_KVSP_WINDOW_ERROR},
      {"negative fade", KVSP_STRETCH, {{IDC_KVSP_FADE_IN, L"-1"}}, IDC_KVSP_WINDOW_ERROR},
      {"not a number", KVSP_STRETCH, {{IDC_KVSP_STOP, L"ten"}}, IDC_KVSP_WINDOW_ERROR},
      {"below 100 ns", KVSP_STRETCH, {{IDC_KVSP_START, L"0.00000001"}}, IDC_KVSP_WINDOW_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The mode comes first because it decides how width and height are read: 100.01 is a
    // percentage under fit, but no valid size under box.
    Choose(IDC_KVSP_MODE, c.mode);
    Type(IDC_KVSP_REGIONS, L"0, 0, 2, 2");  // a good change that must not go in either
    for (const auto& t : c.typed) Type(t.first, t.second);
    EXPECT_NE(L"", Text(c.errorId)) << "says why";
    EXPECT_EQ(S_OK, page->IsPageDirty());
    EXPECT_EQ(E_INVALIDARG, page->Apply());
    KVSUBPIC_PLACEMENT p = {sizeof(p)};
    ASSERT_EQ(S_OK, placed->GetPlacement(&p));
    // Stretch, zero margins and no start time are what the filter held when the page opened, so
    // these checks show that nothing of the case went in.
    EXPECT_EQ(static_cast<DWORD>(KVSP_STRETCH), p.dwMode);
    EXPECT_EQ(0, p.lMarginX);
    REFERENCE_TIME start = 0, stop = 0, fadeIn = 0, fadeOut = 0;
    ASSERT_EQ(S_OK, placed->GetTimeWindow(&start, &stop, &fadeIn, &fadeOut));
    // INT64_MIN is the filter's value for no start time, which the page shows as an empty field.
    EXPECT_EQ(INT64_MIN, start);
    EXPECT_EQ(0, fadeIn);
    EXPECT_EQ("(1,1,4,2)", Regions(SavedState(filter.Get())));
    // Back to the filter's values: clean, no error left.
    Choose(IDC_KVSP_MODE, KVSP_STRETCH);
    for (int id : {IDC_KVSP_MARGIN_X, IDC_KVSP_MARGIN_Y, IDC_KVSP_WIDTH, IDC_KVSP_HEIGHT})
      Type(id, L"0");
    // The time fields are emptied, not set to 0, since an empty start is how the page spells
    // INT64_MIN.
    for (int id : {IDC_KVSP_START, IDC_KVSP_STOP, IDC_KVSP_FADE_IN, IDC_KVSP_FADE_OUT})
      Type(id, L"");
    Type(IDC_KVSP_REGIONS, L"1, 1, 3, 1");
    EXPECT_EQ(L"", Text(c.errorId));
    EXPECT_EQ(S_FALSE, page->IsPageDirty());
  }
}

TEST_F(PropertyPage, APictureFromMemoryShowsNoFileAndKeepsItsPixels) {
  // Open is not used here, because it would give the filter a picture from a file.
  ComPtr<IKVSubPic> subpic;
  ASSERT_EQ(S_OK, filter->QueryInterface(IID_IKVSubPic, subpic.OutVoid()));
  const BYTE red[4] = {0, 0, 255, 255};
  HostBitmap picture(2, 2, red);
  ASSERT_EQ(S_OK, subpic->SetSubPicture(picture.handle, picture.bits, &picture.info));
  ASSERT_EQ(S_OK, page->SetPageSite(&site));
  IUnknown* objects[] = {filter.Get()};
  ASSERT_EQ(S_OK, page->SetObjects(1, objects));
  RECT rect = {0, 0, 440, 352};
  ASSERT_EQ(S_OK, page->Activate(parent, &rect, TRUE));
  hwnd = FindWindowExW(parent, nullptr, L"KVSubPicPropertyPage", nullptr);
  ASSERT_NE(nullptr, hwnd);
  EXPECT_EQ(L"", Text(IDC_KVSP_FILE));
  EXPECT_EQ(L"", Text(IDC_KVSP_REGIONS)) << "the whole picture";
  // An empty file field is no error here, unlike after a picture loaded from a file: it matches
  // what the filter holds.
  EXPECT_EQ(S_FALSE, page->IsPageDirty());
  Type(IDC_KVSP_REGIONS, L"0, 0, 1, 2");
  // Only the regions differ, so Apply must leave the picture alone. Setting the empty file name
  // would lose the pixels.
  ASSERT_EQ(S_OK, page->Apply());
  const PersistedState state = SavedState(filter.Get());
  EXPECT_EQ(PICTURE_PIXELS, state.source) << "the memory picture stays";
  EXPECT_EQ("(0,0,1,2)", Regions(state));
}

}  // namespace
