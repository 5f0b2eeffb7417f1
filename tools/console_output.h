// Text to the console or to a redirected stream. A console gets UTF-16 through
// WriteConsoleW; a pipe or a file gets UTF-8, so that paths survive either way.
#pragma once

#include <windows.h>

#include <string>

bool IsConsole(HANDLE stream);
void WriteText(HANDLE stream, const std::wstring& text);
inline void WriteLine(HANDLE stream, const std::wstring& text) { WriteText(stream, text + L"\n"); }
