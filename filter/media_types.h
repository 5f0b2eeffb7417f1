// Which video formats the filter takes on its pins.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <cstddef>

// The subtypes themselves, their frame families and formats: one table for the pins and
// the compositor.
#include "frame_formats.h"

// S_OK for MEDIATYPE_Video in FORMAT_VideoInfo or FORMAT_VideoInfo2 (progressive) with one
// of kAcceptedSubtypes; VFW_E_TYPE_NOT_ACCEPTED otherwise, also for a format
// block too short for the structure its format type names.
HRESULT CheckVideoType(const AM_MEDIA_TYPE* type);

// The output type must pass the same test and carry the input's subtype: the filter works
// in place, so a frame leaves in the layout in which it arrived. S_OK or E_INVALIDARG.
HRESULT CheckVideoTransform(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output);

// Of the type's subtype; FRAME_FORMAT_NONE and FRAME_FAMILY_NONE for no type or another
// subtype. Nothing else of the type is looked at.
FrameFormat FrameFormatOf(const AM_MEDIA_TYPE* type);
FrameFamily FrameFamilyOf(const AM_MEDIA_TYPE* type);
