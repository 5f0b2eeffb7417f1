#include "avi_header.h"

#include <vector>

namespace {

// The headers come first in an AVI file; the mux reserves at most a few KiB for them,
// OpenDML super-indexes included.
const DWORD HEADER_BYTES = 1 << 20;

DWORD ReadU32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 |
         static_cast<DWORD>(p[2]) << 16 | static_cast<DWORD>(p[3]) << 24;
}

WORD ReadU16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

bool IsCode(const BYTE* p, const char* code) {
  return p[0] == code[0] && p[1] == code[1] && p[2] == code[2] && p[3] == code[3];
}

struct Found {
  bool haveStream = false;
  DWORD streamLength = 0;  // the first video stream's strh dwLength
  bool haveMain = false;
  DWORD mainTotal = 0;     // avih dwTotalFrames (first RIFF only in OpenDML files)
  bool haveExtended = false;
  DWORD extendedTotal = 0; // dmlh dwTotalFrames
  AviHeaderInfo* info = nullptr;
};

// Calls visit(code, data, size) for each chunk of [begin, end); a chunk that claims more
// bytes than there are ends the walk (the file was cut or the size lies).
template <class Visit>
void ForEachChunk(const BYTE* begin, const BYTE* end, Visit visit) {
  const BYTE* p = begin;
  while (end - p >= 8) {
    DWORD size = ReadU32(p + 4);
    const BYTE* data = p + 8;
    if (size > static_cast<DWORD>(end - data)) return;
    if (!visit(p, data, size)) return;
    size_t step = 8 + static_cast<size_t>(size) + (size & 1);
    if (step > static_cast<size_t>(end - p)) return;
    p += step;
  }
}

// One stream's list: its strh, then its strf. Only the first video stream counts.
void ReadStreamList(const BYTE* begin, const BYTE* end, Found* found) {
  if (found->haveStream) return;
  bool video = false;
  ForEachChunk(begin, end, [&](const BYTE* code, const BYTE* data, DWORD size) {
    if (IsCode(code, "strh") && size >= 36) {
      video = IsCode(data, "vids");
      if (video) {
        found->haveStream = true;
        found->streamLength = ReadU32(data + 32);
      }
    } else if (IsCode(code, "strf") && video && size >= 20) {
      found->info->haveVideoFormat = true;
      found->info->bitCount = ReadU16(data + 14);
      found->info->compression = ReadU32(data + 16);
    }
    return true;
  });
}

void ReadHeaderList(const BYTE* begin, const BYTE* end, Found* found) {
  ForEachChunk(begin, end, [&](const BYTE* code, const BYTE* data, DWORD size) {
    if (IsCode(code, "avih") && size >= 20 && !found->haveMain) {
      found->haveMain = true;
      found->mainTotal = ReadU32(data + 16);
    } else if (IsCode(code, "LIST") && size >= 4 && IsCode(data, "strl")) {
      ReadStreamList(data + 4, data + size, found);
    } else if (IsCode(code, "LIST") && size >= 4 && IsCode(data, "odml")) {
      ForEachChunk(data + 4, data + size, [&](const BYTE* c, const BYTE* d, DWORD s) {
        if (IsCode(c, "dmlh") && s >= 4 && !found->haveExtended) {
          found->haveExtended = true;
          found->extendedTotal = ReadU32(d);
        }
        return true;
      });
    }
    return true;
  });
}

}  // namespace

bool ParseAviHeader(const BYTE* data, size_t size, AviHeaderInfo* info) {
  *info = AviHeaderInfo();
  if (data == nullptr || size < 12 || !IsCode(data, "RIFF") || !IsCode(data + 8, "AVI "))
    return false;
  Found found;
  found.info = info;
  ForEachChunk(data + 12, data + size, [&](const BYTE* code, const BYTE* body, DWORD length) {
    if (IsCode(code, "LIST") && length >= 4 && IsCode(body, "hdrl")) {
      ReadHeaderList(body + 4, body + length, &found);
      return false;  // the frames follow; nothing after them matters here
    }
    return true;
  });
  if (found.haveExtended) {
    info->frames = found.extendedTotal;
  } else if (found.haveStream) {
    info->frames = found.streamLength;
  } else if (found.haveMain) {
    info->frames = found.mainTotal;
  } else {
    return false;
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
  std::wstring code;
  for (int i = 0; i < 4; ++i) {
    wchar_t c = static_cast<wchar_t>((info.compression >> (8 * i)) & 0xff);
    code += (c >= 0x20 && c < 0x7f) ? c : L'?';
  }
  return code;
}
