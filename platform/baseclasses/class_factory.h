// The module side of a COM in-process server: the factory-template table that the module
// supplies, the class factory over it, the entry points and the registration routine.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "com_object.h"
#include "setup_data.h"

typedef CUnknown*(CALLBACK* LPFNNewCOMObject)(LPUNKNOWN pUnkOuter, HRESULT* phr);
// Called with TRUE when the module loads and FALSE when it unloads.
typedef void(CALLBACK* LPFNInitRoutine)(BOOL bLoading, const CLSID* rclsid);

class CFactoryTemplate {
 public:
  const WCHAR* m_Name;
  const CLSID* m_ClsID;
  LPFNNewCOMObject m_lpfnNew;
  LPFNInitRoutine m_lpfnInit;
  const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

  BOOL IsClassID(REFCLSID rclsid) const { return IsEqualCLSID(*m_ClsID, rclsid); }
  CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) const { return m_lpfnNew(pUnk, phr); }
};

// Supplied by the module.
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

// The module handle, recorded by DllEntryPoint.
extern HINSTANCE g_hInst;

// IClassFactory for one template.
class CClassFactory : public IClassFactory, public CBaseObject {
 public:
  explicit CClassFactory(const CFactoryTemplate* pTemplate);

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) override;
  STDMETHODIMP LockServer(BOOL bLock) override;

 private:
  const CFactoryTemplate* const m_pTemplate;
  LONG m_cRef;
};

// The module's DllMain calls this with its own arguments.
BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv);

// TRUE: the class keys of every template (InprocServer32, ThreadingModel "Both") and the
// filter mapper's registration of every template with setup data. FALSE: the reverse.
STDAPI AMovieDllRegisterServer2(BOOL bRegister);

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
STDAPI DllCanUnloadNow();
