// COM object plumbing: the non-delegating IUnknown that makes aggregation work, and the
// module-wide count of live objects that DllCanUnloadNow consults.
#pragma once

#include <windows.h>
#include <unknwn.h>

// The inner IUnknown of an aggregatable object. Same vtable shape as IUnknown, so a pointer
// to it can stand in for the object's own IUnknown when nobody aggregates it.
struct INonDelegatingUnknown {
  virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};
typedef INonDelegatingUnknown* PNDUNKNOWN;

// Counts itself in the module's object count for as long as it lives.
class CBaseObject {
 public:
  explicit CBaseObject(LPCTSTR pName);
  virtual ~CBaseObject();
  CBaseObject(const CBaseObject&) = delete;
  CBaseObject& operator=(const CBaseObject&) = delete;

  // Live objects in this module (every CBaseObject, class factories included).
  static LONG ObjectsActive();

 protected:
  LPCTSTR m_pName;  // for debugging only; may be null
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
 public:
  // pUnk is the outer unknown when aggregated, else null. pName may be null.
  CUnknown(LPCTSTR pName, LPUNKNOWN pUnk);
  CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
  ~CUnknown() override;

  // Where QueryInterface, AddRef and Release of every exposed interface go.
  LPUNKNOWN GetOwner() const { return m_pUnknown; }

  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
  ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

 protected:
  volatile LONG m_cRef;

 private:
  LPUNKNOWN const m_pUnknown;
};

// Hands out pUnk through ppv with one reference added.
HRESULT WINAPI GetInterface(LPUNKNOWN pUnk, void** ppv);

// The three IUnknown methods of a class derived from CUnknown and from COM interfaces:
// they all forward to the owner.
#define DECLARE_IUNKNOWN                                                   \
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) {                   \
    return GetOwner()->QueryInterface(riid, ppv);                          \
  }                                                                        \
  STDMETHODIMP_(ULONG) AddRef() { return GetOwner()->AddRef(); }           \
  STDMETHODIMP_(ULONG) Release() { return GetOwner()->Release(); }

// Server locks taken through IClassFactory::LockServer.
void IncrementServerLocks();
void DecrementServerLocks();
LONG ServerLocks();
