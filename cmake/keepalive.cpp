// Run with no argument: sleeps until wineserver is stopped, keeping Wine's desktop
// process alive between tests.
// Run with --warm-up: creates Wine's AVI splitter once and exits. Its first creation in a
// fresh prefix sets up GStreamer's plugin registry, so the fixture does that once before
// the tests rather than in several test programs at once. (The tests pass without it; the
// hang once blamed on it was a lock-order deadlock in the base classes.)
#include <windows.h>
#include <dshow.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc > 1 && std::wcscmp(argv[1], L"--warm-up") == 0) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
    IBaseFilter* splitter = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_AviSplitter, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IBaseFilter, reinterpret_cast<void**>(&splitter));
    if (splitter) splitter->Release();
    CoUninitialize();
    return SUCCEEDED(hr) ? 0 : 1;
  }
  Sleep(INFINITE);
  return 0;
}
