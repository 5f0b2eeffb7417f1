// The video format block of FORMAT_VideoInfo, for the native build.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <cstddef>

// Declares the format block as a plain struct and pins its layout at compile time, so a field
// added, moved or retyped stops the build instead of shifting the ones after it.
struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};

static_assert(offsetof(VIDEOINFOHEADER, rcSource) == 0, "VIDEOINFOHEADER layout");
static_assert(offsetof(VIDEOINFOHEADER, rcTarget) == 16, "VIDEOINFOHEADER layout");
static_assert(offsetof(VIDEOINFOHEADER, dwBitRate) == 32, "VIDEOINFOHEADER layout");
static_assert(offsetof(VIDEOINFOHEADER, dwBitErrorRate) == 36, "VIDEOINFOHEADER layout");
// 16 + 16 + 4 + 4 is 40, a multiple of 8, so the 64-bit time needs no padding before it.
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40, "VIDEOINFOHEADER layout");
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48, "VIDEOINFOHEADER layout");
// 48 + 40 ends on a multiple of 8, so no tail padding either.
static_assert(sizeof(VIDEOINFOHEADER) == 88, "VIDEOINFOHEADER layout");
