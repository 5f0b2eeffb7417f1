// The media type record of the stream interfaces, for the native build of the format code.
#pragma once

#include <windows.h>

#include <cstddef>

typedef LONGLONG REFERENCE_TIME;

struct IUnknown;

struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;
};

static_assert(offsetof(AM_MEDIA_TYPE, subtype) == 16, "AM_MEDIA_TYPE layout");
static_assert(offsetof(AM_MEDIA_TYPE, lSampleSize) == 40, "AM_MEDIA_TYPE layout");
static_assert(offsetof(AM_MEDIA_TYPE, formattype) == 44, "AM_MEDIA_TYPE layout");
