// How many video frames an AVI file says it holds: the length of its first video
// stream, or the OpenDML total where the file has one.
#pragma once

#include <windows.h>

#include <string>

bool ReadAviFrameCount(const std::wstring& path, LONGLONG* frames);
// The same over the file's first bytes (the headers sit at the start of an AVI file).
bool ParseAviFrameCount(const BYTE* data, size_t size, LONGLONG* frames);
