/*
 * Gives graph tests a watchdog that ends a stuck program, graph calls that run on a thread of
 * their own with a time limit, and helpers that find pins, connect filters and record samples.
 * Run, pause and stop all go through ControlGraph, which works inside a BackgroundStep and reads
 * the result only if the step ended in time. GrabberTap has a fixed order: Add, connect the
 * grabber's input, ConnectRenderer, then WaitForGrabs or Grabs while SampleCB fills the list.
 * Helpers that create COM objects need COM initialised on the calling thread.
 */
#include "graph_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

// A graph test that hangs in a call no step guards (the graph's own threads, Wine's
// splitter) would only be killed by ctest, and a killed program's buffered output is
// lost. So output is unbuffered, and a test still running after kTestLimitMs names
// itself on stderr and ends the program with a failure.
const DWORD kTestLimitMs = 60000;

// One timer and one message are enough because gtest runs the tests of a program one after
// another.
class Watchdog : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& info) override {
    // Built before the timer starts, so that Expired has nothing to format or allocate while
    // another thread may be stuck.
    m_message = std::string("\n[ WATCHDOG ] ") + info.test_suite_name() + "." + info.name() +
                " did not finish within " + std::to_string(kTestLimitMs / 1000) +
                " s; ending the program\n";
    if (!CreateTimerQueueTimer(&m_timer, nullptr, &Watchdog::Expired, this, kTestLimitMs, 0,
                               WT_EXECUTEONLYONCE))
      m_timer = nullptr;
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    // INVALID_HANDLE_VALUE makes the call wait for a callback already running, so the next
    // OnTestStart cannot replace m_message while Expired reads it.
    if (m_timer) DeleteTimerQueueTimer(nullptr, m_timer, INVALID_HANDLE_VALUE);
    m_timer = nullptr;
  }

 private:
  static VOID CALLBACK Expired(PVOID self, BOOLEAN) {
    // Straight to the handle: a hung thread may hold the C runtime's stream lock.
    const std::string& text = static_cast<Watchdog*>(self)->m_message;
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
    // Ends the process without atexit handlers or static destructors, which could block on
    // whatever the hung thread holds. The non-zero code 3 is what marks the run as failed.
    TerminateProcess(GetCurrentProcess(), 3);
  }

  HANDLE m_timer = nullptr;
  std::string m_message;
};

// Registered before main in every program that links this file, which is every program
// that builds a graph.
const bool g_watchdogInstalled = [] {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  ::testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
  // gtest's listener list owns the Watchdog from here on. The value itself has no use beyond
  // making the initialiser run.
  return true;
}();

}  // namespace

// Owned jointly by the BackgroundStep and its thread, so a step that ends after its BackgroundStep
// was destroyed still has a valid mutex and flag to write to.
struct BackgroundStep::Shared {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
};

BackgroundStep::BackgroundStep(std::function<void()> fn) : m_shared(std::make_shared<Shared>()) {
  // The lambda holds its own copies of shared and fn and never touches this, which may be gone
  // before the thread ends. It is mutable so that fn can be cleared.
  m_thread = std::thread([shared = m_shared, fn = std::move(fn)]() mutable {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    fn();
    // What the step captured goes before COM does, and before the test hears it is done.
    fn = nullptr;
    CoUninitialize();
    // done changes under the mutex, so a waiter cannot miss it between testing the flag and going
    // to sleep. Whatever the step wrote earlier is visible to a waiter that sees done.
    std::lock_guard<std::mutex> lock(shared->m);
    shared->done = true;
    shared->cv.notify_all();
  });
}

// A std::thread that is still joinable when destroyed terminates the program, so it is either
// joined or detached here. Joining is kept for a finished step, whose thread is about to exit; any
// other could block the test forever.
BackgroundStep::~BackgroundStep() {
  std::unique_lock<std::mutex> lock(m_shared->m);
  const bool done = m_shared->done;
  lock.unlock();
  if (done) {
    m_thread.join();
  } else {
    m_thread.detach();
  }
}

bool BackgroundStep::Wait(DWORD ms) {
  std::unique_lock<std::mutex> lock(m_shared->m);
  // The predicate covers both a step that finished before the wait began and spurious wakeups.
  // After false, Wait may be called again.
  return m_shared->cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_shared->done; });
}

bool RunWithTimeout(const std::function<void()>& fn, DWORD ms) {
  // On a timeout the destructor of step detaches the thread, so fn may still be running after this
  // returns false.
  BackgroundStep step(fn);
  return step.Wait(ms);
}

ComPtr<IGraphBuilder> CreateGraph() {
  ComPtr<IGraphBuilder> graph;
  // The result code is dropped: a failed creation shows as an empty pointer, which callers have to
  // test for.
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                   graph.OutVoid());
  return graph;
}

ComPtr<IPin> FindPinByDirection(IBaseFilter* filter, PIN_DIRECTION dir, int index) {
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.Out()))) return {};
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    // Takes over the reference that Next handed out, so pins passed over are released on each
    // turn.
    ComPtr<IPin> held(pin);
    PIN_DIRECTION d;
    // index goes down only for pins of the wanted direction, since && stops earlier for others.
    // With pins in, out, out and index 1 for output, the first leaves it at 1, the second lowers
    // it to 0 and the third is returned.
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == dir && index-- == 0) return held;
  }
  return {};
}

CMediaType ConnectionType(IPin* pin) {
  CMediaType mt;
  AM_MEDIA_TYPE raw = {};
  if (SUCCEEDED(pin->ConnectionMediaType(&raw))) {
    // Set makes a copy, so the format block that the pin allocated for raw is still ours to free.
    mt.Set(raw);
    FreeMediaType(raw);
  }
  return mt;
}

namespace {

// One IMediaControl call, then (for run and pause) the wait for the state, on a step of
// its own; the step holds the graph, so a graph that never returns is never released.
HRESULT ControlGraph(IGraphBuilder* graph, HRESULT (*call)(IMediaControl*), bool waitForState,
                     DWORD ms) {
  // ComPtr releases what it holds, so the borrowed graph pointer needs the extra AddRef asked for
  // by true.
  ComPtr<IMediaControl> control = ComPtr<IGraphBuilder>(graph, true).As<IMediaControl>(IID_IMediaControl);
  if (!control) return E_NOINTERFACE;
  // On the heap and shared, because a step that has timed out may still write its result after
  // this function has returned.
  auto result = std::make_shared<HRESULT>(E_FAIL);
  BackgroundStep step([control, call, waitForState, ms, result] {
    HRESULT hr = call(control.Get());
    if (SUCCEEDED(hr) && waitForState) {
      OAFilterState state;
      hr = control->GetState(static_cast<LONG>(ms), &state);
      // GetState reports an unfinished transition with a success code, so without this line a
      // graph that never got to the state would pass.
      if (hr == VFW_S_STATE_INTERMEDIATE) hr = E_FAIL;
    }
    *result = hr;
  });
  // The state wait has ms of its own; the call before it gets as long again.
  if (!step.Wait(waitForState ? 2 * ms : ms)) return kStepTimedOut;
  return *result;
}

}  // namespace

// With ms at 5000 the state wait may take 5 s and the whole step 10 s before kStepTimedOut comes
// back.
HRESULT RunGraph(IGraphBuilder* graph, DWORD ms) {
  return ControlGraph(graph, [](IMediaControl* c) { return c->Run(); }, true, ms);
}

HRESULT PauseGraph(IGraphBuilder* graph, DWORD ms) {
  return ControlGraph(graph, [](IMediaControl* c) { return c->Pause(); }, true, ms);
}

// No state wait follows, so the limit is ms once and the result is that of Stop itself.
HRESULT StopGraph(IGraphBuilder* graph, DWORD ms) {
  return ControlGraph(graph, [](IMediaControl* c) { return c->Stop(); }, false, ms);
}

std::wstring WindowsPath(const std::string& unixPath) {
  // Wine converts its own paths; elsewhere the path is taken as it is.
  typedef WCHAR*(CDECL * ToDos)(const char*);
  // Looked up at run time, since only Wine's kernel32 exports this function; linking to it would
  // tie the program to Wine.
  auto convert = reinterpret_cast<ToDos>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (convert) {
    WCHAR* dos = convert(unixPath.c_str());
    if (dos) {
      std::wstring result(dos);
      // The returned string was allocated on the process heap and belongs to the caller, so it is
      // freed once copied.
      HeapFree(GetProcessHeap(), 0, dos);
      return result;
    }
  }
  // Also reached when the conversion gives null. Each char becomes one wide character, with no
  // decoding.
  return std::wstring(unixPath.begin(), unixPath.end());
}

long RunRegsvr32(const std::wstring& program, const std::wstring& options,
                 const std::wstring& module) {
  // Quotes keep paths with spaces in one argument, as in "regsvr32.exe" /s /u "C:\my dir\a.dll";
  // options stay unquoted so that they split into several.
  std::wstring command = L"\"" + program + L"\" " + options + L" \"" + module + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write to the command line, hence the writable buffer. With no application
  // name, the program is taken from the first quoted part and searched for in the usual places.
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return -1;
  // Stays in place if the wait runs out, and turns back into -1 in the 32-bit long returned. The
  // process is not ended in that case.
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
    GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<long>(code);
}

std::wstring ModuleOfObject(IUnknown* object) {
  HMODULE module = nullptr;
  // A COM object begins with the pointer to its vtable, which lies inside the image of the module
  // that implements it. object must not be null.
  const void* vtable = *reinterpret_cast<void* const*>(object);
  // The reference count is left unchanged, so there is no FreeLibrary to pair with this.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(vtable), &module))
    return std::wstring();
  WCHAR path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  return std::wstring(path, length);
}

HRESULT AddAviSource(IGraphBuilder* graph, const std::wstring& path, ComPtr<IPin>* videoPin) {
  ComPtr<IBaseFilter> reader;
  HRESULT hr = graph->AddSourceFilter(path.c_str(), L"Reader", reader.Out());
  if (FAILED(hr)) return hr;
  ComPtr<IBaseFilter> splitter;
  hr = CoCreateInstance(CLSID_AviSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                        splitter.OutVoid());
  if (FAILED(hr)) return hr;
  hr = graph->AddFilter(splitter.Get(), L"Splitter");
  if (FAILED(hr)) return hr;
  ComPtr<IPin> readerOut = FindPinByDirection(reader.Get(), PINDIR_OUTPUT);
  ComPtr<IPin> splitterIn = FindPinByDirection(splitter.Get(), PINDIR_INPUT);
  if (!readerOut || !splitterIn) return E_FAIL;
  // Must come before the search for an output pin: the splitter creates its outputs from the
  // file's headers, which it can read only once its input is connected.
  hr = graph->ConnectDirect(readerOut.Get(), splitterIn.Get(), nullptr);
  if (FAILED(hr)) return hr;
  *videoPin = FindPinByDirection(splitter.Get(), PINDIR_OUTPUT);
  return *videoPin ? S_OK : E_FAIL;
}

GrabberTap::~GrabberTap() {
  // As gives an empty pointer when Add never created the grabber. The tap's AddRef and Release
  // count nothing, so a reference held by the grabber would not keep the tap alive.
  ComPtr<ISampleGrabber> grabber = m_grabber.As<ISampleGrabber>(IID_ISampleGrabber);
  if (grabber) grabber->SetCallback(nullptr, 0);
}

HRESULT GrabberTap::Add(IGraphBuilder* graph) {
  HRESULT hr = CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IBaseFilter, m_grabber.OutVoid());
  if (FAILED(hr)) return hr;
  hr = CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                        m_null.OutVoid());
  if (FAILED(hr)) return hr;
  // Filters already added stay in the graph if a later step fails.
  if (FAILED(hr = graph->AddFilter(m_grabber.Get(), L"Grabber"))) return hr;
  if (FAILED(hr = graph->AddFilter(m_null.Get(), L"Null"))) return hr;
  ComPtr<ISampleGrabber> grabber = m_grabber.As<ISampleGrabber>(IID_ISampleGrabber);
  if (!grabber) return E_NOINTERFACE;
  // The grabber need not keep a copy of its own, since SampleCB copies the bytes.
  grabber->SetBufferSamples(FALSE);
  hr = grabber->SetCallback(this, 0);  // 0: SampleCB with the sample itself
  if (FAILED(hr)) return hr;
  return S_OK;
}

HRESULT GrabberTap::ConnectRenderer(IGraphBuilder* graph) {
  // Add must have succeeded first, because FindPinByDirection uses the filter pointer without a
  // null test.
  ComPtr<IPin> grabberOut = FindPinByDirection(m_grabber.Get(), PINDIR_OUTPUT);
  ComPtr<IPin> nullIn = FindPinByDirection(m_null.Get(), PINDIR_INPUT);
  if (!grabberOut || !nullIn) return E_FAIL;
  return graph->ConnectDirect(grabberOut.Get(), nullIn.Get(), nullptr);
}

ComPtr<IPin> GrabberTap::GrabberInput() const {
  return FindPinByDirection(m_grabber.Get(), PINDIR_INPUT);
}

// Returns a copy, so the caller can read it while samples still arrive. The buffer pointers in it
// are for comparing addresses; the memory may since have been reused.
std::vector<GrabberTap::Grab> GrabberTap::Grabs() {
  CAutoLock lock(&m_lock);
  return m_grabs;
}

bool GrabberTap::WaitForGrabs(size_t count, DWORD ms) {
  const DWORD until = GetTickCount() + ms;
  for (;;) {
    {
      CAutoLock lock(&m_lock);
      if (m_grabs.size() >= count) return true;
    }
    // The signed difference survives the tick counter's wrap. Starting at 0xFFFFFFF0 with ms 100,
    // until is 0x54; at tick 0x10 the difference is 68, so the loop goes on. The count is tested
    // first, so ms 0 still checks once.
    if (static_cast<LONG>(until - GetTickCount()) <= 0) return false;
    Sleep(5);
  }
}

STDMETHODIMP GrabberTap::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // No AddRef here, as the tap's lifetime does not depend on its count.
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISampleGrabberCB)) {
    *ppv = static_cast<ISampleGrabberCB*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP GrabberTap::SampleCB(double SampleTime, IMediaSample* pSample) {
  (void)SampleTime;
  Grab g;
  g.buffer = nullptr;
  pSample->GetPointer(&g.buffer);
  const long length = pSample->GetActualDataLength();
  // The bytes are copied now because the buffer returns to its allocator after the callback. This
  // happens before the lock is taken, which keeps the lock short.
  if (g.buffer && length > 0) g.bytes.assign(g.buffer, g.buffer + length);
  REFERENCE_TIME stop = 0;
  g.start = 0;
  pSample->GetTime(&g.start, &stop);
  CAutoLock lock(&m_lock);
  m_grabs.push_back(std::move(g));
  return S_OK;
}

STDMETHODIMP GrabberTap::BufferCB(double SampleTime, BYTE* pBuffer, long BufferLen) {
  (void)SampleTime;
  (void)pBuffer;
  (void)BufferLen;
  // Needed only to complete the interface, as Add selects SampleCB.
  return S_OK;
}
