// The blend of every row, RGB and YUV alike, the reference of the vector forms (the RGB
// rows' own, byte_blend_simd.h for the YUV rows):
//
//   frame byte d, overlay byte s, weight w (0 to 255) -> d + (((s - d) * e) >> 8), with the
//   even weight e = (w + 1) with bit 0 cleared, in signed 32-bit arithmetic and a flooring
//   shift.
//
// e = 0 keeps d, w = 255 weighs a full 256 and gives s, and every result lies between d
// and s: a transparent overlay leaves the frame as it came, an opaque one replaces it.
#pragma once

#include <windows.h>

// The even weight e of the rule above.
inline int EvenAlpha(int alpha) { return (alpha + 1) & ~1; }

// The rule for a weight already made even. The shift floors on every compiler we build with.
inline BYTE BlendChannel(int d, int s, int e) {
  return static_cast<BYTE>(d + (((s - d) * e) >> 8));
}

// The rule for a weight byte, as the YUV rows take it.
inline BYTE BlendByte(unsigned weight, unsigned src, unsigned dst) {
  return BlendChannel(static_cast<int>(dst), static_cast<int>(src),
                      EvenAlpha(static_cast<int>(weight)));
}
