#include "apply_options.h"

#include <climits>
#include <cstdint>

const wchar_t APPLY_USAGE[] =
    L"usage: kvsubpic-apply INPUT PICTURE OUTPUT.avi [--region x,y,w,h ...] [-y] [--no-audio] "
    L"[--register] [--any-extension]";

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
    L"  -y, --overwrite   replace OUTPUT if it exists (otherwise the tool stops)\n"
    L"  --no-audio        leave the input's audio streams out\n"
    L"  --register        register the KVSubPic.ax beside the tool and use it through COM\n"
    L"  --any-extension   write the AVI under an OUTPUT name that does not end in .avi\n"
    L"  -h, --help        this text\n"
    L"\n"
    L"example:\n"
    L"  kvsubpic-apply holiday.mp4 logo.png holiday-logo.avi --region 0,0,200,60\n"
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
  if (i == text.size()) return false;
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < L'0' || text[i] > L'9') return false;
    magnitude = magnitude * 10 + (text[i] - L'0');
    if (magnitude > static_cast<int64_t>(INT32_MAX) + 1) return false;
  }
  int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > INT32_MAX || signedValue < INT32_MIN) return false;
  *value = static_cast<LONG>(signedValue);
  return true;
}

}  // namespace

bool ParseRegion(const std::wstring& text, RECT* region) {
  LONG values[4];
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    size_t comma = text.find(L',', start);
    bool last = i == 3;
    if (last != (comma == std::wstring::npos)) return false;
    std::wstring field = text.substr(start, last ? std::wstring::npos : comma - start);
    if (!ParseInt32(field, &values[i])) return false;
    start = comma + 1;
  }
  int64_t right = static_cast<int64_t>(values[0]) + values[2];
  int64_t bottom = static_cast<int64_t>(values[1]) + values[3];
  if (values[2] < 0 || values[3] < 0 || right > INT32_MAX || bottom > INT32_MAX) return false;
  region->left = values[0];
  region->top = values[1];
  region->right = static_cast<LONG>(right);
  region->bottom = static_cast<LONG>(bottom);
  return true;
}

bool ParseApplyOptions(const std::vector<std::wstring>& args, ApplyOptions* options,
                       ApplyFailure* failure) {
  std::vector<std::wstring> positional;
  bool endOfOptions = false;  // after "--" every argument is a path, even "-x"
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    if (!endOfOptions && (arg == L"--help" || arg == L"-h" || arg == L"/?")) {
      options->help = true;
      return true;
    }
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
    if (arg == L"--region" || arg.compare(0, 9, L"--region=") == 0) {
      std::wstring value;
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
  const bool avi = out.size() >= 4 && out[out.size() - 4] == L'.' &&
                   (out[out.size() - 3] | 0x20) == L'a' && (out[out.size() - 2] | 0x20) == L'v' &&
                   (out[out.size() - 1] | 0x20) == L'i';
  if (!avi && !options->anyExtension)
    return failure->Set(EXIT_APPLY_USAGE, L"OUTPUT " + out +
                                              L" does not end in .avi, but an AVI is what is "
                                              L"written; name it .avi, or pass --any-extension");
  return true;
}
