/*
 * Turns typed text into exact integers and back without floating point. ParseFixed does the
 * numeric work: it gathers the digits as an unsigned magnitude, scales that to the wanted
 * decimals, then applies sign and range; ParseLong, ParseSeconds and ParseShare supply the
 * decimals and limits. ParseRegions cuts rows into fields for ParseLong and turns sizes into
 * edges, which FormatRegions undoes. Results are stored only after the last check, so a failure
 * half-way cannot leave a partial value.
 */
#include "page_fields.h"

#include <climits>
#include <cstdint>

std::wstring TrimSpace(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L" \t\r\n");
  if (first == std::wstring::npos) return L"";
  const size_t last = text.find_last_not_of(L" \t\r\n");
  return text.substr(first, last - first + 1);
}

namespace {

// A decimal number with at most `decimals` digits after the point, scaled by
// 10^decimals, exactly, within [low, high].
bool ParseFixed(const std::wstring& raw, int decimals, int64_t low, int64_t high, int64_t* value,
                std::wstring* error) {
  const std::wstring text = TrimSpace(raw);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
  // Magnitudes up to 2^63 fit; the range check below decides.
  uint64_t magnitude = 0;
  // fraction is -1 until a point is seen, then counts the digits after it. Where decimals are
  // allowed, "5." and ".5" both pass, while a lone "." has no digits and fails.
  int digits = 0, fraction = -1;
  for (; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == L'.' && fraction < 0 && decimals > 0) {
      fraction = 0;
      continue;
    }
    if (c < L'0' || c > L'9') {
      *error = L"not a number";
      return false;
    }
    if (fraction >= 0 && ++fraction > decimals) {
      *error = decimals == 0 ? L"not a whole number" : L"too many decimals";
      return false;
    }
    // At this bound, 922337203685477580, one more digit gives at most 2^63 + 1, which still fits
    // the unsigned magnitude; beyond it the multiplication is not attempted.
    if (magnitude > (UINT64_C(1) << 63) / 10) {
      *error = L"out of range";
      return false;
    }
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - L'0');
    ++digits;
  }
  if (digits == 0) {
    *error = L"not a number";
    return false;
  }
  // Makes up for the decimals not typed: with 7 decimals "1.5" arrives as 15 and six more tens
  // make it 15000000.
  for (int f = fraction < 0 ? 0 : fraction; f < decimals; ++f) {
    if (magnitude > (UINT64_C(1) << 63) / 10) {
      *error = L"out of range";
      return false;
    }
    magnitude *= 10;
  }
  if (magnitude > (UINT64_C(1) << 63) || (!negative && magnitude == (UINT64_C(1) << 63))) {
    *error = L"out of range";
    return false;
  }
  const int64_t v =
      negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  if (v < low || v > high) {
    *error = L"out of range";
    return false;
  }
  *value = v;
  return true;
}

std::wstring FormatFixed(int64_t value, int decimals) {
  const bool negative = value < 0;
  // Negated as unsigned, since INT64_MIN has no positive counterpart in int64_t.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  uint64_t scale = 1;
  for (int d = 0; d < decimals; ++d) scale *= 10;
  std::wstring text = std::to_wstring(magnitude / scale);
  uint64_t rest = magnitude % scale;
  if (rest) {
    std::wstring digits;
    for (int d = 0; d < decimals; ++d) {
      digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + rest % 10));
      rest /= 10;
    }
    // Drops trailing zeros: 15000000 at 7 decimals leaves the digits 5000000 and prints as 1.5.
    // rest was not zero, so at least one digit stays after the point.
    digits.erase(digits.find_last_not_of(L'0') + 1);
    text += L"." + digits;
  }
  return negative ? L"-" + text : text;
}

}  // namespace

bool ParseLong(const std::wstring& text, LONG* value, std::wstring* error) {
  int64_t v = 0;
  if (!ParseFixed(text, 0, LONG_MIN, LONG_MAX, &v, error)) return false;
  *value = static_cast<LONG>(v);
  return true;
}

bool ParseSeconds(const std::wstring& text, REFERENCE_TIME* value, std::wstring* error) {
  int64_t v = 0;
  if (!ParseFixed(text, 7, INT64_MIN, INT64_MAX, &v, error)) return false;
  *value = v;
  return true;
}

std::wstring FormatSeconds(REFERENCE_TIME value) { return FormatFixed(value, 7); }

bool ParseShare(const std::wstring& text, LONG* value, std::wstring* error) {
  int64_t v = 0;
  if (!ParseFixed(text, 2, 0, 10000, &v, error)) return false;
  *value = static_cast<LONG>(v);
  return true;
}

std::wstring FormatShare(LONG value) { return FormatFixed(value, 2); }

bool ParseRegions(const std::wstring& text, std::vector<RECT>* regions, std::wstring* error) {
  std::vector<RECT> parsed;
  size_t start = 0;
  int line = 0;
  while (start <= text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring row = TrimSpace(text.substr(start, end - start));
    start = end + 1;
    ++line;
    if (row.empty()) continue;
    LONG v[4];
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
      size_t comma = row.find(L',', at);
      // The first three fields must end at a comma and the fourth must not, so too few and too
      // many fields both fail here.
      if ((comma == std::wstring::npos) != (i == 3)) {
        *error = L"line " + std::to_wstring(line) + L": not x, y, w, h";
        return false;
      }
      if (comma == std::wstring::npos) comma = row.size();
      std::wstring why;
      if (!ParseLong(row.substr(at, comma - at), &v[i], &why)) {
        *error = L"line " + std::to_wstring(line) + L": " + why;
        return false;
      }
      at = comma + 1;
    }
    if (v[2] < 0 || v[3] < 0) {
      *error = L"line " + std::to_wstring(line) + L": negative size";
      return false;
    }
    // Summed in 64 bits because a LONG sum could overflow; with sizes not negative, only the upper
    // limit can be crossed. The row "10, 20, 30, 40" becomes the edges 10, 20, 40, 60.
    if (static_cast<int64_t>(v[0]) + v[2] > LONG_MAX ||
        static_cast<int64_t>(v[1]) + v[3] > LONG_MAX) {
      *error = L"line " + std::to_wstring(line) + L": out of range";
      return false;
    }
    parsed.push_back({v[0], v[1], v[0] + v[2], v[1] + v[3]});
  }
  regions->swap(parsed);
  return true;
}

std::wstring FormatRegions(const std::vector<RECT>& regions) {
  std::wstring text;
  for (const RECT& r : regions) {
    if (!text.empty()) text += L"\r\n";
    // The distance between two LONG edges can exceed the LONG range, so it is taken in 64 bits.
    text += std::to_wstring(r.left) + L", " + std::to_wstring(r.top) + L", " +
            std::to_wstring(static_cast<int64_t>(r.right) - r.left) + L", " +
            std::to_wstring(static_cast<int64_t>(r.bottom) - r.top);
  }
  return text;
}
