// Which video formats the filter takes on its pins.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <vfwmsgs.h>

// S_OK for MEDIATYPE_Video in FORMAT_VideoInfo or FORMAT_VideoInfo2 (progressive) with one
// of the four subtypes the compositor draws into; VFW_E_TYPE_NOT_ACCEPTED otherwise,
// also for a format block too short for the structure its format type names.
HRESULT CheckVideoType(const AM_MEDIA_TYPE* type);

// The output type must pass the same test and carry the input's subtype: the filter works
// in place, so a frame leaves in the layout in which it arrived. S_OK or E_INVALIDARG.
HRESULT CheckVideoTransform(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output);

// How a frame is laid out, as far as drawing into it goes: each accepted subtype belongs
// to one family, and the compositor keeps one overlay (and the planes it needs) per family.
enum FrameFamily {
  FRAME_FAMILY_NONE,  // no type, or one the pins do not take
  FRAME_FAMILY_RGB,   // RGB24, RGB32, ARGB32: blended from the 32-bit overlay
  FRAME_FAMILY_YUY2,  // packed 4:2:2, top-down: blended from the YUY2 planes
};

// The family of the type's subtype; FRAME_FAMILY_NONE for no type or another subtype.
FrameFamily FrameFamilyOf(const AM_MEDIA_TYPE* type);
