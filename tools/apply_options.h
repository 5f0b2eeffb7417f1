// The command line of kvsubpic-apply.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "apply_failure.h"

extern const wchar_t APPLY_USAGE[];
extern const wchar_t APPLY_HELP[];

struct ApplyOptions {
  std::wstring input;
  std::wstring picture;
  std::wstring output;
  std::vector<RECT> regions;  // picture coordinates; empty: the whole picture
  bool registerFilter = false;
  bool overwrite = false;     // -y: an existing OUTPUT is replaced
  bool audio = true;          // --no-audio: the input's sound is left out
  bool anyExtension = false;  // --any-extension: OUTPUT need not end in .avi
  bool help = false;
};

// "x,y,w,h": four decimal integers, w and h not negative, x + w and y + h within 32 bits.
// Gives the rectangle (x, y, x + w, y + h).
bool ParseRegion(const std::wstring& text, RECT* region);

// argv without the program name. On failure the message says what was wrong.
bool ParseApplyOptions(const std::vector<std::wstring>& args, ApplyOptions* options,
                       ApplyFailure* failure);
