// IMediaSeeking on a source filter's output pin: the answers that do not depend on what
// the source holds (capabilities, time formats, a rate of 1.0, no preroll), written once.
// A pin derives from it beside CBaseOutputPin, hands out IID_IMediaSeeking itself and
// overrides what it knows of lengths and positions; the rest answers E_NOTIMPL.
#pragma once

#include <dshow.h>

class CSourceSeekingAnswers : public IMediaSeeking {
 public:
  // caps: the AM_SEEKING_ flags the pin has. countsFrames: TIME_FORMAT_FRAME is a time
  // format beside TIME_FORMAT_MEDIA_TIME, which is always one and is preferred.
  CSourceSeekingAnswers(DWORD caps, bool countsFrames) : m_caps(caps), m_countsFrames(countsFrames) {}
  virtual ~CSourceSeekingAnswers() = default;

  STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
  // The flags asked for that the pin has: S_OK for all, S_FALSE for some, E_FAIL for none.
  STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
  STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
  STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
  // E_INVALIDARG for a format the pin does not count in.
  STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP GetDuration(LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetStopPosition(LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentPosition(LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  // Only 1.0: the source delivers at the rate it has.
  STDMETHODIMP SetRate(double dRate) override;
  STDMETHODIMP GetRate(double* pdRate) override;
  STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

 protected:
  // The format positions are given in; media time until SetTimeFormat changes it.
  GUID m_timeFormat = TIME_FORMAT_MEDIA_TIME;

 private:
  const DWORD m_caps;
  const bool m_countsFrames;
};
