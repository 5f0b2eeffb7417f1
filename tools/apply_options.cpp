#include "apply_options.h"

#include <climits>
#include <cstdint>

const wchar_t APPLY_USAGE[] =
    L"usage: kvsubpic-apply INPUT.avi PICTURE OUTPUT.avi [--region x,y,w,h ...] [--register]";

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
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    if (arg == L"--help" || arg == L"-h" || arg == L"/?") {
      options->help = true;
      return true;
    }
    if (arg == L"--register") {
      options->registerFilter = true;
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
    if (arg.size() > 1 && arg[0] == L'-' && arg[1] == L'-')
      return failure->Set(EXIT_APPLY_USAGE, L"unknown option " + arg + L"; " + APPLY_USAGE);
    positional.push_back(arg);
  }
  if (positional.size() != 3)
    return failure->Set(EXIT_APPLY_USAGE,
                        (positional.size() < 3 ? L"missing arguments; " : L"too many arguments; ") +
                            std::wstring(APPLY_USAGE));
  options->input = positional[0];
  options->picture = positional[1];
  options->output = positional[2];
  return true;
}
