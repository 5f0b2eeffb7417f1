// Per-axis resampling table: for every destination index, the source index it starts
// from and the weight of the next source pixel, in 1/256. Both resampling kernels use it.
#pragma once

#include <windows.h>

struct ScaleMap {
  LONG count;         // entries: the destination length, at least 1
  LONG fractionBits;  // always 8
  BYTE* fractions;    // weight of the next source pixel, 0 to 255
  LONG* positions;    // source index from the start of the source rectangle
};

// Only the magnitudes of the lengths count. Null when memory runs out; then nothing is
// left allocated. A destination length of 0 gives one entry, position 0 and fraction 0.
ScaleMap* CreateScaleMap(LONG srcLength, LONG dstLength);
// Releases the map and its arrays; a null map is ignored.
void FreeScaleMap(ScaleMap* map);
