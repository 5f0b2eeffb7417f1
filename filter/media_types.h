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

bool IsYuy2Type(const AM_MEDIA_TYPE* type);
