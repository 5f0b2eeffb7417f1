// Where the picture lands in a frame and how strongly, per frame: the arithmetic behind
// IKVSubPic2. Every rule is here, once; the compositor only applies the results.
//
// Frame fw x fh (the geometry's frame rectangle), picture pw x ph. All products 64-bit.
//
// Box size bw x bh:
//   KVSP_STRETCH  fw x fh; anchor and margins ignored (the overlay IKVSubPic alone draws).
//   KVSP_NATIVE   pw x ph.
//   KVSP_BOX      lWidth x lHeight when both are above 0. One of them 0: it follows from
//                 the other by the picture's aspect, to nearest with halves up,
//                 bh = (2 lWidth ph + pw) / (2 pw), bw = (2 lHeight pw + ph) / (2 ph),
//                 then at least 1.
//   KVSP_FIT      a share of 0 means 10000; rw = floor(fw lWidth / 10000),
//                 rh = floor(fh lHeight / 10000). If pw rh >= ph rw: bw = rw,
//                 bh = (2 rw ph + pw) / (2 pw); else bh = rh, bw = (2 rh pw + ph) / (2 ph).
//                 A box of 0 pixels draws nothing.
//
// Position (x0, y0) of the box's top-left pixel, from the frame's top-left as shown (lines
// from the top whatever the storage order). col = anchor % 3, row = anchor / 3:
//   x0 = lMarginX (col 0), floor((fw - bw) / 2) + lMarginX (col 1), fw - bw - lMarginX
//   (col 2); y0 alike with fh, bh, lMarginY. floor rounds toward minus infinity.
//   Then x0 down to even in YUY2 and UYVY frames, x0 and y0 down to even in 4:2:0 frames,
//   so overlay pairs and blocks land on frame pairs and blocks. KVSP_STRETCH: (0, 0).
//
// Frame time t: segment start + sample start (rate 1.0), or segment start + the sample
// start x rate truncated toward zero; saturated to the REFERENCE_TIME range. A sample
// without a time is drawn at full level.
//
// Outside [start, stop) the frame passes untouched. Fade level f: 255; within fadeIn
// after start floor(255 (t - start) / fadeIn); within fadeOut before stop
// floor(255 (stop - t) / fadeOut); the smaller where both apply, exact for every accepted
// window. Frame level k = (opacity f + 127) / 255. The blend then weighs every overlay
// alpha A as (A k + 127) / 255 (blend/alpha_level.h).
#pragma once

#include <windows.h>
#include <strmif.h>

#include <cstdint>

#include "kvsubpic.h"
#include "media_types.h"

// KVSP_STRETCH at the top-left, no margins or sizes, opacity 255.
KVSUBPIC_PLACEMENT DefaultPlacement();
// S_OK, or E_INVALIDARG for a record IKVSubPic2::SetPlacement refuses.
HRESULT CheckPlacement(const KVSUBPIC_PLACEMENT& placement);
// Whether the frame comes out as through IKVSubPic alone: KVSP_STRETCH at full opacity.
bool IsPlainPlacement(const KVSUBPIC_PLACEMENT& placement);

struct TimeWindow {
  REFERENCE_TIME start;
  REFERENCE_TIME stop;
  REFERENCE_TIME fadeIn;
  REFERENCE_TIME fadeOut;
};
// All of time, no fades.
TimeWindow DefaultTimeWindow();
// S_OK, or E_INVALIDARG for stop <= start or a negative fade.
HRESULT CheckTimeWindow(const TimeWindow& window);

// A box in frame pixels; width or height 0 draws nothing.
struct PlacedBox {
  int64_t x;
  int64_t y;
  int64_t width;
  int64_t height;
};

// The box's size alone, for a checked placement.
void PlacementBoxSize(const KVSUBPIC_PLACEMENT& placement, LONG fw, LONG fh, LONG pw, LONG ph,
                      int64_t* bw, int64_t* bh);
// Size and position for frames of that family, even-rounded as the family needs.
PlacedBox PlaceBox(const KVSUBPIC_PLACEMENT& placement, LONG fw, LONG fh, LONG pw, LONG ph,
                   FrameFamily family);

// The frame's time from the sample's start time, the segment's start and rate.
REFERENCE_TIME FrameTime(REFERENCE_TIME sampleStart, REFERENCE_TIME segmentStart, double rate);
bool InTimeWindow(const TimeWindow& window, REFERENCE_TIME t);
// 0..255 for a time inside the window.
int FadeLevel(const TimeWindow& window, REFERENCE_TIME t);
// k from the opacity (0..255) and the fade level.
int FrameLevel(DWORD opacity, int fade);
