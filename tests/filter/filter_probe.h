// Test doubles for driving the filter object without a graph: a media sample over a
// buffer of ours, a peer pin that reports a connection type, and a filter subclass that
// lets a test see and set up the filter's state.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host_bitmap.h"
#include "kvsubpic_filter.h"
#include "video_format.h"

// Frames of any size over a caller's buffer. GetMediaType hands out the pending type once,
// as an upstream allocator does for a changed type.
class FakeSample : public IMediaSample {
 public:
  FakeSample(BYTE* buffer, long size) : m_buffer(buffer), m_size(size), m_actual(size) {}
  ~FakeSample() { DeleteMediaType(m_type); }

  void SetNextType(const AM_MEDIA_TYPE& type) {
    DeleteMediaType(m_type);
    m_type = CreateMediaType(&type);
  }
  void SetBuffer(BYTE* buffer, long size) {
    m_buffer = buffer;
    m_size = size;
    m_actual = size;
  }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IMediaSample) {
      *ppv = static_cast<IMediaSample*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetPointer(BYTE** buffer) override {
    *buffer = m_buffer;
    return m_buffer ? S_OK : E_POINTER;
  }
  STDMETHODIMP_(long) GetSize() override { return m_size; }
  STDMETHODIMP GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return VFW_E_SAMPLE_TIME_NOT_SET; }
  STDMETHODIMP SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
  STDMETHODIMP IsSyncPoint() override { return S_OK; }
  STDMETHODIMP SetSyncPoint(BOOL) override { return S_OK; }
  STDMETHODIMP IsPreroll() override { return S_FALSE; }
  STDMETHODIMP SetPreroll(BOOL) override { return S_OK; }
  STDMETHODIMP_(long) GetActualDataLength() override { return m_actual; }
  STDMETHODIMP SetActualDataLength(long actual) override {
    m_actual = actual;
    return S_OK;
  }
  STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** type) override {
    *type = m_type;
    m_type = nullptr;
    return *type ? S_OK : S_FALSE;
  }
  STDMETHODIMP SetMediaType(AM_MEDIA_TYPE*) override { return S_OK; }
  STDMETHODIMP IsDiscontinuity() override { return S_FALSE; }
  STDMETHODIMP SetDiscontinuity(BOOL) override { return S_OK; }
  STDMETHODIMP GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
  STDMETHODIMP SetMediaTime(LONGLONG*, LONGLONG*) override { return S_OK; }

 private:
  BYTE* m_buffer;
  long m_size;
  long m_actual;  // the data length; the whole buffer unless set
  AM_MEDIA_TYPE* m_type = nullptr;
};

// A peer whose ConnectionMediaType reports a type, or fails when it has none.
class FakePeerPin : public IPin {
 public:
  explicit FakePeerPin(const AM_MEDIA_TYPE* type) : m_type(type) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IPin) {
      *ppv = static_cast<IPin*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP Disconnect() override { return E_NOTIMPL; }
  STDMETHODIMP ConnectedTo(IPin**) override { return E_NOTIMPL; }
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* type) override {
    ++queries;
    if (!m_type) return VFW_E_NOT_CONNECTED;
    return CopyMediaType(type, m_type);
  }
  STDMETHODIMP QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryDirection(PIN_DIRECTION*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryId(LPWSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
  STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP EndOfStream() override { return E_NOTIMPL; }
  STDMETHODIMP BeginFlush() override { return E_NOTIMPL; }
  STDMETHODIMP EndFlush() override { return E_NOTIMPL; }
  STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return E_NOTIMPL; }

  int queries = 0;

 private:
  const AM_MEDIA_TYPE* m_type;
};

// The filter with its state in view. Made and released like the real object.
class FilterProbe : public KVSubPic {
 public:
  static FilterProbe* Create() {
    HRESULT hr = S_OK;
    auto* probe = new FilterProbe(&hr);
    EXPECT_EQ(S_OK, hr);
    probe->NonDelegatingAddRef();
    return probe;
  }
  void Destroy() { NonDelegatingRelease(); }

  // What a completed input connection with this type leaves behind.
  void ConnectInput(const AM_MEDIA_TYPE& type) {
    FakePeerPin peer(&type);
    ReadConnection(PINDIR_INPUT, &peer, nullptr);
  }
  using KVSubPic::ReadConnection;

  FrameCompositor& Compositor() { return m_Compositor; }
  const RegionList& SourceRegions() const { return m_Compositor.SourceRegions(); }
  const RegionList& FrameRegions() const { return m_Compositor.FrameRegions(); }
  const RECT& Frame() const { return m_Compositor.FrameRect(); }
  const BITMAPINFOHEADER& FrameHeader() const { return m_Compositor.FrameHeader(); }
  BOOL Yuy2() const { return m_Compositor.Family() == FRAME_FAMILY_YUY2; }
  FrameFamily Family() const { return m_Compositor.Family(); }
  const ImageRecord* Picture() const { return m_Compositor.Picture(); }
  const ImageRecord* Overlay() const { return m_Compositor.Overlay(); }
  const BYTE* PackedOverlay() const { return m_Compositor.Planes().packed; }
  const BYTE* AlphaPlane() const { return m_Compositor.Planes().alpha; }
  const CImageUtility* Utility() const { return m_Compositor.Utility(); }

 private:
  explicit FilterProbe(HRESULT* phr) : KVSubPic(nullptr, phr) {}
};
