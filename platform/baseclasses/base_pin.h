// CBasePin: IPin and IQualityControl with connection negotiation. The derived pin says
// which types it takes (CheckMediaType) and offers (GetMediaType).
#pragma once

#include <dshow.h>

#include "com_object.h"
#include "locks.h"
#include "media_type.h"

class CBaseFilter;

class CBasePin : public CUnknown, public IPin, public IQualityControl {
 public:
  // pLock is the filter lock. pName is the pin's name, copied.
  CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
           LPCWSTR pName, PIN_DIRECTION dir);
  ~CBasePin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  // A pin lives as long as its filter: references go to the filter.
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

  // IPin
  STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP Disconnect() override;
  STDMETHODIMP ConnectedTo(IPin** pPin) override;
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
  STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
  STDMETHODIMP QueryId(LPWSTR* Id) override;
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
  STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override = 0;
  STDMETHODIMP EndFlush() override = 0;
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

  // IQualityControl
  STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;
  STDMETHODIMP SetSink(IQualityControl* piqc) override;

  // What a derived pin overrides.
  virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
  virtual HRESULT SetMediaType(const CMediaType* pmt);
  // Before a connection: the peer's direction; a derived pin may check more.
  virtual HRESULT CheckConnect(IPin* pPin);
  // Undoes CheckConnect and CompleteConnect, after a failed or ended connection.
  virtual HRESULT BreakConnect();
  virtual HRESULT CompleteConnect(IPin* pReceivePin);
  // The pin's own proposals; this base has none (E_UNEXPECTED for every position).
  virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);
  virtual LONG GetMediaTypeVersion() { return m_TypeVersion; }
  void IncrementTypeVersion() { InterlockedIncrement(&m_TypeVersion); }
  // State changes, called by the filter for connected pins.
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() { m_bRunTimeError = FALSE; return S_OK; }
  virtual HRESULT Run(REFERENCE_TIME tStart) { (void)tStart; return S_OK; }

  BOOL IsConnected() const { return m_Connected != nullptr; }
  IPin* GetConnected() const { return m_Connected; }
  BOOL IsStopped() const;
  CMediaType& CurrentMediaType() { return m_mt; }
  LPWSTR Name() const { return m_pName; }
  PIN_DIRECTION Direction() const { return m_dir; }
  BOOL CanReconnectWhenActive() const { return m_bCanReconnectWhenActive; }
  void SetReconnectWhenActive(bool bCanReconnect) { m_bCanReconnectWhenActive = bCanReconnect; }
  REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
  REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
  double CurrentRate() const { return m_dRate; }

 protected:
  // Tries every type that fits pmt: the peer's proposals first, then ours (the other way
  // round when m_bTryMyTypesFirst).
  virtual HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);
  virtual HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
  HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
  HRESULT DisconnectInternal();
  // Sets or clears the peer (with its reference) and, when clearing, the type.
  void SetPeer(IPin* pPeer);
  void ClearConnection();

  WCHAR* m_pName;
  IPin* m_Connected;           // the peer, with a reference
  PIN_DIRECTION m_dir;
  CCritSec* m_pLock;
  // Guards m_Connected and m_mt for ConnectedTo and ConnectionMediaType, which a peer
  // calls from its streaming thread; those must not wait for the filter lock, which Stop
  // holds while it waits for that very thread. Innermost: held for no call out.
  CCritSec m_csConnection;
  bool m_bRunTimeError;
  bool m_bCanReconnectWhenActive;
  bool m_bTryMyTypesFirst;
  CBaseFilter* m_pFilter;
  IQualityControl* m_pQSink;   // not referenced, as the documented contract says
  LONG m_TypeVersion;
  CMediaType m_mt;             // the connection's type
  REFERENCE_TIME m_tStart;     // the last new segment
  REFERENCE_TIME m_tStop;
  double m_dRate;
};
