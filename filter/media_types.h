// Which video formats the filter takes on its pins.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <cstddef>

// S_OK for MEDIATYPE_Video in FORMAT_VideoInfo or FORMAT_VideoInfo2 (progressive) with one
// of the accepted subtypes below; VFW_E_TYPE_NOT_ACCEPTED otherwise, also for a format
// block too short for the structure its format type names.
HRESULT CheckVideoType(const AM_MEDIA_TYPE* type);

// The output type must pass the same test and carry the input's subtype: the filter works
// in place, so a frame leaves in the layout in which it arrived. S_OK or E_INVALIDARG.
HRESULT CheckVideoTransform(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output);

// How a frame is laid out, as far as drawing into it goes: each accepted subtype belongs
// to one family, and the compositor keeps one overlay (and the planes it needs) per family.
enum FrameFamily {
  FRAME_FAMILY_NONE,    // no type, or one the pins do not take
  FRAME_FAMILY_RGB,     // RGB24, RGB32, ARGB32: blended from the 32-bit overlay
  FRAME_FAMILY_YUY2,    // packed 4:2:2 (YUY2, UYVY), top-down: blended from the YUY2 planes
  FRAME_FAMILY_YUV420,  // planar 4:2:0 (NV12, YV12, IYUV, I420), top-down: from the YUY2
                        // planes and the 4:2:0 block planes made from them
};

// The layout within the family: one per accepted subtype.
enum FrameFormat {
  FRAME_FORMAT_NONE,
  FRAME_ARGB32,
  FRAME_RGB32,
  FRAME_RGB24,
  FRAME_YUY2,
  FRAME_NV12,
  FRAME_YV12,
  FRAME_IYUV,
  FRAME_I420,
  FRAME_UYVY,
};

// The I420 FOURCC subtype (the layout of MEDIASUBTYPE_IYUV), which the stream headers do
// not name.
extern const GUID KV_MEDIASUBTYPE_I420;

// The one table of accepted subtypes, in the order the check compares them and the
// registration data lists them: the original four first.
struct AcceptedSubtype {
  const GUID* subtype;
  FrameFormat format;
  FrameFamily family;
};
constexpr size_t kAcceptedSubtypeCount = 9;
extern const AcceptedSubtype kAcceptedSubtypes[kAcceptedSubtypeCount];

// Of the type's subtype; FRAME_FORMAT_NONE and FRAME_FAMILY_NONE for no type or another
// subtype. Nothing else of the type is looked at.
FrameFormat FrameFormatOf(const AM_MEDIA_TYPE* type);
FrameFamily FrameFamilyOf(const AM_MEDIA_TYPE* type);
// The family a layout belongs to; FRAME_FAMILY_NONE for FRAME_FORMAT_NONE.
FrameFamily FrameFamilyOfFormat(FrameFormat format);
