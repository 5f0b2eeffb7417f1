// The video format block of FORMAT_VideoInfo2, for the native build.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <cstddef>

// Declares the longer format block, which puts interlace, copy protection and aspect ratio fields
// between the frame time and the bitmap header, and checks at compile time that they land at fixed
// offsets.
#define AMINTERLACE_IsInterlaced 0x00000001

struct VIDEOINFOHEADER2 {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  DWORD dwInterlaceFlags;
  DWORD dwCopyProtectFlags;
  DWORD dwPictAspectRatioX;
  DWORD dwPictAspectRatioY;
  // Two names for the one DWORD at offset 64; as separate fields they would push dwReserved2 off
  // 68.
  union {
    DWORD dwControlFlags;
    DWORD dwReserved1;
  };
  DWORD dwReserved2;
  BITMAPINFOHEADER bmiHeader;
};

static_assert(offsetof(VIDEOINFOHEADER2, AvgTimePerFrame) == 40, "VIDEOINFOHEADER2 layout");
static_assert(offsetof(VIDEOINFOHEADER2, dwInterlaceFlags) == 48, "VIDEOINFOHEADER2 layout");
static_assert(offsetof(VIDEOINFOHEADER2, dwPictAspectRatioY) == 60, "VIDEOINFOHEADER2 layout");
static_assert(offsetof(VIDEOINFOHEADER2, dwReserved2) == 68, "VIDEOINFOHEADER2 layout");
// Not 48 as in VIDEOINFOHEADER: the six DWORDs from dwInterlaceFlags on add 24 bytes.
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == 72, "VIDEOINFOHEADER2 layout");
static_assert(sizeof(VIDEOINFOHEADER2) == 112, "VIDEOINFOHEADER2 layout");
