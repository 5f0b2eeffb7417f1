/*
 * Turns the command line of kvsubpic-apply into an ApplyOptions, or into a failure message with
 * the usage exit code, and holds the usage and help texts. ParseApplyOptions walks the arguments
 * once, hands each option's value to a small parser for its form (anchor, size, seconds, region,
 * number), and stores the result over the defaults the struct starts with. Rules that span several
 * options wait until the walk is over, so the options may come in any order. The number parsers
 * accept plain decimal digits alone, without spaces, plus signs or exponents, and reject values
 * out of range.
 */
#include "apply_options.h"

#include <climits>
#include <cstdint>

// Also appended to the messages for an unknown option and for a wrong number of paths. A const
// array at namespace scope would be local to this file; the extern declaration in the header is
// what lets other files link to it.
const wchar_t APPLY_USAGE[] =
    L"usage: kvsubpic-apply INPUT PICTURE OUTPUT.avi [--region x,y,w,h ...] [--position ANCHOR] "
    L"[--margin X[,Y]] [--size SIZE] [--opacity PERCENT] [--from S] [--to S] [--fade-in S] "
    L"[--fade-out S] [--engine dshow|mf] [-y] [--no-audio] [--register] [--any-extension]";

// Written by hand, apart from the parser: a new option, default or limit in ParseApplyOptions has
// to be carried over here and into APPLY_USAGE.
const wchar_t APPLY_HELP[] =
    L"usage: kvsubpic-apply INPUT PICTURE OUTPUT.avi [options]\n"
    L"\n"
    L"Draws PICTURE, scaled to the frame size, on every frame of INPUT through the KVSubPic\n"
    L"DirectShow filter and writes the result as an uncompressed AVI, with the input's sound.\n"
    L"\n"
    L"INPUT    any video the system's DirectShow splitters and decoders read (AVI, MP4, MKV,\n"
    L"         MJPEG, H.264, ...); the decoder hands the filter RGB24, RGB32, ARGB32, YUY2,\n"
    L"         UYVY, NV12, YV12 or I420, and OUTPUT keeps that pixel format (an uncompressed\n"
    L"         AVI in one of them keeps its own). Every audio stream goes into OUTPUT as\n"
    L"         PCM, in sync.\n"
    L"PICTURE  any image GDI+ reads (PNG, JPEG, GIF, BMP, TIFF); PNG keeps its alpha, a\n"
    L"         32-bit BMP's alpha is not kept.\n"
    L"OUTPUT   the AVI to write; it must not be INPUT, and its name ends in .avi.\n"
    L"\n"
    L"options:\n"
    L"  --region x,y,w,h  draw only this rectangle of the picture: x, y, width and height in\n"
    L"                    picture pixels (the picture is then scaled to the frame). Repeat\n"
    L"                    for several; a region is clipped to the picture, one wholly\n"
    L"                    outside it is left out with a warning. Default: the whole picture.\n"
    L"  --position ANCHOR where the picture goes: top-left, top, top-right, left, center,\n"
    L"                    right, bottom-left, bottom, bottom-right (default top-left)\n"
    L"  --margin X[,Y]    frame pixels from the anchored edges (Y = X when left out); in\n"
    L"                    the centre a positive margin moves right (down)\n"
    L"  --size SIZE       stretch (the whole frame, the default), native (the picture's own\n"
    L"                    size), fit or fit:PERCENT (as large as fits that share of the\n"
    L"                    frame's width and height, aspect kept), WxH, Wx or xH (frame\n"
    L"                    pixels; one left out follows the picture's aspect). With\n"
    L"                    --position or --margin alone the picture keeps its own size.\n"
    L"  --opacity PERCENT 0 to 100 (default 100), to the nearest of 256 levels\n"
    L"  --from SECONDS    draw from this time on (default 0)\n"
    L"  --to SECONDS      draw until this time (default: to the end)\n"
    L"  --fade-in SECONDS fade in over this long after --from\n"
    L"  --fade-out SECONDS fade out over this long before --to\n"
    L"  --engine ENGINE   dshow (the default): a DirectShow graph through the KVSubPic\n"
    L"                    filter; mf: Media Foundation's Source Reader reads and decodes\n"
    L"                    INPUT, every frame goes through the Kestrova Sub-Picture\n"
    L"                    Transform (NV12, I420 or YUY2 from a decoder), the tool writes\n"
    L"                    the AVI itself as with dshow\n"
    L"  -y, --overwrite   replace OUTPUT if it exists (otherwise the tool stops)\n"
    L"  --no-audio        leave the input's audio streams out\n"
    L"  --register        register the KVSubPic.ax beside the tool and use it through COM\n"
    L"  --any-extension   write the AVI under an OUTPUT name that does not end in .avi\n"
    L"  -h, --help        this text\n"
    L"\n"
    L"example:\n"
    L"  kvsubpic-apply holiday.mp4 logo.png holiday-logo.avi --region 0,0,200,60\n"
    L"  kvsubpic-apply holiday.mp4 logo.png holiday-logo.avi --position bottom-right\n"
    L"      --size fit:10 --margin 16 --opacity 70 --fade-in 1\n"
    L"      (a logo at the bottom-right, a tenth of the frame wide, 16 pixels in, 70 %\n"
    L"      opaque, fading in over the first second)\n"
    L"\n"
    L"exit codes:\n"
    L"  0 every frame written   1 the run failed or stopped early   2 bad command line\n"
    L"  3 input missing, unreadable or a damaged AVI   4 picture missing or unreadable\n"
    L"  5 video or audio format nothing here turns into what the filter or the writer takes\n"
    L"  6 output cannot be written (or exists, without -y)   7 a platform filter is missing\n"
    L"  130 interrupted (Ctrl-C, Ctrl-Break, the console closed); no output kept";

namespace {

// A whole decimal number in 32 bits, optional leading minus, nothing else.
bool ParseInt32(const std::wstring& text, LONG* value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == L'-') {
    negative = true;
    ++i;
  }
  // Rejects both "" and a lone "-".
  if (i == text.size()) return false;
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < L'0' || text[i] > L'9') return false;
    magnitude = magnitude * 10 + (text[i] - L'0');
    // Lets 2147483648 through, because with a minus sign it is the lowest 32-bit value. Checking
    // at each digit also keeps a very long number from overflowing the 64-bit sum.
    if (magnitude > static_cast<int64_t>(INT32_MAX) + 1) return false;
  }
  int64_t signedValue = negative ? -magnitude : magnitude;
  // Catches the one value the loop lets pass too far: 2147483648 without the minus sign.
  if (signedValue > INT32_MAX || signedValue < INT32_MIN) return false;
  *value = static_cast<LONG>(signedValue);
  return true;
}

// A decimal number with at most `decimals` digits after the point, not negative, scaled by
// 10^decimals; at most `limit` once scaled.
bool ParseFixed(const std::wstring& text, int decimals, int64_t limit, int64_t* value) {
  int64_t scaled = 0;
  int after = -1;  // digits after the point; -1 before it
  bool digits = false;
  for (wchar_t c : text) {
    // A second point does not enter here, since after is no longer negative; it falls to the digit
    // test below and fails.
    if (c == L'.' && after < 0) {
      after = 0;
      continue;
    }
    if (c < L'0' || c > L'9') return false;
    // Counts the digit before comparing, so with two decimals "1.25" passes and "1.250" fails,
    // though the last zero would change nothing.
    if (after >= 0 && ++after > decimals) return false;
    scaled = scaled * 10 + (c - L'0');
    digits = true;
    if (scaled > limit) return false;
  }
  if (!digits || (after == 0)) return false;  // "", ".", "5."
  // Pads with the zeros that were not typed, so the scale is the same however many decimals were
  // given. With two decimals, "70" has none and becomes 7000, and "7.5" goes from 75 to 750. The
  // limit is tested again, as "101" is under 10000 until it is padded to 10100.
  for (int i = after < 0 ? 0 : after; i < decimals; ++i) {
    scaled *= 10;
    if (scaled > limit) return false;
  }
  *value = scaled;
  return true;
}

// A whole number of pixels above 0 in 32 bits.
bool ParsePixels(const std::wstring& text, LONG* value) {
  // The value may be written even when the result is false: "0" stores 0 and then fails the last
  // test.
  return !text.empty() && text[0] != L'-' && ParseInt32(text, value) && *value > 0;
}

// The value of an option given as "--name VALUE" or "--name=VALUE"; false for another
// option, *missing when its value is not there.
bool OptionValue(const std::vector<std::wstring>& args, size_t* i, const std::wstring& name,
                 std::wstring* value, bool* missing) {
  const std::wstring& arg = args[*i];
  // The next argument is taken as it stands, even with a leading minus, so "--margin -5" works.
  // Moving *i onto the value makes the caller's loop step past it. A missing value still returns
  // true, so the caller must test *missing before it uses *value.
  if (arg == name) {
    *missing = *i + 1 == args.size();
    if (!*missing) *value = args[++*i];
    return true;
  }
  // Comparing the "=" along with the name keeps a longer option that starts with the same letters
  // from matching. "--size=" counts as given with an empty value, which the value's own parser
  // then turns down.
  if (arg.compare(0, name.size() + 1, name + L"=") == 0) {
    *value = arg.substr(name.size() + 1);
    *missing = false;
    return true;
  }
  return false;
}

}  // namespace

// The index in the table is the anchor value itself, "top-left" being 0, "center" 4 and
// "bottom-right" 8, so the names must stay in the order of the KVSP_ anchor constants. The match
// is exact, lower case included.
bool ParseAnchor(const std::wstring& text, DWORD* anchor) {
  static const wchar_t* const kNames[] = {L"top-left",    L"top",    L"top-right",
                                          L"left",        L"center", L"right",
                                          L"bottom-left", L"bottom", L"bottom-right"};
  for (DWORD i = 0; i < 9; ++i) {
    if (text == kNames[i]) {
      *anchor = i;
      return true;
    }
  }
  return false;
}

// Writes to the placement after the text has proved valid, so a rejected size leaves the mode,
// width and height as they were.
bool ParseSize(const std::wstring& text, KVSUBPIC_PLACEMENT* p) {
  if (text == L"stretch" || text == L"native" || text == L"fit") {
    p->dwMode = text == L"stretch" ? KVSP_STRETCH : text == L"native" ? KVSP_NATIVE : KVSP_FIT;
    // Clears what an earlier --size may have left, such as the 640 and 480 of "640x480".
    p->lWidth = p->lHeight = 0;
    return true;
  }
  if (text.compare(0, 4, L"fit:") == 0) {
    int64_t share = 0;  // percent in hundredths: the share in 1/10000
    // Two decimals make 10000 equal to 100 %, so "fit:12.5" gives 1250. Zero passes ParseFixed and
    // has to be refused here.
    if (!ParseFixed(text.substr(4), 2, 10000, &share) || share == 0) return false;
    p->dwMode = KVSP_FIT;
    p->lWidth = p->lHeight = static_cast<LONG>(share);
    return true;
  }
  const size_t x = text.find(L'x');
  // Exactly one "x" is allowed, so "10x20x30" fails, as does a word that is none of the modes
  // above.
  if (x == std::wstring::npos || text.find(L'x', x + 1) != std::wstring::npos) return false;
  const std::wstring w = text.substr(0, x), h = text.substr(x + 1);
  LONG width = 0, height = 0;
  // A side left out stays 0, which is how the placement marks it: "640x" gives 640 and 0. A typed
  // 0 is refused by ParsePixels, so the two cannot be confused, and "x" alone fails for having
  // neither side.
  if ((w.empty() && h.empty()) || (!w.empty() && !ParsePixels(w, &width)) ||
      (!h.empty() && !ParsePixels(h, &height)))
    return false;
  p->dwMode = KVSP_BOX;
  p->lWidth = width;
  p->lHeight = height;
  return true;
}

bool ParseSeconds(const std::wstring& text, REFERENCE_TIME* time) {
  int64_t units = 0;
  // Seven decimals of a second are units of 100 ns: "1.5" becomes 15000000.
  if (!ParseFixed(text, 7, INT64_MAX / 10, &units)) return false;
  *time = units;
  return true;
}

bool ParseRegion(const std::wstring& text, RECT* region) {
  LONG values[4];
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    size_t comma = text.find(L',', start);
    bool last = i == 3;
    // The first three fields must end in a comma and the fourth must not. "1,2,3" therefore fails
    // at the third field and "1,2,3,4,5" at the fourth.
    if (last != (comma == std::wstring::npos)) return false;
    std::wstring field = text.substr(start, last ? std::wstring::npos : comma - start);
    if (!ParseInt32(field, &values[i])) return false;
    // After the last field comma is npos and this wraps to 0, but the loop ends there and start is
    // not read again.
    start = comma + 1;
  }
  // Added in 64 bits, since x + w can pass the 32-bit range: 2147483647 + 1 has to be seen as too
  // large, not wrap to a negative edge. A negative x or y is accepted, so "-10,0,30,20" gives left
  // -10 and right 20; w or h may be 0.
  int64_t right = static_cast<int64_t>(values[0]) + values[2];
  int64_t bottom = static_cast<int64_t>(values[1]) + values[3];
  if (values[2] < 0 || values[3] < 0 || right > INT32_MAX || bottom > INT32_MAX) return false;
  region->left = values[0];
  region->top = values[1];
  region->right = static_cast<LONG>(right);
  region->bottom = static_cast<LONG>(bottom);
  return true;
}

// Fills options as it goes, so after a failure they hold whatever was read before the bad
// argument. For most options given twice the last value wins, while regions add up.
bool ParseApplyOptions(const std::vector<std::wstring>& args, ApplyOptions* options,
                       ApplyFailure* failure) {
  std::vector<std::wstring> positional;
  bool endOfOptions = false;  // after "--" every argument is a path, even "-x"
  bool positioned = false, sized = false, fromGiven = false, toGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    // Returns before the checks on paths and times, so help works with no other argument. The
    // caller must look at options->help first, because input, picture and output are still empty
    // then. A bad argument earlier on the line is reported instead of the help.
    if (!endOfOptions && (arg == L"--help" || arg == L"-h" || arg == L"/?")) {
      options->help = true;
      return true;
    }
    // A lone "-" and an empty argument count as paths. A path that begins with a minus needs "--"
    // before it.
    if (endOfOptions || arg.size() < 2 || arg[0] != L'-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == L"--") {
      endOfOptions = true;
      continue;
    }
    if (arg == L"--register") {
      options->registerFilter = true;
      continue;
    }
    if (arg == L"-y" || arg == L"--overwrite") {
      options->overwrite = true;
      continue;
    }
    if (arg == L"--no-audio") {
      options->audio = false;
      continue;
    }
    if (arg == L"--any-extension") {
      options->anyExtension = true;
      continue;
    }
    std::wstring value;
    bool missing = false;
    auto needs = [&](const std::wstring& name, const wchar_t* what) {
      return failure->Set(EXIT_APPLY_USAGE, name + L" needs a value: " + what);
    };
    // Captures value by reference, so the message quotes what OptionValue has stored by the time
    // of the call.
    auto bad = [&](const std::wstring& name, const wchar_t* what) {
      return failure->Set(EXIT_APPLY_USAGE,
                          L"bad " + name + L" \"" + value + L"\": expected " + what);
    };
    if (OptionValue(args, &i, L"--engine", &value, &missing)) {
      const wchar_t* what = L"dshow or mf";
      if (missing) return needs(L"--engine", what);
      if (value == L"dshow")
        options->engine = APPLY_ENGINE_DSHOW;
      else if (value == L"mf")
        options->engine = APPLY_ENGINE_MF;
      else
        return bad(L"--engine", what);
      continue;
    }
    if (OptionValue(args, &i, L"--position", &value, &missing)) {
      const wchar_t* what = L"top-left, top, top-right, left, center, right, bottom-left, "
                            L"bottom or bottom-right";
      if (missing) return needs(L"--position", what);
      if (!ParseAnchor(value, &options->placement.dwAnchor)) return bad(L"--position", what);
      options->placed = true;
      // Kept until the loop is over, as a --size may still follow and decides whether the
      // picture's own size applies.
      positioned = true;
      continue;
    }
    if (OptionValue(args, &i, L"--margin", &value, &missing)) {
      const wchar_t* what = L"X or X,Y, whole frame pixels";
      if (missing) return needs(L"--margin", what);
      const size_t comma = value.find(L',');
      LONG mx = 0, my = 0;
      // Without a comma, substr takes the whole value and X serves for both margins: "16" gives 16
      // and 16, "16,-4" gives 16 and -4.
      if (!ParseInt32(value.substr(0, comma), &mx) ||
          (comma != std::wstring::npos && !ParseInt32(value.substr(comma + 1), &my)))
        return bad(L"--margin", what);
      options->placement.lMarginX = mx;
      options->placement.lMarginY = comma == std::wstring::npos ? mx : my;
      options->placed = true;
      positioned = true;
      continue;
    }
    if (OptionValue(args, &i, L"--size", &value, &missing)) {
      const wchar_t* what = L"stretch, native, fit, fit:PERCENT (above 0, at most 100), WxH, "
                            L"Wx or xH (pixels above 0)";
      if (missing) return needs(L"--size", what);
      if (!ParseSize(value, &options->placement)) return bad(L"--size", what);
      options->placed = true;
      sized = true;
      continue;
    }
    if (OptionValue(args, &i, L"--opacity", &value, &missing)) {
      const wchar_t* what = L"a percentage from 0 to 100";
      if (missing) return needs(L"--opacity", what);
      int64_t hundredths = 0;
      if (!ParseFixed(value, 2, 10000, &hundredths)) return bad(L"--opacity", what);
      // To the nearest of 0..255, halves up: 70 % is 178.5, so 179.
      options->placement.dwOpacity = static_cast<DWORD>((hundredths * 255 + 5000) / 10000);
      // Leaves positioned alone: opacity by itself does not switch the picture to its own size.
      options->placed = true;
      continue;
    }
    struct TimeOption {
      const wchar_t* name;
      REFERENCE_TIME* field;
    };
    const TimeOption times[] = {{L"--from", &options->window.start},
                                {L"--to", &options->window.stop},
                                {L"--fade-in", &options->window.fadeIn},
                                {L"--fade-out", &options->window.fadeOut}};
    bool timeOption = false;
    // The loop runs on after a match without matching twice: args[i] is then either the number
    // just parsed or the same "--name=VALUE", and neither fits another name in the table.
    for (const TimeOption& t : times) {
      if (!OptionValue(args, &i, t.name, &value, &missing)) continue;
      const wchar_t* what = L"seconds, not negative (up to seven decimals)";
      if (missing) return needs(t.name, what);
      if (!ParseSeconds(value, t.field)) return bad(t.name, what);
      // Notes that the option was given, not its value, since "--from 0" cannot be told from a
      // default by the time alone.
      if (t.field == &options->window.start) fromGiven = true;
      if (t.field == &options->window.stop) toGiven = true;
      options->timed = true;
      timeOption = true;
    }
    if (timeOption) continue;
    if (arg == L"--region" || arg.compare(0, 9, L"--region=") == 0) {
      if (arg == L"--region") {
        if (i + 1 == args.size())
          return failure->Set(EXIT_APPLY_USAGE, L"--region needs a value x,y,w,h");
        value = args[++i];
      } else {
        value = arg.substr(9);
      }
      RECT region;
      if (!ParseRegion(value, &region))
        return failure->Set(EXIT_APPLY_USAGE,
                            L"bad region \"" + value +
                                L"\": expected four integers x,y,w,h with w and h not negative");
      options->regions.push_back(region);
      continue;
    }
    return failure->Set(EXIT_APPLY_USAGE, L"unknown option " + arg + L"; " + APPLY_USAGE);
  }
  // A place without a size keeps the picture's own size: stretched, it would have none.
  if (positioned && !sized) options->placement.dwMode = KVSP_NATIVE;
  // Done after the loop, when both ends of the window are known, whichever option came first.
  if (options->timed) {
    // With "--to 5" alone the window runs from 0 to 5 seconds, whatever start DefaultTimeWindow
    // gave.
    if (!fromGiven) options->window.start = 0;
    // "--fade-out 0" asks for no fade and so passes without --to.
    if (options->window.fadeOut > 0 && !toGiven)
      return failure->Set(EXIT_APPLY_USAGE, L"--fade-out needs --to: the time it fades out by");
    // An empty window is refused too: "--from 5 --to 5" fails, and so does "--to 0".
    if (options->window.stop <= options->window.start)
      return failure->Set(EXIT_APPLY_USAGE, L"--to must come after --from");
  }
  if (positional.size() != 3)
    return failure->Set(EXIT_APPLY_USAGE,
                        (positional.size() < 3 ? L"missing arguments; " : L"too many arguments; ") +
                            std::wstring(APPLY_USAGE));
  options->input = positional[0];
  options->picture = positional[1];
  options->output = positional[2];
  // What is written is an AVI whatever the name says; a player that goes by the name
  // would take out.mp4 for an MP4 and fail.
  const std::wstring& out = options->output;
  // The length test comes first because the index out.size() - 4 would wrap on a shorter name.
  // Setting bit 0x20 turns an ASCII capital into its small letter, so "OUT.AVI" passes as well.
  const bool avi = out.size() >= 4 && out[out.size() - 4] == L'.' &&
                   (out[out.size() - 3] | 0x20) == L'a' && (out[out.size() - 2] | 0x20) == L'v' &&
                   (out[out.size() - 1] | 0x20) == L'i';
  if (!avi && !options->anyExtension)
    return failure->Set(EXIT_APPLY_USAGE, L"OUTPUT " + out +
                                              L" does not end in .avi, but an AVI is what is "
                                              L"written; name it .avi, or pass --any-extension");
  return true;
}
