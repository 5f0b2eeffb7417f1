// An owning COM interface pointer: released when it goes, so that every early return
// leaves no reference behind. One for the tools and the tests.
#pragma once

#include <unknwn.h>

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(T* p, bool addRef = false) : m_p(p) {
    if (m_p && addRef) m_p->AddRef();
  }
  ComPtr(const ComPtr& o) : m_p(o.m_p) {
    if (m_p) m_p->AddRef();
  }
  ComPtr& operator=(const ComPtr& o) {
    if (o.m_p) o.m_p->AddRef();
    Reset();
    m_p = o.m_p;
    return *this;
  }
  ~ComPtr() { Reset(); }

  void Reset() {
    if (m_p) m_p->Release();
    m_p = nullptr;
  }
  T* Get() const { return m_p; }
  T* Detach() {
    T* p = m_p;
    m_p = nullptr;
    return p;
  }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  // For out parameters: releases what was held first.
  T** Out() {
    Reset();
    return &m_p;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }

  template <class U>
  ComPtr<U> As(REFIID iid) const {
    ComPtr<U> other;
    if (m_p) m_p->QueryInterface(iid, other.OutVoid());
    return other;
  }

 private:
  T* m_p = nullptr;
};
