// Row functions under the RGB blend kernels: pointers and a pixel count, nothing else.
// The C rows are the reference; a faster row gives the same bytes.
#pragma once

#include <windows.h>

#include <cstddef>

// The blend weight: alpha rounded up to even, so that 255 weighs a full 256 and 0 nothing.
inline int EvenAlpha(int alpha) { return (alpha + 1) & ~1; }

// d + ((s - d) * e >> 8), the shift flooring (arithmetic on every compiler we build with).
// Always between d and s: e = 0 keeps d, e = 256 gives s.
inline BYTE BlendChannel(int d, int s, int e) {
  return static_cast<BYTE>(d + (((s - d) * e) >> 8));
}

void BlendRow24From32_C(BYTE* frame, const BYTE* overlay, size_t count);
void BlendRow32From32_C(BYTE* frame, const BYTE* overlay, size_t count);

#if defined(__SSE2__)
#define KV_HAVE_SSE2_BLEND 1
void BlendRow32From32_SSE2(BYTE* frame, const BYTE* overlay, size_t count);
#endif
