// What both resampling kernels do before the first pixel: the checks, the two maps and
// the clipped walk. The maps are released when the setup goes out of scope.
#pragma once

#include <windows.h>

#include "rectangle_walk.h"
#include "scale_map.h"

class StretchSetup {
 public:
  StretchSetup() = default;
  ~StretchSetup();
  StretchSetup(const StretchSetup&) = delete;
  StretchSetup& operator=(const StretchSetup&) = delete;

  // S_OK with both maps made and the walk filled; E_INVALIDARG or E_OUTOFMEMORY, with
  // no map left, otherwise; E_UNEXPECTED, nothing changed, once the maps are made.
  HRESULT Begin(BYTE* dstPixels, const ImageRecord* dst, LONG dx, LONG dy, LONG dw, LONG dh,
                const BYTE* srcPixels, const ImageRecord* src, LONG sx, LONG sy, LONG sw,
                LONG sh);

  // Begin for the rectangle (0, 0, width, |height|) of the image `whole` describes, whose
  // pixels are not here: the walk's destination row is null, its step as Begin gives it.
  HRESULT BeginWhole(const BYTE* srcPixels, const ImageRecord* src, LONG sx, LONG sy, LONG sw,
                     LONG sh, const ImageRecord* whole);

  ScaleMap* horizontal = nullptr;
  ScaleMap* vertical = nullptr;
  RectangleWalk walk = {};
  LONG srcWidth = 0;   // the source rectangle's size
  LONG srcHeight = 0;

 private:
  HRESULT Make(BYTE* dstPixels, const ImageRecord* dst, LONG dx, LONG dy, LONG dw, LONG dh,
               const BYTE* srcPixels, const ImageRecord* src, LONG sx, LONG sy, LONG sw,
               LONG sh);
};
