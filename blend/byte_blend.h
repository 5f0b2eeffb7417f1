// The blend every YUV row shares, the reference of the vector forms in byte_blend_simd.h:
// frame byte d and overlay byte s by weight w. The weights add up to 255 while the shift
// divides by 256, so a blended byte comes out about one part in 256 low; the vector rows
// reproduce exactly this.
#pragma once

#include <windows.h>

inline BYTE BlendByte(unsigned weight, unsigned src, unsigned dst) {
  return static_cast<BYTE>((weight * src + (255 - weight) * dst) >> 8);
}
