// Helpers for graph tests: building graphs in Wine's filter graph manager, running a
// step on a thread with a timeout, Wine's own peer filters, and the AVI files made at
// build time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <qedit.h>

#include "platform/com_ptr.h"
#include "platform/baseclasses/streams.h"

// Wine's qedit classes: in libstrmiids, not declared by mingw's qedit.h.
extern "C" const CLSID CLSID_SampleGrabber;
extern "C" const CLSID CLSID_NullRenderer;

// COM for the calling thread, for a test's lifetime.
class ComScope {
 public:
  ComScope() : m_hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(m_hr)) CoUninitialize();
  }
  HRESULT Result() const { return m_hr; }

 private:
  HRESULT m_hr;
};

// A step on a thread of its own, with COM. A step that never returns is left behind
// with what it captured, so a deadlock fails the test instead of hanging the run; the
// step must therefore hold what it uses by value.
class BackgroundStep {
 public:
  explicit BackgroundStep(std::function<void()> fn);
  ~BackgroundStep();
  BackgroundStep(const BackgroundStep&) = delete;
  BackgroundStep& operator=(const BackgroundStep&) = delete;
  // True once the step has returned.
  bool Wait(DWORD ms);

 private:
  struct Shared;
  std::shared_ptr<Shared> m_shared;
  std::thread m_thread;
};

// Runs fn as a BackgroundStep; false when it did not finish within ms.
bool RunWithTimeout(const std::function<void()>& fn, DWORD ms);

// What the graph helpers return for a step that did not come back in time.
inline const HRESULT kStepTimedOut = HRESULT_FROM_WIN32(ERROR_TIMEOUT);

ComPtr<IGraphBuilder> CreateGraph();
// The first pin of the filter in direction dir (index counts pins of that direction).
ComPtr<IPin> FindPinByDirection(IBaseFilter* filter, PIN_DIRECTION dir, int index = 0);
// The connection type of a pin, or an empty type.
CMediaType ConnectionType(IPin* pin);
// Starts, pauses or stops the graph and waits (up to ms) until the state is reached;
// kStepTimedOut when the call itself does not return in time. Stopping waits for the
// streaming threads, which is where a deadlock shows.
HRESULT RunGraph(IGraphBuilder* graph, DWORD ms = 5000);
HRESULT PauseGraph(IGraphBuilder* graph, DWORD ms = 5000);
HRESULT StopGraph(IGraphBuilder* graph, DWORD ms = 5000);

// A Windows path for a file of the Linux build tree.
std::wstring WindowsPath(const std::string& unixPath);

// regsvr32 run as an installer runs it: program is "regsvr32.exe" (the one of this
// process's width) or a full path; options such as L"/s" or L"/s /u". Its exit code, or
// -1 when it did not start or did not finish within a minute.
long RunRegsvr32(const std::wstring& program, const std::wstring& options,
                 const std::wstring& module);

// The file of the module that holds a COM object's code (its vtable), or empty.
std::wstring ModuleOfObject(IUnknown* object);

// Wine's File Source (Async) and AVI Splitter reading path; *videoPin gets the splitter's
// first output pin.
HRESULT AddAviSource(IGraphBuilder* graph, const std::wstring& path, ComPtr<IPin>* videoPin);

// Wine's Sample Grabber followed by its Null Renderer, with a callback that records the
// buffer address and the bytes of every sample.
class GrabberTap : public ISampleGrabberCB {
 public:
  struct Grab {
    BYTE* buffer;
    std::vector<BYTE> bytes;
    REFERENCE_TIME start;
  };

  GrabberTap() = default;
  // Takes the callback back: the grabber may outlive the tap inside a graph.
  ~GrabberTap();
  GrabberTap(const GrabberTap&) = delete;
  GrabberTap& operator=(const GrabberTap&) = delete;

  // Adds both filters to graph and sets the callback.
  HRESULT Add(IGraphBuilder* graph);
  // Grabber output to renderer input; once the grabber's input is connected.
  HRESULT ConnectRenderer(IGraphBuilder* graph);
  ComPtr<IBaseFilter> Grabber() const { return m_grabber; }
  ComPtr<IPin> GrabberInput() const;
  std::vector<Grab> Grabs();
  bool WaitForGrabs(size_t count, DWORD ms);

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }   // lives on the test's stack
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SampleCB(double SampleTime, IMediaSample* pSample) override;
  STDMETHODIMP BufferCB(double SampleTime, BYTE* pBuffer, long BufferLen) override;

 private:
  ComPtr<IBaseFilter> m_grabber;
  ComPtr<IBaseFilter> m_null;
  CCritSec m_lock;
  std::vector<Grab> m_grabs;
};
