// GDI+ flat functions under the same names in both builds: the platform's own header on
// Windows, our declarations over libgdiplus natively.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <gdiplus.h>
using namespace Gdiplus;
using namespace Gdiplus::DllExports;
typedef Gdiplus::Rect GpRect;
#else
#include "posix/gdiplus_flat.h"
#endif
