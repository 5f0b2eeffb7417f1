// Names of video subtypes for messages and the final report.
#pragma once

#include <windows.h>

#include <string>

// "RGB24", "YUY2", "RGB555", a FOURCC such as "MJPG", or the GUID when it is none of these.
std::wstring VideoSubtypeName(const GUID& subtype);
