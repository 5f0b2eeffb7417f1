/*
 * Shows a filter's picture, placement, regions and time window in a window of controls and hands
 * edits back to the filter. SetObjects takes the filter's interfaces and ReadFilter fills m_Filter
 * from them, the baseline that edits are compared with. A control's notification goes through
 * WindowProc and OnMessage to FieldsChanged, which parses the controls with ReadFields, updates
 * the messages and the dirty flag and has the preview repainted. Apply parses the same fields,
 * sends the changed parts and reads the filter again. Unapplied edits live in the controls alone,
 * so they are parsed anew for each use.
 */
#include "property_page.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "page_fields.h"
#include "placement.h"
#include "video_geometry.h"

namespace {

const wchar_t kWindowClass[] = L"KVSubPicPropertyPage";
// In pixels; the layout in CreateControls has to stay within it.
const SIZE kPageSize = {440, 352};

// The position in this list is used directly as dwMode, by ShowValues and ReadFields alike, so the
// order must follow the KVSP mode values.
const wchar_t* const kModes[] = {L"Stretch to the frame", L"Fit a share of the frame",
                                 L"Native size", L"Box of a size"};
// Row by row, three to a row, because PlaceBox splits the index into anchor % 3 and anchor / 3.
// "Right" is index 5: column 2, row 1.
const wchar_t* const kAnchors[] = {L"Top left",    L"Top",    L"Top right",
                                   L"Left",        L"Centre", L"Right",
                                   L"Bottom left", L"Bottom", L"Bottom right"};

// Finds the module that holds this function's own address, so the window class belongs to it and
// not to the host program. The reference count is left unchanged, so there is no handle to
// release.
HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// cbSize is left out: it describes the record and is not a setting.
bool SamePlacement(const KVSUBPIC_PLACEMENT& a, const KVSUBPIC_PLACEMENT& b) {
  return a.dwMode == b.dwMode && a.dwAnchor == b.dwAnchor && a.lMarginX == b.lMarginX &&
         a.lMarginY == b.lMarginY && a.lWidth == b.lWidth && a.lHeight == b.lHeight &&
         a.dwOpacity == b.dwOpacity;
}

bool SameWindow(const TimeWindow& a, const TimeWindow& b) {
  return a.start == b.start && a.stop == b.stop && a.fadeIn == b.fadeIn && a.fadeOut == b.fadeOut;
}

// Order counts: the same rectangles listed in another order are a change.
bool SameRegions(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!EqualRect(&a[i], &b[i])) return false;
  return true;
}

bool FileExists(const std::wstring& name) {
  const DWORD attributes = GetFileAttributesW(name.c_str());
  // The first test must come first: the failure value has its bits set, the directory bit among
  // them.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Layout: x, y, width, height in pixels.
struct Place {
  int x, y, w, h;
};

}  // namespace

CUnknown* WINAPI KVSubPicPropertyPage::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  // A property page is never aggregated.
  if (outer) {
    if (phr) *phr = CLASS_E_NOAGGREGATION;
    return nullptr;
  }
  CUnknown* page = new (std::nothrow) KVSubPicPropertyPage(outer);
  if (!page && phr) *phr = E_OUTOFMEMORY;
  return page;
}

KVSubPicPropertyPage::KVSubPicPropertyPage(LPUNKNOWN outer) : CUnknown(nullptr, outer) {}

KVSubPicPropertyPage::~KVSubPicPropertyPage() {
  // The window goes first, since its controls use the font and its painting uses the pictures.
  // WM_DESTROY arrives during this call and still needs m_hwnd.
  if (m_hwnd) DestroyWindow(m_hwnd);
  if (m_hFont) DeleteObject(m_hFont);
  ReleaseObjects();
  if (m_pSite) m_pSite->Release();
  // A picture comes only from m_pUtility, so the pointer is valid whenever there is one to free,
  // and the utility itself must go last.
  if (m_pPicture) m_pUtility->FreeImage(m_pPicture);
  if (m_pTyped) m_pUtility->FreeImage(m_pTyped);
  delete m_pUtility;
}

STDMETHODIMP KVSubPicPropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP KVSubPicPropertyPage::SetPageSite(IPropertyPageSite* site) {
  // A second site is refused until the first has been cleared with a null one.
  if (site && m_pSite) return E_UNEXPECTED;
  if (m_pSite) m_pSite->Release();
  m_pSite = site;
  if (m_pSite) m_pSite->AddRef();
  return S_OK;
}

STDMETHODIMP KVSubPicPropertyPage::GetPageInfo(PROPPAGEINFO* info) {
  if (!info) return E_POINTER;
  const size_t bytes = sizeof(KVSUBPIC_PAGE_TITLE);
  // The caller frees the title with CoTaskMemFree, so it gets a copy of its own in task memory.
  auto* title = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!title) return E_OUTOFMEMORY;
  std::memcpy(title, KVSUBPIC_PAGE_TITLE, bytes);
  info->cb = sizeof(PROPPAGEINFO);
  info->pszTitle = title;
  info->size = kPageSize;
  info->pszDocString = nullptr;
  info->pszHelpFile = nullptr;
  info->dwHelpContext = 0;
  return S_OK;
}

// Works on a half-filled set too: null pointers are skipped and released ones are set to null, so
// SetObjects can call it after a failed query and the destructor can call it again.
void KVSubPicPropertyPage::ReleaseObjects() {
  for (IUnknown** p :
       {reinterpret_cast<IUnknown**>(&m_pSubPic), reinterpret_cast<IUnknown**>(&m_pSubPic2),
        reinterpret_cast<IUnknown**>(&m_pFileSink), reinterpret_cast<IUnknown**>(&m_pPersist)}) {
    if (*p) (*p)->Release();
    *p = nullptr;
  }
}

// Replaces the filter that the page works on; a count of 0 only lets go of the old one. IKVSubPic,
// IFileSinkFilter and IPersistStream are required and a missing one leaves the page with no
// objects, while IKVSubPic2 is optional.
STDMETHODIMP KVSubPicPropertyPage::SetObjects(ULONG count, IUnknown** objects) {
  if (count && !objects) return E_POINTER;
  ReleaseObjects();
  if (count == 0) return S_OK;
  // The first object is the filter; a frame that shows several filters gives each its page.
  IUnknown* filter = objects[0];
  if (!filter) return E_POINTER;
  HRESULT hr = filter->QueryInterface(IID_IKVSubPic, reinterpret_cast<void**>(&m_pSubPic));
  if (SUCCEEDED(hr))
    hr = filter->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&m_pFileSink));
  if (SUCCEEDED(hr))
    hr = filter->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&m_pPersist));
  if (FAILED(hr)) {
    ReleaseObjects();
    return hr;
  }
  // Without this interface the page still works for the file and the regions; FieldsChanged greys
  // out the rest.
  if (FAILED(filter->QueryInterface(IID_IKVSubPic2, reinterpret_cast<void**>(&m_pSubPic2))))
    m_pSubPic2 = nullptr;
  // The connected frame's size, for the preview's shape and the placement's pixels.
  m_FrameWidth = 1920;
  m_FrameHeight = 1080;
  // With no connected input, or a type whose geometry cannot be read, 1920 x 1080 stays. Sizes of
  // 0 or less are refused below because DrawPreview divides by both numbers.
  IBaseFilter* base = nullptr;
  if (SUCCEEDED(filter->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&base)))) {
    IPin* input = nullptr;
    if (SUCCEEDED(base->FindPin(L"Input", &input))) {
      AM_MEDIA_TYPE type = {};
      // The type holds memory to free only after a successful call, so FreeMediaType sits inside
      // this branch.
      if (input->ConnectionMediaType(&type) == S_OK) {
        RECT frame = {};
        BITMAPINFOHEADER header = {};
        if (SUCCEEDED(::ReadVideoGeometry(&type, &frame, &header)) && FrameWidth(frame) > 0 &&
            FrameHeight(frame) > 0) {
          m_FrameWidth = FrameWidth(frame);
          m_FrameHeight = FrameHeight(frame);
        }
        FreeMediaType(type);
      }
      input->Release();
    }
    base->Release();
  }
  // Runs after the interfaces are in place, since it saves through m_pPersist and asks m_pSubPic2
  // when there is one.
  hr = ReadFilter();
  if (FAILED(hr)) {
    ReleaseObjects();
    return hr;
  }
  // The window may already be open when the objects change. If it is not, Activate fills the
  // controls from m_Filter later.
  if (m_hwnd) {
    ShowValues(m_Filter);
    FieldsChanged();
  }
  return S_OK;
}

// Has the filter save itself into a memory stream, parses that record, lets the IKVSubPic2 getters
// override placement and window, and loads the preview's picture. Failures return before m_Saved,
// m_Filter or the picture is touched, so the previous baseline survives a failed read.
HRESULT KVSubPicPropertyPage::ReadFilter() {
  // The filter's own record tells the picture's source and the regions, which no getter
  // gives.
  IStream* stream = nullptr;
  // TRUE frees the memory with the stream's last reference, so the bytes are copied into record
  // before the Release below.
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  if (FAILED(hr)) return hr;
  // FALSE leaves the filter's dirty flag alone: looking at the settings must not count as saving
  // them.
  hr = m_pPersist->Save(stream, FALSE);
  std::vector<BYTE> record;
  if (SUCCEEDED(hr)) {
    HGLOBAL memory = nullptr;
    STATSTG stat = {};
    GetHGlobalFromStream(stream, &memory);
    // The length comes from Stat because the memory block itself can be larger than what was
    // written.
    hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (SUCCEEDED(hr) && stat.cbSize.QuadPart >= kRecordHeaderBytes) {
      const BYTE* bytes = static_cast<const BYTE*>(GlobalLock(memory));
      record.assign(bytes, bytes + static_cast<size_t>(stat.cbSize.QuadPart));
      GlobalUnlock(memory);
    }
  }
  stream->Release();
  if (FAILED(hr)) return hr;
  // Also catches a stream shorter than the header: it was not copied, so record is still empty.
  // Without this test the subtraction below would wrap around.
  if (record.size() < kRecordHeaderBytes) return E_FAIL;
  PersistedState saved;
  hr = ParseRecordBody(record.data() + kRecordHeaderBytes, record.size() - kRecordHeaderBytes,
                       &saved);
  if (FAILED(hr)) return hr;
  m_Saved = saved;

  Values values;
  // A picture given as pixels has no name, so the file field stays empty and ReadFields sees it as
  // unchanged.
  if (saved.source == PICTURE_FILE) values.file = saved.fileName;
  values.placement = saved.placement;
  values.window = saved.window;
  if (m_pSubPic2) {
    values.placement.cbSize = sizeof(KVSUBPIC_PLACEMENT);
    m_pSubPic2->GetPlacement(&values.placement);
    m_pSubPic2->GetTimeWindow(&values.window.start, &values.window.stop, &values.window.fadeIn,
                              &values.window.fadeOut);
  }
  // The preview's picture, and its size for what "whole picture" means.
  if (!m_pUtility) m_pUtility = new (std::nothrow) CImageUtility();
  if (m_pUtility) {
    if (m_pPicture) m_pUtility->FreeImage(m_pPicture);
    m_pPicture = nullptr;
    if (saved.source == PICTURE_PIXELS) {
      m_pPicture = m_pUtility->CreateImage(saved.width, saved.height, 32);
      const size_t row = 4 * static_cast<size_t>(saved.width);
      // The saved rows are packed at 4 x width bytes while the image has its own stride, so they
      // are copied row by row. The null test in the condition covers a failed CreateImage.
      for (LONG y = 0; m_pPicture && y < saved.height; ++y)
        std::memcpy(m_pPicture->bits + static_cast<ptrdiff_t>(y) * m_pPicture->stride,
                    &saved.pixels[row * y], row);
    } else if (saved.source == PICTURE_FILE && FileExists(values.file)) {
      m_pPicture = m_pUtility->LoadImageFile(values.file.c_str());
    }
  }
  // With no picture these stay 0, so a single non-empty region does not match the full rectangle
  // and is listed as a region.
  LONG pw = 0, ph = 0;
  if (m_pPicture) {
    pw = m_pPicture->info.bmiHeader.biWidth;
    // The sign of biHeight tells the row order and is no part of the size.
    ph = std::abs(m_pPicture->info.bmiHeader.biHeight);
  }
  const RECT full = {0, 0, pw, ph};
  // One region that covers the whole picture is shown as an empty field, the same state that
  // ReadFields makes of empty text. Otherwise an untouched page would compare as changed.
  values.wholePicture = saved.regions.size() == 1 && EqualRect(&saved.regions[0], &full);
  if (!values.wholePicture) values.regions = saved.regions;
  // The preview works from m_pPicture, so the saved record need not hold a second copy of the
  // pixels.
  m_Saved.pixels.clear();
  m_Filter = values;
  return S_OK;
}

void KVSubPicPropertyPage::LoadTypedPicture(const std::wstring& file) {
  // ReadFields comes here for each change in a control and each repaint, so a name already tried
  // is not decoded again.
  if (!m_pUtility || file == m_TypedFile) return;
  if (m_pTyped) m_pUtility->FreeImage(m_pTyped);
  m_pTyped = nullptr;
  // Remembered before the load, so a name that fails is not tried again either.
  m_TypedFile = file;
  if (!file.empty() && FileExists(file)) m_pTyped = m_pUtility->LoadImageFile(file.c_str());
}

// Creates the page's window inside the given parent. The order is fixed: the controls must exist
// before ShowValues fills them, and they must be filled before FieldsChanged parses them.
STDMETHODIMP KVSubPicPropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
  if (!rect) return E_POINTER;
  if (m_hwnd) return E_UNEXPECTED;
  static bool registered = false;
  if (!registered) {
    // The bar classes include the trackbar that CreateControls uses for the opacity.
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = ThisModule();
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kWindowClass;
    // A class that already exists under this name is accepted as registered.
    if (!RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      return HRESULT_FROM_WIN32(GetLastError());
    registered = true;
  }
  // The last argument reaches WindowProc with WM_NCCREATE and ties the window to this page.
  // WS_EX_CONTROLPARENT lets Tab move into the page's controls from the surrounding dialog.
  m_hwnd = CreateWindowExW(WS_EX_CONTROLPARENT, kWindowClass, KVSUBPIC_PAGE_TITLE,
                           WS_CHILD | WS_CLIPCHILDREN | WS_TABSTOP, rect->left, rect->top,
                           rect->right - rect->left, rect->bottom - rect->top, parent, nullptr,
                           ThisModule(), this);
  if (!m_hwnd) return E_OUTOFMEMORY;
  CreateControls();
  ShowValues(m_Filter);
  FieldsChanged();
  return S_OK;
}

STDMETHODIMP KVSubPicPropertyPage::Deactivate() {
  if (!m_hwnd) return E_UNEXPECTED;
  // Sends WM_DESTROY before it returns, and OnMessage uses m_hwnd for that, so the member is
  // cleared afterwards. Text that was not applied goes with the controls; the next Activate fills
  // them from m_Filter.
  DestroyWindow(m_hwnd);
  m_hwnd = nullptr;
  return S_OK;
}

STDMETHODIMP KVSubPicPropertyPage::Show(UINT cmdShow) {
  if (!m_hwnd) return E_UNEXPECTED;
  ShowWindow(m_hwnd, cmdShow);
  if (cmdShow != SW_HIDE) InvalidateRect(m_hwnd, nullptr, TRUE);
  return S_OK;
}

STDMETHODIMP KVSubPicPropertyPage::Move(LPCRECT rect) {
  if (!rect) return E_POINTER;
  if (!m_hwnd) return E_UNEXPECTED;
  MoveWindow(m_hwnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
             TRUE);
  return S_OK;
}

// Reports the flag as FieldsChanged last set it, without parsing the controls again.
STDMETHODIMP KVSubPicPropertyPage::IsPageDirty() { return m_bDirty ? S_OK : S_FALSE; }

STDMETHODIMP KVSubPicPropertyPage::Help(LPCOLESTR) { return E_NOTIMPL; }

STDMETHODIMP KVSubPicPropertyPage::TranslateAccelerator(MSG* msg) {
  if (!msg) return E_POINTER;
  // IsDialogMessageW handles Tab, arrow and similar keys; S_FALSE tells the host to process the
  // message itself.
  return m_hwnd && IsDialogMessageW(m_hwnd, msg) ? S_OK : S_FALSE;
}

void KVSubPicPropertyPage::CreateControls() {
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof(metrics);
  // Made at the first activation and reused by later ones; the destructor deletes it. If the
  // system's message font cannot be had, a stock font serves, which must not be deleted and so is
  // not kept in m_hFont.
  if (!m_hFont && SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
    m_hFont = CreateFontIndirectW(&metrics.lfMessageFont);
  HFONT font = m_hFont ? m_hFont : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  // Creates one child control and gives it the font. For a child window the menu argument carries
  // the control's id; -1 marks labels that are not looked up later.
  auto make = [&](const wchar_t* cls, const wchar_t* text, DWORD style, Place p, int id,
                  DWORD exStyle = 0) {
    HWND hwnd = CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, p.x, p.y, p.w,
                                p.h, m_hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                ThisModule(), nullptr);
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return hwnd;
  };
  const DWORD label = SS_LEFT;
  const DWORD edit = WS_TABSTOP | ES_AUTOHSCROLL;
  const DWORD combo = WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL;
  make(L"STATIC", L"Picture file:", label, {8, 11, 80, 16}, -1);
  make(L"EDIT", L"", edit, {92, 8, 256, 21}, IDC_KVSP_FILE, WS_EX_CLIENTEDGE);
  make(L"BUTTON", L"Browse...", WS_TABSTOP | BS_PUSHBUTTON, {354, 7, 78, 23}, IDC_KVSP_BROWSE);
  // Empty until FieldsChanged writes the file's error into it; the other error lines below work
  // the same way.
  make(L"STATIC", L"", label, {92, 31, 340, 16}, IDC_KVSP_FILE_ERROR);

  make(L"STATIC", L"Placement:", label, {8, 53, 80, 16}, -1);
  // The height of a drop-down list includes the opened list, hence 200 for a control that looks
  // one line high.
  HWND mode = make(L"COMBOBOX", L"", combo, {92, 50, 156, 200}, IDC_KVSP_MODE);
  for (const wchar_t* m : kModes) SendMessageW(mode, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(m));
  make(L"STATIC", L"Anchor:", label, {256, 53, 50, 16}, -1);
  HWND anchor = make(L"COMBOBOX", L"", combo, {308, 50, 124, 260}, IDC_KVSP_ANCHOR);
  for (const wchar_t* a : kAnchors)
    SendMessageW(anchor, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(a));
  make(L"STATIC", L"Margins x, y:", label, {8, 80, 80, 16}, -1);
  make(L"EDIT", L"", edit, {92, 77, 56, 21}, IDC_KVSP_MARGIN_X, WS_EX_CLIENTEDGE);
  make(L"EDIT", L"", edit, {152, 77, 56, 21}, IDC_KVSP_MARGIN_Y, WS_EX_CLIENTEDGE);
  // Has an id because FieldsChanged rewrites this label with the mode: a percentage for Fit,
  // pixels otherwise.
  make(L"STATIC", L"Size w, h:", label, {216, 80, 88, 16}, IDC_KVSP_PLACEMENT_ERROR + 100);
  make(L"EDIT", L"", edit, {308, 77, 60, 21}, IDC_KVSP_WIDTH, WS_EX_CLIENTEDGE);
  make(L"EDIT", L"", edit, {372, 77, 60, 21}, IDC_KVSP_HEIGHT, WS_EX_CLIENTEDGE);
  make(L"STATIC", L"", label, {92, 100, 340, 16}, IDC_KVSP_PLACEMENT_ERROR);

  make(L"STATIC", L"Opacity:", label, {8, 124, 80, 16}, -1);
  HWND opacity = make(TRACKBAR_CLASSW, L"", WS_TABSTOP | TBS_HORZ | TBS_NOTICKS, {88, 118, 260, 28},
                      IDC_KVSP_OPACITY);
  // The range is that of dwOpacity, so the slider's position is stored without conversion.
  SendMessageW(opacity, TBM_SETRANGE, FALSE, MAKELPARAM(0, 255));
  SendMessageW(opacity, TBM_SETPAGESIZE, 0, 16);
  make(L"STATIC", L"", label, {354, 124, 80, 16}, IDC_KVSP_OPACITY_VALUE);

  make(L"STATIC", L"Regions: x, y, w, h a line (none: whole picture)", label, {8, 150, 210, 30},
       -1);
  // ES_WANTRETURN makes Enter start a new line here; in a dialog it would otherwise press the
  // default button.
  make(L"EDIT", L"", WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL,
       {8, 182, 200, 72}, IDC_KVSP_REGIONS, WS_EX_CLIENTEDGE);
  make(L"STATIC", L"", label, {8, 256, 200, 16}, IDC_KVSP_REGIONS_ERROR);
  // Owner-drawn: the control sends WM_DRAWITEM to this window, which answers with DrawPreview.
  make(L"STATIC", L"", SS_OWNERDRAW, {220, 150, 212, 122}, IDC_KVSP_PREVIEW);

  make(L"STATIC", L"From (s):", label, {8, 281, 84, 16}, -1);
  make(L"EDIT", L"", edit, {92, 278, 72, 21}, IDC_KVSP_START, WS_EX_CLIENTEDGE);
  make(L"STATIC", L"to (s):", label, {176, 281, 40, 16}, -1);
  make(L"EDIT", L"", edit, {220, 278, 72, 21}, IDC_KVSP_STOP, WS_EX_CLIENTEDGE);
  make(L"STATIC", L"(empty: always)", label, {300, 281, 132, 16}, -1);
  make(L"STATIC", L"Fade in (s):", label, {8, 307, 84, 16}, -1);
  make(L"EDIT", L"", edit, {92, 304, 72, 21}, IDC_KVSP_FADE_IN, WS_EX_CLIENTEDGE);
  make(L"STATIC", L"out (s):", label, {176, 307, 44, 16}, -1);
  make(L"EDIT", L"", edit, {220, 304, 72, 21}, IDC_KVSP_FADE_OUT, WS_EX_CLIENTEDGE);
  make(L"STATIC", L"", label, {92, 330, 340, 16}, IDC_KVSP_WINDOW_ERROR);
}

std::wstring KVSubPicPropertyPage::Text(int id) const {
  HWND control = GetDlgItem(m_hwnd, id);
  const int length = GetWindowTextLengthW(control);
  // One character more than the text, because GetWindowTextW also writes a terminating null; the
  // resize below cuts it off again.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(control, &text[0], length + 1);
  text.resize(static_cast<size_t>(length));
  return text;
}

void KVSubPicPropertyPage::SetText(int id, const std::wstring& text) {
  SetWindowTextW(GetDlgItem(m_hwnd, id), text.c_str());
}

void KVSubPicPropertyPage::ShowValues(const Values& v) {
  // Setting an edit control's text sends EN_CHANGE at once. The flag makes OnMessage ignore it, or
  // FieldsChanged would parse a half-filled page; callers run FieldsChanged once afterwards.
  m_bFilling = true;
  SetText(IDC_KVSP_FILE, v.file);
  SendDlgItemMessageW(m_hwnd, IDC_KVSP_MODE, CB_SETCURSEL, v.placement.dwMode, 0);
  SendDlgItemMessageW(m_hwnd, IDC_KVSP_ANCHOR, CB_SETCURSEL, v.placement.dwAnchor, 0);
  SetText(IDC_KVSP_MARGIN_X, std::to_wstring(v.placement.lMarginX));
  SetText(IDC_KVSP_MARGIN_Y, std::to_wstring(v.placement.lMarginY));
  // For Fit the sizes are parts of 10000 and are shown as percentages, so 2500 stands for 25
  // percent. In the other modes they are plain numbers.
  const bool fit = v.placement.dwMode == KVSP_FIT;
  SetText(IDC_KVSP_WIDTH,
          fit ? FormatShare(v.placement.lWidth) : std::to_wstring(v.placement.lWidth));
  SetText(IDC_KVSP_HEIGHT,
          fit ? FormatShare(v.placement.lHeight) : std::to_wstring(v.placement.lHeight));
  SendDlgItemMessageW(m_hwnd, IDC_KVSP_OPACITY, TBM_SETPOS, TRUE, v.placement.dwOpacity);
  SetText(IDC_KVSP_REGIONS, v.wholePicture ? L"" : FormatRegions(v.regions));
  const TimeWindow& w = v.window;
  // An open end is shown as an empty field, and ReadFields turns empty text back into the same
  // limit.
  SetText(IDC_KVSP_START, w.start == INT64_MIN ? L"" : FormatSeconds(w.start));
  SetText(IDC_KVSP_STOP, w.stop == INT64_MAX ? L"" : FormatSeconds(w.stop));
  SetText(IDC_KVSP_FADE_IN, FormatSeconds(w.fadeIn));
  SetText(IDC_KVSP_FADE_OUT, FormatSeconds(w.fadeOut));
  m_bFilling = false;
}

// Parses the controls into values, with a flag and a message for each group: file, regions,
// placement and window. It changes nothing in the filter; its one lasting effect is the picture
// cached by LoadTypedPicture. A group with an error may hold partly parsed values, so callers look
// at its flag first.
KVSubPicPropertyPage::Fields KVSubPicPropertyPage::ReadFields() {
  Fields f;
  Values& v = f.values;
  std::wstring why;

  v.file = TrimSpace(Text(IDC_KVSP_FILE));
  // A name equal to the filter's own is not checked again, so a filter whose picture came as
  // pixels, or whose file has since gone, does not show an error before something is typed.
  const bool newFile = v.file != m_Filter.file;
  f.newFile = newFile;
  if (newFile) {
    LoadTypedPicture(v.file);
    if (v.file.empty()) {
      f.fileError = L"Enter a picture file.";
    } else if (v.file.size() >= MAX_PATH) {
      // MAX_PATH counts the terminating null, so 259 characters is the longest name accepted.
      f.fileError = L"The name is too long.";
    } else if (!FileExists(v.file)) {
      f.fileError = L"No such file.";
    } else if (!m_pTyped) {
      f.fileError = L"Not a picture that can be read.";
    }
    f.fileOk = f.fileError.empty();
  }

  const std::wstring regions = Text(IDC_KVSP_REGIONS);
  v.wholePicture = TrimSpace(regions).empty();
  if (!v.wholePicture) {
    f.regionsOk = ParseRegions(regions, &v.regions, &why);
    if (!f.regionsOk) f.regionsError = why;
  }
  // Regions are of a picture: with none (nor one to come), there is nothing to draw them in.
  const bool picture = newFile ? f.fileOk : m_pPicture != nullptr;
  if (f.regionsOk && !v.wholePicture && !picture) {
    f.regionsOk = false;
    f.regionsError = L"No picture to draw regions of.";
  }

  KVSUBPIC_PLACEMENT& p = v.placement;
  // Starting from the filter's record keeps whatever is not read below: the whole placement
  // without IKVSubPic2, the sizes in the Stretch and Native modes. Those parts then compare as
  // unchanged. cbSize comes along too, and CheckPlacement insists on it.
  p = m_Filter.placement;
  if (m_pSubPic2) {
    const LRESULT mode = SendDlgItemMessageW(m_hwnd, IDC_KVSP_MODE, CB_GETCURSEL, 0, 0);
    const LRESULT anchor = SendDlgItemMessageW(m_hwnd, IDC_KVSP_ANCHOR, CB_GETCURSEL, 0, 0);
    // The list answers -1 when nothing is selected, which must not be cast to an unsigned mode.
    p.dwMode = mode < 0 ? KVSP_STRETCH : static_cast<DWORD>(mode);
    p.dwAnchor = anchor < 0 ? KVSP_TOP_LEFT : static_cast<DWORD>(anchor);
    p.dwOpacity =
        static_cast<DWORD>(SendDlgItemMessageW(m_hwnd, IDC_KVSP_OPACITY, TBM_GETPOS, 0, 0));
    // Each entry points into p, so the parsers write straight into the placement. The mode is read
    // first because it decides whether the sizes are shares.
    const struct {
      int id;
      LONG* value;
      const wchar_t* name;
      bool share;
    } numbers[] = {
        {IDC_KVSP_MARGIN_X, &p.lMarginX, L"Margin x", false},
        {IDC_KVSP_MARGIN_Y, &p.lMarginY, L"Margin y", false},
        {IDC_KVSP_WIDTH, &p.lWidth, L"Width", p.dwMode == KVSP_FIT},
        {IDC_KVSP_HEIGHT, &p.lHeight, L"Height", p.dwMode == KVSP_FIT},
    };
    const bool sized = p.dwMode == KVSP_FIT || p.dwMode == KVSP_BOX;
    for (const auto& n : numbers) {
      // Sizes mean something only to Fit and Box; others keep the filter's.
      if ((n.id == IDC_KVSP_WIDTH || n.id == IDC_KVSP_HEIGHT) && !sized) continue;
      const bool ok =
          n.share ? ParseShare(Text(n.id), n.value, &why) : ParseLong(Text(n.id), n.value, &why);
      // The first error keeps the message, but later numbers are still parsed.
      if (!ok && f.placementOk) {
        f.placementOk = false;
        f.placementError =
            std::wstring(n.name) + L": " + why + (n.share ? L" (a percentage, 0 to 100)" : L"");
      }
    }
    // Tests what single numbers cannot show, such as a box with both sizes 0. It is skipped after
    // a parse error so that the more exact message stays.
    if (f.placementOk && CheckPlacement(p) != S_OK) {
      f.placementOk = false;
      f.placementError = p.dwMode == KVSP_BOX
                             ? L"A box needs a width or a height, neither negative."
                             : L"The filter refuses this placement.";
    }
  }

  TimeWindow& w = v.window;
  // The third entry is what an empty field means: no limit for the ends, no fade for the fades.
  const struct {
    int id;
    REFERENCE_TIME* value;
    REFERENCE_TIME empty;
    const wchar_t* name;
  } times[] = {
      {IDC_KVSP_START, &w.start, INT64_MIN, L"Shown from"},
      {IDC_KVSP_STOP, &w.stop, INT64_MAX, L"To"},
      {IDC_KVSP_FADE_IN, &w.fadeIn, 0, L"Fade in"},
      {IDC_KVSP_FADE_OUT, &w.fadeOut, 0, L"Fade out"},
  };
  for (const auto& t : times) {
    const std::wstring text = TrimSpace(Text(t.id));
    if (text.empty()) {
      *t.value = t.empty;
    } else if (!ParseSeconds(text, t.value, &why) && f.windowOk) {
      f.windowOk = false;
      f.windowError = std::wstring(t.name) + L": " + why + L" (seconds)";
    }
  }
  // Only for times that all parsed, since a failed one has no value worth comparing with the
  // others.
  if (f.windowOk && CheckTimeWindow(w) != S_OK) {
    f.windowOk = false;
    f.windowError =
        w.stop <= w.start ? L"The end must come after the start." : L"Fades cannot be negative.";
  }
  // Such a filter cannot be sent a window and Apply would skip it, so a differing one is reported
  // as an error here.
  if (f.windowOk && !m_pSubPic2 && !SameWindow(w, m_Filter.window)) {
    f.windowOk = false;
    f.windowError = L"This filter has no time window.";
  }
  return f;
}

// Values with an error count as different. That keeps the page dirty and makes Apply go on to
// report the error rather than return S_OK as if nothing had been typed.
bool KVSubPicPropertyPage::Differs(const Fields& f) const {
  if (!f.fileOk || !f.placementOk || !f.regionsOk || !f.windowOk) return true;
  const Values& v = f.values;
  if (v.file != m_Filter.file) return true;
  if (v.wholePicture != m_Filter.wholePicture) return true;
  if (!v.wholePicture && !SameRegions(v.regions, m_Filter.regions)) return true;
  return !SamePlacement(v.placement, m_Filter.placement) || !SameWindow(v.window, m_Filter.window);
}

// Brings the page in line with its controls after any change: error lines, enabled state, opacity
// text, preview and dirty flag. It reads the controls and writes only to labels, so it does not
// set itself off again.
void KVSubPicPropertyPage::FieldsChanged() {
  if (!m_hwnd) return;
  const Fields f = ReadFields();
  SetText(IDC_KVSP_FILE_ERROR, f.fileError);
  SetText(IDC_KVSP_PLACEMENT_ERROR, f.placementError);
  SetText(IDC_KVSP_REGIONS_ERROR, f.regionsError);
  SetText(IDC_KVSP_WINDOW_ERROR, f.windowError);
  const LRESULT mode = SendDlgItemMessageW(m_hwnd, IDC_KVSP_MODE, CB_GETCURSEL, 0, 0);
  const bool sized = mode == KVSP_FIT || mode == KVSP_BOX;
  SetText(IDC_KVSP_PLACEMENT_ERROR + 100,
          mode == KVSP_FIT ? L"Share w, h (%):" : L"Box w, h (px):");
  for (int id :
       {IDC_KVSP_MODE, IDC_KVSP_ANCHOR, IDC_KVSP_MARGIN_X, IDC_KVSP_MARGIN_Y, IDC_KVSP_OPACITY})
    EnableWindow(GetDlgItem(m_hwnd, id), m_pSubPic2 != nullptr);
  // Stretch and Native take no size, so these two follow the mode; ReadFields ignores them in the
  // same cases.
  for (int id : {IDC_KVSP_WIDTH, IDC_KVSP_HEIGHT})
    EnableWindow(GetDlgItem(m_hwnd, id), m_pSubPic2 && sized);
  for (int id : {IDC_KVSP_START, IDC_KVSP_STOP, IDC_KVSP_FADE_IN, IDC_KVSP_FADE_OUT})
    EnableWindow(GetDlgItem(m_hwnd, id), m_pSubPic2 != nullptr);
  // The percentage is rounded to nearest: 128 gives (12800 + 127) / 255 = 50.
  const LRESULT opacity = SendDlgItemMessageW(m_hwnd, IDC_KVSP_OPACITY, TBM_GETPOS, 0, 0);
  SetText(IDC_KVSP_OPACITY_VALUE,
          std::to_wstring(opacity) + L" (" + std::to_wstring((opacity * 100 + 127) / 255) + L" %)");
  // No background erase: DrawPreview fills the whole control, and erasing first would flicker.
  InvalidateRect(GetDlgItem(m_hwnd, IDC_KVSP_PREVIEW), nullptr, FALSE);

  const bool dirty = Differs(f);
  // The site is told only when the state flips, not at each keystroke.
  if (dirty != m_bDirty) {
    m_bDirty = dirty;
    if (m_pSite)
      m_pSite->OnStatusChange(dirty ? PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE
                                    : PROPPAGESTATUS_CLEAN);
  }
}

// Sends the changed parts in the order file, regions, placement, window, and stops at the first
// failure. Parts sent before a failure stay in the filter, so the page reads it again in either
// case.
STDMETHODIMP KVSubPicPropertyPage::Apply() {
  if (!m_pSubPic) return E_UNEXPECTED;
  if (!m_hwnd) return S_OK;  // nothing typed: nothing to apply
  const Fields f = ReadFields();
  if (!Differs(f)) return S_OK;
  // Every field is checked before any is applied: a wrong one applies nothing.
  if (!f.fileOk || !f.placementOk || !f.regionsOk || !f.windowOk) {
    FieldsChanged();
    return E_INVALIDARG;
  }
  const Values& v = f.values;
  const bool newFile = v.file != m_Filter.file;
  HRESULT hr = S_OK;
  if (newFile) hr = m_pFileSink->SetFileName(v.file.c_str(), nullptr);
  // A new picture resets the regions: they are set again after it.
  const bool regionsChanged = v.wholePicture != m_Filter.wholePicture ||
                              (!v.wholePicture && !SameRegions(v.regions, m_Filter.regions));
  // So a new file with an unchanged, non-empty region list still sends the list. A new file with
  // the regions left empty sends nothing: the reset already gives the whole picture.
  if (SUCCEEDED(hr) && (regionsChanged || (newFile && !v.wholePicture))) {
    std::vector<RECT> regions = v.regions;
    // For the whole picture the list is empty, so a null pointer goes with a count of 0.
    hr = m_pSubPic->SetRegions(v.wholePicture ? nullptr : regions.data(),
                               static_cast<int>(regions.size()));
  }
  if (SUCCEEDED(hr) && m_pSubPic2 && !SamePlacement(v.placement, m_Filter.placement)) {
    KVSUBPIC_PLACEMENT placement = v.placement;
    placement.cbSize = sizeof(placement);
    hr = m_pSubPic2->SetPlacement(&placement);
  }
  if (SUCCEEDED(hr) && m_pSubPic2 && !SameWindow(v.window, m_Filter.window))
    hr =
        m_pSubPic2->SetTimeWindow(v.window.start, v.window.stop, v.window.fadeIn, v.window.fadeOut);
  // Whatever was taken, the page compares with the filter as it now is.
  const HRESULT read = ReadFilter();
  // Compares against the fresh baseline, so after a full success the page turns clean, and after a
  // partial one only the parts not taken still differ.
  FieldsChanged();
  if (FAILED(hr)) {
    // Written after FieldsChanged, which sets this line from the parsed fields and would wipe it
    // out.
    if (newFile) SetText(IDC_KVSP_FILE_ERROR, L"The filter refused the file.");
    return hr;
  }
  return FAILED(read) ? read : S_OK;
}

void KVSubPicPropertyPage::Browse() {
  wchar_t name[MAX_PATH] = {};
  const std::wstring current = Text(IDC_KVSP_FILE);
  // The dialog opens with the current name. One that does not fit with its terminating null is
  // left out, and the dialog starts empty.
  if (current.size() < MAX_PATH) std::wcscpy(name, current.c_str());
  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = m_hwnd;
  // Pairs of label and pattern, each ended by a null. The list ends with two nulls, the second
  // being the literal's own.
  ofn.lpstrFilter =
      L"Image files (PNG, JPEG, GIF, BMP, "
      L"TIFF)\0*.png;*.jpg;*.jpeg;*.gif;*.bmp;*.dib;*.tif;*.tiff\0"
      L"All files\0*.*\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = name;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrTitle = L"Picture file";
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  // Cancelling leaves the field as it was.
  if (GetOpenFileNameW(&ofn)) {
    SetText(IDC_KVSP_FILE, name);
    FieldsChanged();
  }
}

// Paints the frame as a checkerboard with the picture on it, from the controls as they stand, so
// edits show before they are applied. Pixels are composed in memory and copied out in one call.
// Opacity is applied, while the time window and fades are not.
void KVSubPicPropertyPage::DrawPreview(HDC dc, const RECT& rect) {
  const int W = rect.right - rect.left, H = rect.bottom - rect.top;
  if (W <= 0 || H <= 0) return;
  // The frame's shape, as large as the control holds, centred.
  int fw = W, fh = static_cast<int>(static_cast<int64_t>(W) * m_FrameHeight / m_FrameWidth);
  // In a 212 x 122 control a 1920 x 1080 frame gets 212 x 119 and fits. A 1080 x 1920 frame would
  // need 376 rows, so the height is set to 122 and the width becomes 68.
  if (fh > H) {
    fh = H;
    fw = static_cast<int>(static_cast<int64_t>(H) * m_FrameWidth / m_FrameHeight);
  }
  // A very long, thin frame can scale to 0 pixels, and the loops below divide by both sizes.
  fw = std::max(fw, 1);
  fh = std::max(fh, 1);
  const int ox = (W - fw) / 2, oy = (H - fh) / 2;
  std::vector<DWORD> pixels(static_cast<size_t>(W) * H, GetSysColor(COLOR_BTNFACE) & 0xffffff);
  // GetSysColor has red in the low byte, the bitmap has blue there, so the two are swapped.
  for (DWORD& p : pixels) p = ((p & 0xff) << 16) | (p & 0xff00) | ((p >> 16) & 0xff);
  for (int y = 0; y < fh; ++y)
    for (int x = 0; x < fw; ++x)
      pixels[static_cast<size_t>(oy + y) * W + ox + x] =
          ((x / 8 + y / 8) & 1) ? 0x999999 : 0xdddddd;

  const Fields f = ReadFields();
  // A newly typed file that cannot be used shows no picture at all, rather than the filter's old
  // one under a new name.
  const ImageRecord* shown = f.newFile ? (f.fileOk ? m_pTyped : nullptr) : m_pPicture;
  if (shown) {
    const LONG pw = shown->info.bmiHeader.biWidth;
    const LONG ph = std::abs(shown->info.bmiHeader.biHeight);
    // While the placement has an error, the filter's own one is drawn. The RGB family used below
    // leaves out the even rounding, so in YUV frames the real box can sit one pixel further left
    // or up.
    const KVSUBPIC_PLACEMENT& placement = f.placementOk ? f.values.placement : m_Filter.placement;
    // Placed in the frame's own pixels, then scaled to the preview.
    const PlacedBox box =
        PlaceBox(placement, m_FrameWidth, m_FrameHeight, pw, ph, FRAME_FAMILY_RGB);
    // Null draws the whole picture, both when no regions are given and while their text has an
    // error.
    const std::vector<RECT>* regions =
        f.regionsOk && !f.values.wholePicture ? &f.values.regions : nullptr;
    if (box.width > 0 && box.height > 0) {
      for (int y = 0; y < fh; ++y) {
        // Goes backwards from a preview row to a frame row, then to a row of the box and of the
        // picture. Row 60 of 119 in a 1080 frame is 544; with the box at 500 that is row 44, and
        // in a box of 100 showing 50 picture rows it is row 22.
        const int64_t fy = static_cast<int64_t>(y) * m_FrameHeight / fh - box.y;
        // Preview rows outside the box keep the checkerboard. Parts of the box beyond the frame
        // are never reached, since the loop runs over the frame.
        if (fy < 0 || fy >= box.height) continue;
        const LONG sy = static_cast<LONG>(fy * ph / box.height);
        // The rows are stored bottom first, so picture row 0 is at index ph - 1.
        const BYTE* row = shown->bits + static_cast<ptrdiff_t>(ph - 1 - sy) * shown->stride;
        for (int x = 0; x < fw; ++x) {
          const int64_t fx = static_cast<int64_t>(x) * m_FrameWidth / fw - box.x;
          if (fx < 0 || fx >= box.width) continue;
          const LONG sx = static_cast<LONG>(fx * pw / box.width);
          // Regions are in picture pixels, so the test uses sx and sy, with the right and bottom
          // edges excluded. A flag is set rather than a pixel drawn, so overlapping regions do not
          // blend twice.
          if (regions) {
            bool inside = false;
            for (const RECT& r : *regions)
              inside |= sx >= r.left && sx < r.right && sy >= r.top && sy < r.bottom;
            if (!inside) continue;
          }
          const BYTE* s = row + 4 * sx;
          // Bytes are blue, green, red, alpha. Alpha 255 at opacity 128 gives 32767 / 255 = 128.
          const int a = (s[3] * static_cast<int>(placement.dwOpacity) + 127) / 255;
          DWORD& d = pixels[static_cast<size_t>(oy + y) * W + ox + x];
          const int db = d & 0xff, dg = (d >> 8) & 0xff, dr = (d >> 16) & 0xff;
          // Moves each colour from the background towards the picture by a / 255: 0 leaves the
          // background, 255 gives the picture's colour.
          const int b = db + (s[0] - db) * a / 255, g = dg + (s[1] - dg) * a / 255,
                    r = dr + (s[2] - dr) * a / 255;
          d = static_cast<DWORD>(b | (g << 8) | (r << 16));
        }
      }
    }
  }
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = W;
  // Negative for rows from the top, the order in which pixels was filled.
  info.bmiHeader.biHeight = -H;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, rect.left, rect.top, W, H, 0, 0, 0, H, pixels.data(), &info,
                    DIB_RGB_COLORS);
}

// Finds the page behind a window and passes messages on. The pointer is stored at WM_NCCREATE, but
// m_hwnd is set only when CreateWindowExW returns, so messages during creation take the default
// path. So do those after WM_DESTROY, which clears the pointer.
LRESULT CALLBACK KVSubPicPropertyPage::WindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                                  LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* page = reinterpret_cast<KVSubPicPropertyPage*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (page && page->m_hwnd == hwnd) return page->OnMessage(message, wParam, lParam);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT KVSubPicPropertyPage::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      // BN_CLICKED is 0, a code other controls can send as well, so the id is tested with it.
      if (id == IDC_KVSP_BROWSE && code == BN_CLICKED) {
        Browse();
      } else if (!m_bFilling && (code == EN_CHANGE || code == CBN_SELCHANGE)) {
        FieldsChanged();
      }
      return 0;
    }
    // The trackbar reports its moves this way and not through WM_COMMAND.
    case WM_HSCROLL:
      if (!m_bFilling) FieldsChanged();
      return 0;
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      if (item->CtlID == IDC_KVSP_PREVIEW) DrawPreview(item->hDC, item->rcItem);
      return TRUE;
    }
    case WM_CTLCOLORSTATIC: {
      const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
      HDC dc = reinterpret_cast<HDC>(wParam);
      // The text background and the returned brush must have the same colour, or the text would
      // stand in a box of its own. It is a system brush, so it is not deleted.
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      if (id == IDC_KVSP_FILE_ERROR || id == IDC_KVSP_PLACEMENT_ERROR ||
          id == IDC_KVSP_REGIONS_ERROR || id == IDC_KVSP_WINDOW_ERROR)
        SetTextColor(dc, RGB(192, 0, 0));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_DESTROY:
      // Messages that follow, such as WM_NCDESTROY, then no longer reach the page, which may be in
      // its destructor.
      SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
      break;
  }
  return DefWindowProcW(m_hwnd, message, wParam, lParam);
}
