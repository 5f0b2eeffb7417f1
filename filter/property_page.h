// The filter's property page, "Sub-Picture": a second COM class of the module, made by its
// class factory and named by the filter's ISpecifyPropertyPages. Its controls are made in
// code (no dialog resource), at pixel positions, in the system's GUI font.
#pragma once

#include "platform/baseclasses/streams.h"

#include <ocidl.h>

#include <string>
#include <vector>

#include "image/image_utility.h"
#include "kvsubpic.h"
#include "persisted_state.h"

#define KVSUBPIC_PAGE_NAME L"Kestrova Sub-Picture Property Page"
#define KVSUBPIC_PAGE_TITLE L"Sub-Picture"

// The page's controls, for a host or a test that drives them.
enum KVSubPicPageControl {
  IDC_KVSP_FILE = 1001,  // edit: the picture file
  IDC_KVSP_BROWSE,       // button: the open-file dialog
  IDC_KVSP_FILE_ERROR,   // static: why the file is not taken, or empty
  IDC_KVSP_MODE,         // combo: Stretch, Fit, Native size, Box (KVSP_* order)
  IDC_KVSP_ANCHOR,       // combo: the nine anchors in KVSP_* order
  IDC_KVSP_MARGIN_X,     // edits: frame pixels
  IDC_KVSP_MARGIN_Y,
  IDC_KVSP_WIDTH,        // edits: Box: pixels; Fit: percent of the frame (2 decimals)
  IDC_KVSP_HEIGHT,
  IDC_KVSP_PLACEMENT_ERROR,
  IDC_KVSP_OPACITY,        // trackbar 0..255
  IDC_KVSP_OPACITY_VALUE,  // static: the trackbar's number
  IDC_KVSP_REGIONS,        // multi-line edit: one "x, y, w, h" a line; empty: whole picture
  IDC_KVSP_REGIONS_ERROR,
  IDC_KVSP_START,  // edits: seconds; start and stop empty: unbounded
  IDC_KVSP_STOP,
  IDC_KVSP_FADE_IN,
  IDC_KVSP_FADE_OUT,
  IDC_KVSP_WINDOW_ERROR,
  IDC_KVSP_PREVIEW,  // the picture over a checkerboard in a frame-shaped box
};

class KVSubPicPropertyPage : public CUnknown, public IPropertyPage {
 public:
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* phr);

  DECLARE_IUNKNOWN;
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IPropertyPage
  STDMETHODIMP SetPageSite(IPropertyPageSite* site) override;
  STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL modal) override;
  STDMETHODIMP Deactivate() override;
  STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
  STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override;
  STDMETHODIMP Show(UINT cmdShow) override;
  STDMETHODIMP Move(LPCRECT rect) override;
  STDMETHODIMP IsPageDirty() override;
  STDMETHODIMP Apply() override;
  STDMETHODIMP Help(LPCOLESTR helpDir) override;
  STDMETHODIMP TranslateAccelerator(MSG* msg) override;

 private:
  explicit KVSubPicPropertyPage(LPUNKNOWN outer);
  ~KVSubPicPropertyPage() override;

  // What the filter holds, as the page compares and shows it.
  struct Values {
    std::wstring file;  // empty: no file (a picture from memory, or none)
    std::vector<RECT> regions;
    bool wholePicture = true;  // regions are the one full-picture region
    KVSUBPIC_PLACEMENT placement = DefaultPlacement();
    TimeWindow window = DefaultTimeWindow();
  };
  // The fields as typed; ok false for a group with a value the filter would refuse.
  struct Fields {
    Values values;
    bool newFile = false;  // the file field names another file than the filter's
    bool fileOk = true, placementOk = true, regionsOk = true, windowOk = true;
    std::wstring fileError, placementError, regionsError, windowError;
  };

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void ReleaseObjects();
  HRESULT ReadFilter();
  void CreateControls();
  void ShowValues(const Values& values);
  Fields ReadFields();
  // Errors shown, preview redrawn, the site told when the dirty state changes.
  void FieldsChanged();
  // The picture of a file typed into the field, loaded once per name.
  void LoadTypedPicture(const std::wstring& file);
  void DrawPreview(HDC dc, const RECT& rect);
  void Browse();
  std::wstring Text(int id) const;
  void SetText(int id, const std::wstring& text);
  bool Differs(const Fields& fields) const;

  IPropertyPageSite* m_pSite = nullptr;
  IKVSubPic* m_pSubPic = nullptr;
  IKVSubPic2* m_pSubPic2 = nullptr;  // null for a filter without placement
  IFileSinkFilter* m_pFileSink = nullptr;
  IPersistStream* m_pPersist = nullptr;
  Values m_Filter;
  // The saved picture: the pixels of a picture from memory; its size for the full region.
  PersistedState m_Saved;
  LONG m_FrameWidth = 1920, m_FrameHeight = 1080;  // 16:9 when not connected
  HWND m_hwnd = nullptr;
  HFONT m_hFont = nullptr;
  bool m_bFilling = false;  // controls being set by the page itself
  bool m_bDirty = false;
  // Pictures for the preview, 32-bit, bottom-up, straight alpha: the filter's own (its
  // pixels, or its file loaded again), and that of a file typed in.
  CImageUtility* m_pUtility = nullptr;
  ImageRecord* m_pPicture = nullptr;
  ImageRecord* m_pTyped = nullptr;
  std::wstring m_TypedFile;
};
