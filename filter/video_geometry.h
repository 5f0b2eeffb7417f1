// The frame rectangle and frame header, read from a video format block.
#pragma once

#include <windows.h>
#include <strmif.h>

#include "region_list.h"  // FrameWidth, FrameHeight

// E_INVALIDARG for no type. Otherwise S_OK; a type of another format, or one whose block
// is missing or too short, changes nothing. An empty rcSource is replaced by the whole
// bitmap (0, 0, biWidth, |biHeight|).
HRESULT ReadVideoGeometry(const AM_MEDIA_TYPE* type, RECT* rcFrame, BITMAPINFOHEADER* bihFrame);
