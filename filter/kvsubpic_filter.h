// The Kestrova Sub-Picture Filter: an in-place video transform that blends a still picture
// with per-pixel alpha into every frame, inside a list of regions.
#pragma once

#include "platform/baseclasses/streams.h"

#include "blend/overlay_planes.h"
#include "image/image_utility.h"
#include "kvsubpic.h"
#include "media_types.h"
#include "region_list.h"

class KVSubPic : public CTransInPlaceFilter, public IKVSubPic, public IFileSinkFilter {
 public:
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* phr);

  DECLARE_IUNKNOWN;
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IKVSubPic
  STDMETHODIMP SetSubPicture(HBITMAP bitmap, void* pixels, BITMAPINFO* info) override;
  STDMETHODIMP SetRegions(RECT* regions, int count) override;

  // IFileSinkFilter
  STDMETHODIMP SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;

  HRESULT CheckInputType(const CMediaType* type) override;
  HRESULT CheckTransform(const CMediaType* input, const CMediaType* output) override;
  HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* peer) override;
  HRESULT Transform(IMediaSample* sample) override;
  // What IAMovieSetup registers: the same data the module registers from.
  LPAMOVIESETUP_FILTER GetSetupData() override;

 protected:
  KVSubPic(LPUNKNOWN outer, HRESULT* phr);
  ~KVSubPic() override;

  HRESULT ReadVideoGeometry(const AM_MEDIA_TYPE* type);
  // Steps of CompleteConnect before the base's: the geometry from an input connection,
  // the frame family from either. ownType is this filter's pin's connection type, the
  // fallback when the peer cannot report its own (yet).
  void ReadConnection(PIN_DIRECTION direction, IPin* peer, const AM_MEDIA_TYPE* ownType);
  // A type that a sample carries: S_OK with geometry and family read, or
  // VFW_E_TYPE_NOT_ACCEPTED with nothing changed for a type the input would refuse.
  HRESULT ReadSampleType(const AM_MEDIA_TYPE* type);
  // The frame family and the layout within it, from the type's subtype.
  void ReadFrameFormat(const AM_MEDIA_TYPE* type);
  HRESULT MapRegions(LONG pw, LONG ph);

  // The overlay is made for the frame's size and for the current frame family.
  bool OverlayFitsFrame(LONG fw, LONG fh) const;
  HRESULT BuildOverlay(LONG fw, LONG fh);
  void ReleaseOverlay();
  // Whether the sample's buffer holds the whole frame the header describes.
  bool SampleHoldsFrame(IMediaSample* sample, LONG fw) const;
  // Makes picture (with its one full-picture region) the filter's picture under the
  // picture lock, and releases the old picture and overlay. name: the file it came from,
  // or null for a picture from memory. mapNow maps the new region at once; otherwise the
  // next overlay does. On failure the picture is released and nothing changes.
  HRESULT InstallPicture(ImageRecord* picture, const WCHAR* name, bool mapNow);

  WCHAR m_szFileName[MAX_PATH];
  ImageRecord* m_pPicture;
  // The overlay of RGB frames; YUY2, UYVY and 4:2:0 frames blend from m_Planes alone.
  ImageRecord* m_pOverlay;
  // Of the last YUV build, kept over picture changes so that one of the same frame size
  // writes over them; what they hold belongs to this overlay only while m_OverlayFamily
  // is their family.
  OverlayPlanes m_Planes;
  CImageUtility* m_pUtility;
  BITMAPINFOHEADER m_bihFrame;
  RECT m_rcFrame;
  RegionList m_SourceRegions;
  RegionList m_FrameRegions;
  // Of the frames now arriving; read again from every connection and every changed type.
  FrameFamily m_FrameFamily;
  // Which layout of that family; read with it.
  FrameFormat m_FrameFormat;
  // The family of the overlay (m_pOverlay or m_Planes) made for the current picture;
  // FRAME_FAMILY_NONE while there is none.
  FrameFamily m_OverlayFamily;
  // Guards everything above that a frame reads: picture, overlay, planes, regions, file
  // name, geometry. Held by Transform for one frame's composition only (never while the
  // frame goes downstream, where a paused renderer may keep it), so the host's picture
  // calls never wait for the graph to run; a picture is decoded before it is taken.
  CCritSec m_csPicture;
};
