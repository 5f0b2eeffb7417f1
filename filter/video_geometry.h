// The frame rectangle and frame header, read from a video format block.
#pragma once

#include <windows.h>
#include <strmif.h>

// E_INVALIDARG for no type. Otherwise S_OK; a type of another format, or one whose block
// is missing or too short, changes nothing. An empty rcSource is replaced by the whole
// bitmap (0, 0, biWidth, |biHeight|).
HRESULT ReadVideoGeometry(const AM_MEDIA_TYPE* type, RECT* rcFrame, BITMAPINFOHEADER* bihFrame);

// Width and height of the frame rectangle, 0 where the rectangle is empty or its size
// does not fit 32 bits (a peer's rectangle is not trusted to be sane).
LONG FrameWidth(const RECT& rcFrame);
LONG FrameHeight(const RECT& rcFrame);
