#include "platform/baseclasses/com_object.h"

namespace {
volatile LONG g_cActiveObjects = 0;
volatile LONG g_cServerLocks = 0;
}  // namespace

CBaseObject::CBaseObject(LPCTSTR pName) : m_pName(pName) {
  InterlockedIncrement(&g_cActiveObjects);
}

CBaseObject::~CBaseObject() { InterlockedDecrement(&g_cActiveObjects); }

LONG CBaseObject::ObjectsActive() { return InterlockedCompareExchange(&g_cActiveObjects, 0, 0); }

void IncrementServerLocks() { InterlockedIncrement(&g_cServerLocks); }
void DecrementServerLocks() { InterlockedDecrement(&g_cServerLocks); }
LONG ServerLocks() { return InterlockedCompareExchange(&g_cServerLocks, 0, 0); }

CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk)
    : CBaseObject(pName),
      m_cRef(0),
      // Not aggregated: the object is its own owner, through its non-delegating side,
      // whose vtable matches IUnknown's.
      m_pUnknown(pUnk ? pUnk
                      : reinterpret_cast<LPUNKNOWN>(static_cast<PNDUNKNOWN>(this))) {}

CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr) : CUnknown(pName, pUnk) {
  (void)phr;
}

CUnknown::~CUnknown() = default;

HRESULT STDMETHODCALLTYPE CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown)) {
    // The inner unknown, also when aggregated: the outer object asks for exactly this.
    // The reference is added directly, not through the IUnknown alias.
    *ppv = static_cast<PNDUNKNOWN>(this);
    NonDelegatingAddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingAddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingRelease() {
  const LONG cRef = InterlockedDecrement(&m_cRef);
  if (cRef == 0) {
    // A destructor that hands out and drops a reference to itself must not come back
    // here and delete the object twice.
    m_cRef = 1;
    delete this;
    return 0;
  }
  return static_cast<ULONG>(cRef);
}

HRESULT WINAPI GetInterface(LPUNKNOWN pUnk, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = pUnk;
  pUnk->AddRef();
  return S_OK;
}
