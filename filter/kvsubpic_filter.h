// The Kestrova Sub-Picture Filter: an in-place video transform that blends a still picture
// with per-pixel alpha into every frame, inside a list of regions. The drawing is the
// compositor's; the filter is its DirectShow host.
#pragma once

#include "platform/baseclasses/streams.h"

#include "compositor/frame_compositor.h"
#include "kvsubpic.h"
#include "media_types.h"

class KVSubPic : public CTransInPlaceFilter,
                 public IKVSubPic2,
                 public IFileSinkFilter,
                 public IPersistStream,
                 public ISpecifyPropertyPages {
 public:
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* phr);

  DECLARE_IUNKNOWN;
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IKVSubPic
  STDMETHODIMP SetSubPicture(HBITMAP bitmap, void* pixels, BITMAPINFO* info) override;
  STDMETHODIMP SetRegions(RECT* regions, int count) override;

  // IKVSubPic2
  STDMETHODIMP SetPlacement(const KVSUBPIC_PLACEMENT* placement) override;
  STDMETHODIMP GetPlacement(KVSUBPIC_PLACEMENT* placement) override;
  STDMETHODIMP SetTimeWindow(REFERENCE_TIME start, REFERENCE_TIME stop, REFERENCE_TIME fadeIn,
                             REFERENCE_TIME fadeOut) override;
  STDMETHODIMP GetTimeWindow(REFERENCE_TIME* start, REFERENCE_TIME* stop, REFERENCE_TIME* fadeIn,
                             REFERENCE_TIME* fadeOut) override;

  // IFileSinkFilter
  STDMETHODIMP SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;

  // IPersistStream (filter_persistence.cpp); GetClassID serves IPersist too.
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  STDMETHODIMP IsDirty() override;
  STDMETHODIMP Load(IStream* stream) override;
  STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

  // ISpecifyPropertyPages
  STDMETHODIMP GetPages(CAUUID* pages) override;

  HRESULT CheckInputType(const CMediaType* type) override;
  HRESULT CheckTransform(const CMediaType* input, const CMediaType* output) override;
  HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* peer) override;
  HRESULT Transform(IMediaSample* sample) override;
  // The segment's start and rate, from which the frames' times are counted.
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  // What IAMovieSetup registers: the same data the module registers from.
  LPAMOVIESETUP_FILTER GetSetupData() override;

 protected:
  KVSubPic(LPUNKNOWN outer, HRESULT* phr);
  ~KVSubPic() override;

  // Steps of CompleteConnect before the base's: the geometry from an input connection,
  // the frame format from either. ownType is this filter's pin's connection type, the
  // fallback when the peer cannot report its own (yet).
  void ReadConnection(PIN_DIRECTION direction, IPin* peer, const AM_MEDIA_TYPE* ownType);

  FrameCompositor m_Compositor;
  // Of the current segment; written and read on the streaming thread only, between
  // samples.
  REFERENCE_TIME m_tSegmentStart = 0;
  double m_dSegmentRate = 1.0;
};
