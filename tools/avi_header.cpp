/*
 * Summarizes an AVI file's headers for display: ReadAviHead loads the start of the file,
 * ParseAviHeader has ParseAviLayout take it apart and copies out the few facts wanted, and
 * AviVideoFormatName turns the pixel format into text.
 */
#include "avi_header.h"

#include <vector>

#include "avi_parse.h"

namespace {

// The headers come first in an AVI file; the mux reserves at most a few KiB for them,
// OpenDML super-indexes included.
const DWORD HEADER_BYTES = 1 << 20;

}  // namespace

bool ParseAviHeader(const BYTE* data, size_t size, AviHeaderInfo* info) {
  *info = AviHeaderInfo();
  AviLayout layout;
  // Frames is negative when no header gives a count, which is treated like a file that cannot be
  // parsed.
  if (ParseAviLayout(data, size, &layout, nullptr) != AviParse::OK || layout.Frames() < 0)
    return false;
  info->frames = layout.Frames();
  for (const AviStream& stream : layout.streams)
    if (stream.type == FourCC("auds"))
      info->audioTags.push_back(stream.format.size() >= 2 ? ReadLe16(stream.format.data()) : 0);
  int video = layout.FirstVideo();
  // 20 bytes reach just past the compression code at offset 16. A shorter format leaves
  // haveVideoFormat false but does not fail the call.
  if (video >= 0 && layout.streams[video].format.size() >= 20) {
    const std::vector<uint8_t>& format = layout.streams[video].format;
    info->haveVideoFormat = true;
    info->bitCount = ReadLe16(&format[14]);
    info->compression = ReadLe32(&format[16]);
  }
  return true;
}

bool ReadAviHead(const std::wstring& path, std::vector<BYTE>* head) {
  head->clear();
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  head->resize(HEADER_BYTES);
  DWORD got = 0;
  BOOL read = ReadFile(file, head->data(), HEADER_BYTES, &got, nullptr);
  CloseHandle(file);
  // Cut down to what was read, so a file under 1 MiB leaves no zero bytes behind its end and a
  // failed read leaves nothing.
  head->resize(read ? got : 0);
  return read != FALSE;
}

bool ReadAviHeader(const std::wstring& path, AviHeaderInfo* info) {
  *info = AviHeaderInfo();
  std::vector<BYTE> head;
  return ReadAviHead(path, &head) && ParseAviHeader(head.data(), head.size(), info);
}

std::wstring AviVideoFormatName(const AviHeaderInfo& info) {
  if (!info.haveVideoFormat) return L"(unknown)";
  // A 16-bit BI_RGB DIB is 5-5-5, the type DirectShow calls RGB555.
  if (info.compression == BI_RGB)
    return info.bitCount == 16 ? L"RGB555" : L"RGB" + std::to_wstring(info.bitCount);
  return FourCCText(info.compression);
}
