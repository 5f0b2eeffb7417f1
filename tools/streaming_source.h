// The tool's source filters (its AVI source and its Media Foundation source): one thread streams from the moment the filter leaves the
// stopped state until the stream ends or the filter stops; Stop asks it to quit, wakes it
// (decommitting the allocators wakes a thread that waits for a buffer) and joins it.
#pragma once

#include <windows.h>

#include "platform/baseclasses/streams.h"

class StreamingSource : public CBaseFilter {
 public:
  explicit StreamingSource(CCritSec* lock) : CBaseFilter(nullptr, nullptr, lock, GUID_NULL) {}

  STDMETHODIMP Pause() override;
  STDMETHODIMP Stop() override;

 protected:
  // Under the filter's lock, just before the thread starts.
  virtual void Starting() = 0;
  // The thread's work: it returns once the stream has ended or Quitting() says so.
  virtual void Stream() = 0;
  bool Quitting() const { return m_quit != 0; }
  // For a destructor, before the pins go: asks the thread to quit and waits for it.
  void EndThread();

 private:
  static DWORD WINAPI ThreadMain(void* self);
  void JoinThread();

  HANDLE m_thread = nullptr;
  volatile LONG m_quit = 0;
};

// An output pin's DecideBufferSize: at least count buffers of at least bytes each, beside
// what the input pin asked for in *props; E_FAIL when the allocator gives smaller ones.
HRESULT AskForBuffers(IMemAllocator* allocator, const ALLOCATOR_PROPERTIES* props, long count,
                      long bytes);
