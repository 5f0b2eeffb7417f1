// The command line of kvsubpic-apply.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "apply_failure.h"
#include "kvsubpic.h"
#include "placement.h"

extern const wchar_t APPLY_USAGE[];
extern const wchar_t APPLY_HELP[];

// What reads the input and carries the overlay: a DirectShow graph through the filter, or
// Media Foundation's Source Reader through the transform.
enum ApplyEngine { APPLY_ENGINE_DSHOW, APPLY_ENGINE_MF };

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
  ApplyEngine engine = APPLY_ENGINE_DSHOW;
  // --position, --margin, --size, --opacity: set only when one of them is given.
  bool placed = false;
  KVSUBPIC_PLACEMENT placement = DefaultPlacement();
  // --from, --to, --fade-in, --fade-out: set only when one of them is given; then the
  // window starts at 0 unless --from says otherwise.
  bool timed = false;
  TimeWindow window = DefaultTimeWindow();
};

// "top-left", "top", ... "bottom-right" to KVSP_TOP_LEFT ... KVSP_BOTTOM_RIGHT.
bool ParseAnchor(const std::wstring& text, DWORD* anchor);
// "stretch", "native", "fit", "fit:PERCENT" (above 0, at most 100, two decimals at most),
// "WxH", "Wx", "xH" (whole pixels above 0) into the mode and lWidth, lHeight.
bool ParseSize(const std::wstring& text, KVSUBPIC_PLACEMENT* placement);
// Seconds, not negative, up to seven decimals (100 ns units).
bool ParseSeconds(const std::wstring& text, REFERENCE_TIME* time);

// "x,y,w,h": four decimal integers, w and h not negative, x + w and y + h within 32 bits.
// Gives the rectangle (x, y, x + w, y + h).
bool ParseRegion(const std::wstring& text, RECT* region);

// argv without the program name. On failure the message says what was wrong.
bool ParseApplyOptions(const std::vector<std::wstring>& args, ApplyOptions* options,
                       ApplyFailure* failure);
