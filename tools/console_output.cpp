/*
 * IsConsole picks between the two paths of WriteText: a console takes the UTF-16 text as it is,
 * any other usable handle gets it as converted bytes.
 */
#include "console_output.h"

bool IsConsole(HANDLE stream) {
  DWORD mode = 0;
  return stream != nullptr && stream != INVALID_HANDLE_VALUE && GetConsoleMode(stream, &mode);
}

void WriteText(HANDLE stream, const std::wstring& text) {
  if (stream == nullptr || stream == INVALID_HANDLE_VALUE || text.empty()) return;
  DWORD written = 0;
  if (IsConsole(stream)) {
    WriteConsoleW(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  // Asks for the size first. The length is passed explicitly, so no terminator is counted or
  // written; a lone "é" needs 2 bytes.
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                  nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return;
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], bytes,
                      nullptr, nullptr);
  WriteFile(stream, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}
