// CBaseFilter: IBaseFilter, IMediaFilter, IPersist and IAMovieSetup over a set of pins
// that the derived class supplies through GetPinCount and GetPin.
#pragma once

#include <dshow.h>

#include "com_object.h"
#include "locks.h"
#include "setup_data.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
 public:
  // pLock is the filter lock: held for state changes and, by the pins, for connections.
  CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid);
  CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr);
  ~CBaseFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IPersist
  STDMETHODIMP GetClassID(CLSID* pClsID) override;

  // IMediaFilter
  STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
  STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
  STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;
  // Stop makes every connected pin inactive; Pause from stopped makes them active; Run
  // pauses first when stopped and then runs every connected pin.
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  // IBaseFilter
  STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
  STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
  STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
  STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;

  // IAMovieSetup: registration from GetSetupData (S_FALSE when there is none).
  STDMETHODIMP Register() override;
  STDMETHODIMP Unregister() override;

  virtual int GetPinCount() = 0;
  virtual CBasePin* GetPin(int n) = 0;
  // Changes whenever the set of pins changes; pin enumerators compare it.
  virtual LONG GetPinVersion() { return m_PinVersion; }
  void IncrementPinVersion() { InterlockedIncrement(&m_PinVersion); }
  virtual LPAMOVIESETUP_FILTER GetSetupData() { return nullptr; }

  // Sends an event to the graph's event sink; E_NOTIMPL outside a graph.
  HRESULT NotifyEvent(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);
  // Asks the graph to reconnect pPin (with pmt, or with any type when null).
  HRESULT ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE* pmt);

  IFilterGraph* GetFilterGraph() const { return m_pGraph; }
  BOOL IsActive();
  BOOL IsStopped() { return m_State == State_Stopped; }
  FILTER_STATE State() const { return m_State; }
  // Stream time: the clock's time less the run start time.
  HRESULT StreamTime(REFERENCE_TIME* prtStream);

 protected:
  FILTER_STATE m_State;
  IReferenceClock* m_pClock;   // held with a reference
  REFERENCE_TIME m_tStart;     // start time passed to Run
  CLSID m_clsid;
  CCritSec* m_pLock;
  WCHAR* m_pName;              // the name given by JoinFilterGraph
  IFilterGraph* m_pGraph;      // not referenced: the graph holds the filter
  IMediaEventSink* m_pSink;    // not referenced, as the graph
  LONG m_PinVersion;
};
