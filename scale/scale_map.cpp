#include "scale_map.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

int64_t Magnitude(LONG length) { return length < 0 ? -static_cast<int64_t>(length) : length; }

}  // namespace

ScaleMap* CreateScaleMap(LONG srcLength, LONG dstLength) {
  const int64_t srcMagnitude = Magnitude(srcLength);
  const int64_t dstMagnitude = Magnitude(dstLength);
  // |INT32_MIN| has no place in count; no allocation of that size could succeed anyway.
  if (dstMagnitude > INT32_MAX) return nullptr;
  const LONG count = dstMagnitude < 1 ? 1 : static_cast<LONG>(dstMagnitude);
  // On 32-bit Windows count * 4 can pass SIZE_MAX.
  if (static_cast<uint64_t>(count) * sizeof(LONG) > SIZE_MAX) return nullptr;

  auto* map = static_cast<ScaleMap*>(std::malloc(sizeof(ScaleMap)));
  if (!map) return nullptr;
  map->positions = static_cast<LONG*>(std::malloc(static_cast<size_t>(count) * sizeof(LONG)));
  map->fractions = map->positions ? static_cast<BYTE*>(std::malloc(static_cast<size_t>(count)))
                                  : nullptr;
  if (!map->fractions) {
    std::free(map->positions);
    std::free(map);
    return nullptr;
  }
  map->count = count;
  map->fractionBits = 8;

  if (dstMagnitude == 0) {
    // The ratio would be infinite or NaN, and NaN has no integer value; the one entry is
    // never read because its destination extent is empty.
    map->positions[0] = 0;
    map->fractions[0] = 0;
    return map;
  }

  const double ratio = static_cast<double>(srcMagnitude) / static_cast<double>(dstMagnitude);
  // Shrinking (and keeping the size) samples a quarter pixel on, which softens the result
  // instead of dropping whole source pixels; enlarging samples from the pixel start.
  const double bias = ratio >= 1.0 ? 0.25 : 0.0;
  const double scale = static_cast<double>(1 << map->fractionBits);
  for (LONG i = 0; i < count; ++i) {
    const double x = static_cast<double>(i) * ratio;
    map->positions[i] = static_cast<LONG>(x);
    double f = scale * ((x - std::floor(x)) + bias);
    // With the bias a weight could reach 256; it must not carry into the next position.
    if (!(f < 255.0)) f = 255.0;
    map->fractions[i] = static_cast<BYTE>(f);
  }
  return map;
}

void FreeScaleMap(ScaleMap* map) {
  if (!map) return;
  std::free(map->fractions);
  std::free(map->positions);
  std::free(map);
}
