// kvsubpic-page: the filter's property page in the system's property frame
// (OleCreatePropertyFrame), for a picture file, with the KVSubPic.ax beside the program.
//
//   kvsubpic-page PICTURE [--shot OUT.bmp] [--check-apply]
//
// Without options the frame stays until a person closes it. --shot waits for the frame to
// be drawn, writes it as a 24-bit BMP, prints where the preview lies in it
// ("preview X Y W H", frame pixels) and closes the frame. --check-apply types a region
// into the page, presses the frame's OK and prints whether the filter took it ("applied"
// or "not applied"): whether the frame calls IPropertyPage::Apply.
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>
#include <strmif.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kvsubpic.h"
#include "persisted_state.h"
#include "property_page.h"

namespace {

const wchar_t kCaption[] = L"Kestrova Sub-Picture Filter";

typedef HRESULT(STDAPICALLTYPE* GetClassObjectProc)(REFCLSID, REFIID, void**);

std::wstring ModuleBeside() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, n);
  return dir.substr(0, dir.find_last_of(L"\\/") + 1) + L"KVSubPic.ax";
}

struct Job {
  std::wstring shot;
  bool checkApply = false;
  HWND frame = nullptr;
  bool ok = false;
};

BOOL CALLBACK FindPageChild(HWND hwnd, LPARAM out) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  if (std::wcscmp(name, L"KVSubPicPropertyPage") != 0) return TRUE;
  *reinterpret_cast<HWND*>(out) = hwnd;
  return FALSE;
}

HWND FindPage(HWND frame) {
  HWND found = nullptr;
  EnumChildWindows(frame, FindPageChild, reinterpret_cast<LPARAM>(&found));
  return found;
}

bool WriteShot(HWND frame, const std::wstring& path) {
  RECT rect;
  GetWindowRect(frame, &rect);
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  HDC source = GetWindowDC(frame);
  HDC memory = CreateCompatibleDC(source);
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, source, 0, 0, SRCCOPY);
  GdiFlush();
  const DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(file) + sizeof(BITMAPINFOHEADER);
  file.bfSize = file.bfOffBits + stride * h;
  bool written = false;
  FILE* out = _wfopen(path.c_str(), L"wb");
  if (out) {
    written = fwrite(&file, sizeof(file), 1, out) == 1 &&
              fwrite(&info.bmiHeader, sizeof(BITMAPINFOHEADER), 1, out) == 1 &&
              fwrite(bits, 1, stride * h, out) == stride * h;
    written = fclose(out) == 0 && written;
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(frame, source);
  return written;
}

// The frame's caption names the object: "<name> Properties" on Windows, "Properties for
// <name>" under Wine.
BOOL CALLBACK FindFrameWindow(HWND hwnd, LPARAM out) {
  wchar_t title[256] = {};
  GetWindowTextW(hwnd, title, 256);
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  if (process != GetCurrentProcessId() || !std::wcsstr(title, kCaption) || !FindPage(hwnd))
    return TRUE;
  *reinterpret_cast<HWND*>(out) = hwnd;
  return FALSE;
}

// On its own thread while the frame runs modally on the main one.
DWORD WINAPI Drive(void* param) {
  Job* job = static_cast<Job*>(param);
  for (int i = 0; i < 200 && !job->frame; ++i) {
    Sleep(50);
    EnumWindows(FindFrameWindow, reinterpret_cast<LPARAM>(&job->frame));
  }
  if (!job->frame) {
    std::fwprintf(stderr, L"kvsubpic-page: no property frame appeared\n");
    return 1;
  }
  HWND page = FindPage(job->frame);
  // Time for the frame and the page to be drawn on the screen.
  Sleep(700);
  RedrawWindow(job->frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  Sleep(300);
  if (!job->shot.empty()) {
    RECT frameRect, preview;
    GetWindowRect(job->frame, &frameRect);
    GetWindowRect(GetDlgItem(page, IDC_KVSP_PREVIEW), &preview);
    job->ok = WriteShot(job->frame, job->shot);
    std::wprintf(L"preview %ld %ld %ld %ld\n", preview.left - frameRect.left,
                 preview.top - frameRect.top, preview.right - preview.left,
                 preview.bottom - preview.top);
  }
  if (job->checkApply) {
    HWND regions = GetDlgItem(page, IDC_KVSP_REGIONS);
    SendMessageW(regions, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"0, 0, 1, 1"));
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_KVSP_REGIONS, EN_CHANGE),
                 reinterpret_cast<LPARAM>(regions));
    job->ok = true;
  }
  // OK, as a person would press it; a frame that is still there is closed.
  PostMessageW(job->frame, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(job->frame, IDOK)));
  for (int i = 0; i < 40 && IsWindow(job->frame); ++i) Sleep(50);
  if (IsWindow(job->frame)) PostMessageW(job->frame, WM_CLOSE, 0, 0);
  return 0;
}

int Usage() {
  std::fwprintf(stderr, L"usage: kvsubpic-page PICTURE [--shot OUT.bmp] [--check-apply]\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return Usage();
  Job job;
  for (int i = 2; i < argc; ++i) {
    if (std::wcscmp(argv[i], L"--shot") == 0 && i + 1 < argc) {
      job.shot = argv[++i];
    } else if (std::wcscmp(argv[i], L"--check-apply") == 0) {
      job.checkApply = true;
    } else {
      return Usage();
    }
  }
  OleInitialize(nullptr);
  HMODULE module = LoadLibraryW(ModuleBeside().c_str());
  auto getClassObject = module ? reinterpret_cast<GetClassObjectProc>(reinterpret_cast<void*>(
                                     GetProcAddress(module, "DllGetClassObject")))
                               : nullptr;
  if (!getClassObject) {
    std::fwprintf(stderr, L"kvsubpic-page: cannot load %ls\n", ModuleBeside().c_str());
    return 1;
  }
  IClassFactory* filters = nullptr;
  IClassFactory* pages = nullptr;
  IBaseFilter* filter = nullptr;
  HRESULT hr = getClassObject(CLSID_KVSubPic, IID_IClassFactory, reinterpret_cast<void**>(&filters));
  if (SUCCEEDED(hr))
    hr = filters->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  // The frame makes the page by its class identifier: the module's own factory serves it
  // in this process, so no registration is needed.
  DWORD cookie = 0;
  if (SUCCEEDED(hr))
    hr = getClassObject(CLSID_KVSubPicPropertyPage, IID_IClassFactory,
                        reinterpret_cast<void**>(&pages));
  if (SUCCEEDED(hr))
    hr = CoRegisterClassObject(CLSID_KVSubPicPropertyPage, pages, CLSCTX_INPROC_SERVER,
                               REGCLS_MULTIPLEUSE, &cookie);
  IFileSinkFilter* sink = nullptr;
  if (SUCCEEDED(hr))
    hr = filter->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink));
  if (SUCCEEDED(hr)) hr = sink->SetFileName(argv[1], nullptr);
  if (FAILED(hr)) {
    std::fwprintf(stderr, L"kvsubpic-page: setting up the filter with %ls failed (0x%08lx)\n",
                  argv[1], static_cast<unsigned long>(hr));
    return 1;
  }

  HANDLE driver = nullptr;
  if (!job.shot.empty() || job.checkApply)
    driver = CreateThread(nullptr, 0, Drive, &job, 0, nullptr);
  IUnknown* objects[] = {filter};
  CLSID page = CLSID_KVSubPicPropertyPage;
  hr = OleCreatePropertyFrame(nullptr, 0, 0, kCaption, 1, objects, 1, &page, 0, 0, nullptr);
  int result = SUCCEEDED(hr) ? 0 : 1;
  if (FAILED(hr))
    std::fwprintf(stderr, L"kvsubpic-page: OleCreatePropertyFrame failed (0x%08lx)\n",
                  static_cast<unsigned long>(hr));
  if (driver) {
    WaitForSingleObject(driver, 20000);
    CloseHandle(driver);
    if (!job.ok) result = 1;
  }
  if (job.checkApply && result == 0) {
    // The one region typed is taken only if the frame called Apply.
    IPersistStream* persist = nullptr;
    IStream* stream = nullptr;
    filter->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    persist->Save(stream, FALSE);
    STATSTG stat = {};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<BYTE> record(static_cast<size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER zero = {};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    stream->Read(record.data(), static_cast<ULONG>(record.size()), &got);
    PersistedState state;
    const bool applied =
        got > kRecordHeaderBytes &&
        ParseRecordBody(&record[kRecordHeaderBytes], got - kRecordHeaderBytes, &state) == S_OK &&
        state.regions.size() == 1 && state.regions[0].right == 1 && state.regions[0].bottom == 1;
    std::wprintf(applied ? L"applied\n" : L"not applied\n");
    stream->Release();
    persist->Release();
  }
  if (cookie) CoRevokeClassObject(cookie);
  sink->Release();
  filter->Release();
  pages->Release();
  filters->Release();
  std::fflush(stdout);
  OleUninitialize();
  return result;
}
