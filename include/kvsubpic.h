// What a host needs to drive the Kestrova Sub-Picture Filter: its class identifier and
// its own interface. The picture file goes through the standard IFileSinkFilter.
#pragma once

#include <windows.h>
#include <unknwn.h>

#ifdef __cplusplus

// One definition however many of a host's files include this (C++98 and later).
// {CCBFCB14-0436-45AC-BB36-7A22C54972F9}
extern "C" const GUID __declspec(selectany) CLSID_KVSubPic = {
    0xccbfcb14, 0x0436, 0x45ac, {0xbb, 0x36, 0x7a, 0x22, 0xc5, 0x49, 0x72, 0xf9}};

// {D22560D0-F72A-4E9E-B00D-562BF114C679}
extern "C" const GUID __declspec(selectany) IID_IKVSubPic = {
    0xd22560d0, 0xf72a, 0x4e9e, {0xb0, 0x0d, 0x56, 0x2b, 0xf1, 0x14, 0xc6, 0x79}};

struct IKVSubPic : public IUnknown {
  // Copies a 32-bit bitmap with straight alpha (byte 3 of each pixel, 255 opaque) into the
  // filter. The host may free its bitmap as soon as the call returns. Resets the regions
  // to the whole picture.
  virtual HRESULT STDMETHODCALLTYPE SetSubPicture(HBITMAP bitmap, void* pixels,
                                                  BITMAPINFO* info) = 0;
  // Rectangles in picture pixels, drawn in the order given. A null array means the whole
  // picture; an array with a count of 0 means nothing is drawn.
  virtual HRESULT STDMETHODCALLTYPE SetRegions(RECT* regions, int count) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IKVSubPic, 0xd22560d0, 0xf72a, 0x4e9e, 0xb0, 0x0d, 0x56, 0x2b, 0xf1, 0x14,
                0xc6, 0x79)
#endif

#endif  // __cplusplus
