/*
 * Ties one worker thread to the filter's state: Pause starts it when the filter leaves the stopped
 * state, while Stop and EndThread raise m_quit and wait until Stream returns.
 */
#include "streaming_source.h"

STDMETHODIMP StreamingSource::Pause() {
  CAutoLock lock(m_pLock);
  const bool starting = m_State == State_Stopped;
  HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr) || !starting || m_thread != nullptr) return hr;
  InterlockedExchange(&m_quit, 0);
  Starting();
  m_thread = CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
  return m_thread != nullptr ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

STDMETHODIMP StreamingSource::Stop() {
  HRESULT hr;
  {
    CAutoLock lock(m_pLock);
    InterlockedExchange(&m_quit, 1);
    hr = CBaseFilter::Stop();
  }
  // Joined after the lock is released, so a thread that needs the filter's lock on its way out can
  // still take it and finish.
  JoinThread();
  return hr;
}

void StreamingSource::EndThread() {
  InterlockedExchange(&m_quit, 1);
  JoinThread();
}

DWORD WINAPI StreamingSource::ThreadMain(void* self) {
  static_cast<StreamingSource*>(self)->Stream();
  return 0;
}

void StreamingSource::JoinThread() {
  if (m_thread == nullptr) return;
  WaitForSingleObject(m_thread, INFINITE);
  CloseHandle(m_thread);
  m_thread = nullptr;
}

HRESULT AskForBuffers(IMemAllocator* allocator, const ALLOCATOR_PROPERTIES* props, long count,
                      long bytes) {
  ALLOCATOR_PROPERTIES wanted = *props;
  if (wanted.cBuffers < count) wanted.cBuffers = count;
  // Only ever raised: with bytes 4000, a peer's 1000 becomes 4000 and its 6000 stays.
  if (wanted.cbBuffer < bytes) wanted.cbBuffer = bytes;
  if (wanted.cbAlign < 1) wanted.cbAlign = 1;
  ALLOCATOR_PROPERTIES actual = {};
  HRESULT hr = allocator->SetProperties(&wanted, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer >= bytes ? S_OK : E_FAIL;
}
