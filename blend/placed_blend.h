// Drawing an overlay made at a box's size (bw x bh) into a frame with the box's top-left
// pixel at (x0, y0), counted from the frame's top-left as shown. Each region, in box
// pixels, draws exactly what the frame format's own rules draw for it in a frame of the
// box's size, moved by (x0, y0), less every pixel (pixel pair, 2 x 2 block) that falls
// outside the frame: frame pixel (X, Y) takes overlay pixel (X - x0, Y - y0). Below the
// full level the blend rows scale the overlay's alphas themselves (alpha_level.h). Nothing outside the
// frame's buffer or the overlay is read or written, wherever the box lies.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "image/image_record.h"
#include "yuv420_overlay.h"
#include "yuy2_overlay.h"

// RGB frames (24 or 32 bits) from a bottom-up 32-bit overlay: a region reaching beyond the
// box, or empty, draws nothing (as on a frame of the box's size); the rest is cut to the
// fw x fh frame and to the frame's header.
void BlendRgbRegionsAt(BYTE* frame, const BITMAPINFOHEADER& frameHeader, LONG fw, LONG fh,
                       int64_t x0, int64_t y0, const RECT* regions, size_t regionCount,
                       const ImageRecord* overlay, int level);

// YUY2 and UYVY frames from the box's planes (bw x bh). x0 even. The frame's rows are
// biSizeImage / |biHeight| bytes long, as for BlendYuy2Regions.
void BlendYuy2RegionsAt(BYTE* frame, const BITMAPINFOHEADER& frameHeader, LONG fw, LONG fh,
                        int64_t x0, int64_t y0, LONG bw, LONG bh, const RECT* regions,
                        size_t regionCount, const BYTE* packedOverlay, const BYTE* alphaPlane,
                        PackedYuvOrder order, int level);

// 4:2:0 frames from the box's alpha and 4:2:0 planes. x0 and y0 even, so a block of the
// overlay lands on a block of the frame; a block's chroma is drawn where its top-left
// pixel's luma is, the last row of a box of odd height being luma only (as in a frame of
// that height). Below the full level a block weighs (A0' + A1' + A2' + A3') >> 2.
void BlendYuv420RegionsAt(const Yuv420Frame& frame, LONG fw, LONG fh, int64_t x0, int64_t y0,
                          LONG bw, LONG bh, const RECT* regions, size_t regionCount,
                          const BYTE* alphaPlane, const BYTE* planes, int level);
