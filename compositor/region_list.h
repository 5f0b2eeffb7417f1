// The region list: rectangles in picture pixels as the host handed them over, and the
// same rectangles scaled into frame pixels.
#pragma once

#include <windows.h>

#include <vector>

using RegionList = std::vector<RECT>;

// Width and height of the frame rectangle, 0 where the rectangle is empty or its size
// does not fit 32 bits (a host's rectangle is not trusted to be sane).
LONG FrameWidth(const RECT& rcFrame);
LONG FrameHeight(const RECT& rcFrame);

// (0, 0, width, |height|) of a picture header.
RECT FullPictureRegion(const BITMAPINFOHEADER& picture);

// One source region scaled from a picture of pw x ph into a frame of fw x fh. Each edge
// is a 64-bit product divided with truncation toward zero, then clamped to 32 bits.
// A picture size below 1 gives (0, 0, 0, 0).
RECT MapRegion(const RECT& source, LONG fw, LONG fh, LONG pw, LONG ph);

// Replaces *frameRegions with the source regions mapped into rcFrame's size, in order, one
// for one. The list keeps its storage, so a remap to no more regions allocates nothing.
// E_OUTOFMEMORY (and an empty frame list) when the list cannot grow.
HRESULT MapRegions(const RegionList& sourceRegions, const RECT& rcFrame, LONG pw, LONG ph,
                   RegionList* frameRegions);
