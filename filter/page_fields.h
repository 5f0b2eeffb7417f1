// The property page's text fields: what a person types, read exactly into the values the
// filter's interfaces take, and those values written back as text. A read that fails
// leaves *value as it was and says why in *error.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <string>
#include <vector>

// The text without the spaces, tabs and line breaks around it.
std::wstring TrimSpace(const std::wstring& text);
// A whole number of the LONG range, spaces around it allowed.
bool ParseLong(const std::wstring& text, LONG* value, std::wstring* error);
// Seconds with up to 7 decimals (100 ns units), e.g. "1.5" or "-0.25".
bool ParseSeconds(const std::wstring& text, REFERENCE_TIME* value, std::wstring* error);
std::wstring FormatSeconds(REFERENCE_TIME value);
// A share of the frame in percent with up to 2 decimals, 0 to 100, as 1/10000 units.
bool ParseShare(const std::wstring& text, LONG* value, std::wstring* error);
std::wstring FormatShare(LONG value);
// One "x, y, w, h" a line (blank lines skipped), widths and heights not negative, each
// edge within the LONG range.
bool ParseRegions(const std::wstring& text, std::vector<RECT>* regions, std::wstring* error);
std::wstring FormatRegions(const std::vector<RECT>& regions);
