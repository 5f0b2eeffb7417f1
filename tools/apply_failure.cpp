/*
 * Turns HRESULTs and Win32 error codes into wording that fits inside a one-line failure message.
 * An HRESULT is tried against a fixed table, then DirectShow's text, then, for codes that wrap a
 * Win32 error, the system's text. An empty string between these steps means no usable wording yet,
 * and if it stays empty the hex code stands alone.
 */
#include "apply_failure.h"

#include <windows.h>
#include <errors.h>
#include <vfwmsgs.h>

#include <cwchar>

namespace {

// Lets a code or bracket follow the text: "Access is denied.\r\n" becomes "Access is denied". Text
// made only of these characters ends up empty.
void TrimSentenceEnd(std::wstring* text) {
  while (!text->empty() && (text->back() == L'\n' || text->back() == L'\r' ||
                            text->back() == L'.' || text->back() == L' '))
    text->pop_back();
}

// DirectShow codes a graph run meets, worded here: Wine's quartz has no text for them.
struct NamedCode {
  long hr;
  const wchar_t* words;
};
const NamedCode NAMED_CODES[] = {
    {VFW_E_CANNOT_CONNECT, L"no combination of filters makes this connection"},
    {VFW_E_TYPE_NOT_ACCEPTED, L"the media type is not accepted"},
    {VFW_E_NO_ACCEPTABLE_TYPES, L"the pins have no media type in common"},
    {VFW_E_INVALIDMEDIATYPE, L"the media type is not valid"},
    {VFW_E_NOT_CONNECTED, L"a pin is not connected"},
    {VFW_E_NOT_FOUND, L"no such pin or filter"},
    {VFW_E_UNSUPPORTED_STREAM, L"the stream's format is not supported"},
    {VFW_E_CANNOT_RENDER, L"no combination of filters renders this stream"},
    {VFW_E_BUFFERS_OUTSTANDING, L"buffers are still in use"},
    {VFW_E_SIZENOTSET, L"the buffer size is not set"},
    {E_OUTOFMEMORY, L"out of memory"},
    {E_FAIL, L"unspecified failure"},
    {E_NOTIMPL, L"not implemented"},
};

}  // namespace

std::wstring HresultCode(long hr) {
  // "0x", eight digits and the terminator take 11 of the 16.
  wchar_t text[16];
  swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

std::wstring HresultText(long hr) {
  // DirectShow's own wording covers its VFW_E_ codes and the system's errors.
  std::wstring words;
  for (const NamedCode& named : NAMED_CODES)
    if (named.hr == hr) return named.words + std::wstring(L", ") + HresultCode(hr);
  wchar_t buffer[MAX_ERROR_TEXT_LEN] = {};
  if (AMGetErrorTextW(hr, buffer, MAX_ERROR_TEXT_LEN) > 0) words = buffer;
  TrimSentenceEnd(&words);
  // Wine's wording for a code it has no text for is the code itself.
  if (words.find(L"0x") != std::wstring::npos) words.clear();
  // 0x80070005 has the Win32 facility, so its low 16 bits, 5, are looked up as a system error.
  if (words.empty() && HRESULT_FACILITY(hr) == FACILITY_WIN32) {
    words = SystemErrorText(HRESULT_CODE(hr));
    // Drops SystemErrorText's numeric fallback, which would only repeat the code; the two must
    // keep the same prefix.
    if (words.compare(0, 6, L"error ") == 0) words.clear();
  }
  return words.empty() ? HresultCode(hr) : words + L", " + HresultCode(hr);
}

std::wstring SystemErrorText(unsigned long error) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer, so its address is passed and LocalFree must release it.
  // Inserts such as %1 stay as text because no arguments are supplied.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (length > 0 && buffer != nullptr) text.assign(buffer, length);
  if (buffer != nullptr) LocalFree(buffer);
  TrimSentenceEnd(&text);
  if (text.empty()) text = L"error " + std::to_wstring(error);
  return text;
}
