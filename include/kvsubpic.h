// What a host needs to drive the Kestrova Sub-Picture Filter: its class identifier and
// its own interfaces. The picture file goes through the standard IFileSinkFilter.
#pragma once

#include <windows.h>

// Where and how strongly the picture is drawn (IKVSubPic2::SetPlacement). Plain C, of the
// Win32 types alone.
enum KVSUBPIC_MODE {
  KVSP_STRETCH = 0,  // over the whole frame, as IKVSubPic alone draws it
  KVSP_FIT = 1,      // as large as fits a share of the frame, aspect kept
  KVSP_NATIVE = 2,   // at the picture's own size
  KVSP_BOX = 3,      // at lWidth x lHeight frame pixels (one of them 0: aspect kept)
};

enum KVSUBPIC_ANCHOR {
  KVSP_TOP_LEFT = 0,
  KVSP_TOP = 1,
  KVSP_TOP_RIGHT = 2,
  KVSP_LEFT = 3,
  KVSP_CENTER = 4,
  KVSP_RIGHT = 5,
  KVSP_BOTTOM_LEFT = 6,
  KVSP_BOTTOM = 7,
  KVSP_BOTTOM_RIGHT = 8,
};

typedef struct KVSUBPIC_PLACEMENT {
  DWORD cbSize;     // sizeof(KVSUBPIC_PLACEMENT); any other value: E_INVALIDARG
  DWORD dwMode;     // KVSUBPIC_MODE
  DWORD dwAnchor;   // KVSUBPIC_ANCHOR; ignored by KVSP_STRETCH
  LONG lMarginX;    // frame pixels inward from the anchored edge; in the centre column
  LONG lMarginY;    //   (row) a positive margin moves right (down)
  LONG lWidth;      // KVSP_BOX: box width in frame pixels; KVSP_FIT: share of the frame
  LONG lHeight;     //   width (height) in 1/10000, 0 meaning all of it
  DWORD dwOpacity;  // 0..255; 255 leaves the picture's alpha as it is
} KVSUBPIC_PLACEMENT;

#if defined(__cplusplus) && defined(_WIN32)

#include <unknwn.h>
#include <strmif.h>

// One definition however many of a host's files include this (C++98 and later).
// {CCBFCB14-0436-45AC-BB36-7A22C54972F9}
extern "C" const GUID __declspec(selectany) CLSID_KVSubPic = {
    0xccbfcb14, 0x0436, 0x45ac, {0xbb, 0x36, 0x7a, 0x22, 0xc5, 0x49, 0x72, 0xf9}};

// The filter's property page, which ISpecifyPropertyPages names.
// {1496B449-3EDF-4E23-85BA-C3C1A2940E91}
extern "C" const GUID __declspec(selectany) CLSID_KVSubPicPropertyPage = {
    0x1496b449, 0x3edf, 0x4e23, {0x85, 0xba, 0xc3, 0xc1, 0xa2, 0x94, 0x0e, 0x91}};

// The same overlay as a Media Foundation video effect (IMFTransform), in the same module.
// {B5213EBF-41D6-41F5-9E00-2750BF12102F}
extern "C" const GUID __declspec(selectany) CLSID_KVSubPicTransform = {
    0xb5213ebf, 0x41d6, 0x41f5, {0x9e, 0x00, 0x27, 0x50, 0xbf, 0x12, 0x10, 0x2f}};

// {D22560D0-F72A-4E9E-B00D-562BF114C679}
extern "C" const GUID __declspec(selectany) IID_IKVSubPic = {
    0xd22560d0, 0xf72a, 0x4e9e, {0xb0, 0x0d, 0x56, 0x2b, 0xf1, 0x14, 0xc6, 0x79}};

// {5023ADD0-5CBB-495B-91D5-A818E72F07A2}
extern "C" const GUID __declspec(selectany) IID_IKVSubPic2 = {
    0x5023add0, 0x5cbb, 0x495b, {0x91, 0xd5, 0xa8, 0x18, 0xe7, 0x2f, 0x07, 0xa2}};

struct IKVSubPic : public IUnknown {
  // Copies a 32-bit bitmap with straight alpha (byte 3 of each pixel, 255 opaque) into the
  // filter. The host may free its bitmap as soon as the call returns. Resets the regions
  // to the whole picture.
  virtual HRESULT STDMETHODCALLTYPE SetSubPicture(HBITMAP bitmap, void* pixels,
                                                  BITMAPINFO* info) = 0;
  // Rectangles in picture pixels, drawn in the order given. A null array means the whole
  // picture; an array with a count of 0 means nothing is drawn. Each edge is scaled to the
  // frame (x * frame width / picture width, y likewise, truncated toward zero), and the
  // frame's family reads the result at its edges in one of two ways:
  // - RGB24, RGB32, ARGB32: the pixels [left, right) x [top, bottom). A region reaching
  //   outside the frame on any side is not drawn at all (never cut); an empty one draws
  //   nothing; the others are drawn.
  // - YUY2, UYVY, NV12, YV12, I420 (IYUV): whole pixel pairs, right and bottom inclusive:
  //   columns from left rounded toward zero to even (x0) through right, rounded up to a
  //   whole pair, rows top through bottom; the part outside the frame is cut off. A region
  //   with right < x0, bottom < top or x0 at or past the frame's width ends the list: it
  //   and every region after it are not drawn. 4:2:0 chroma: each 2 x 2 block whose
  //   top-left pixel is drawn.
  virtual HRESULT STDMETHODCALLTYPE SetRegions(RECT* regions, int count) = 0;
};

// Placement, opacity and a time window. Defaults (a new filter): KVSP_STRETCH, top-left,
// margins and sizes 0, opacity 255; a window from the smallest REFERENCE_TIME to the
// largest without fades: every frame drawn as through IKVSubPic alone. A new picture keeps
// both; a refused call (E_INVALIDARG, E_POINTER) changes nothing.
struct IKVSubPic2 : public IKVSubPic {
  // Null restores the defaults. E_INVALIDARG: a cbSize other than the record's size, an
  // unknown mode or anchor, an opacity above 255, a KVSP_BOX with both sizes 0 or either
  // negative, a KVSP_FIT share outside 0..10000.
  virtual HRESULT STDMETHODCALLTYPE SetPlacement(const KVSUBPIC_PLACEMENT* placement) = 0;
  // The caller sets cbSize.
  virtual HRESULT STDMETHODCALLTYPE GetPlacement(KVSUBPIC_PLACEMENT* placement) = 0;
  // Frames whose time (sample time plus the segment's start) lies outside [start, stop)
  // pass untouched; the picture fades in over fadeIn after start and out over fadeOut
  // before stop. E_INVALIDARG for stop <= start or a negative fade.
  virtual HRESULT STDMETHODCALLTYPE SetTimeWindow(REFERENCE_TIME start, REFERENCE_TIME stop,
                                                  REFERENCE_TIME fadeIn,
                                                  REFERENCE_TIME fadeOut) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTimeWindow(REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                                  REFERENCE_TIME* fadeIn,
                                                  REFERENCE_TIME* fadeOut) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IKVSubPic, 0xd22560d0, 0xf72a, 0x4e9e, 0xb0, 0x0d, 0x56, 0x2b, 0xf1, 0x14,
                0xc6, 0x79)
__CRT_UUID_DECL(IKVSubPic2, 0x5023add0, 0x5cbb, 0x495b, 0x91, 0xd5, 0xa8, 0x18, 0xe7, 0x2f,
                0x07, 0xa2)
#endif

#endif  // __cplusplus && _WIN32
