#include "avi_frame_count.h"

#include <vector>

namespace {

// The headers come first in an AVI file; the mux reserves at most a few KiB for them,
// OpenDML super-indexes included.
const DWORD HEADER_BYTES = 1 << 20;

DWORD ReadU32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 |
         static_cast<DWORD>(p[2]) << 16 | static_cast<DWORD>(p[3]) << 24;
}

bool IsCode(const BYTE* p, const char* code) {
  return p[0] == code[0] && p[1] == code[1] && p[2] == code[2] && p[3] == code[3];
}

struct Counts {
  bool haveStream = false;
  DWORD streamLength = 0;  // the first video stream's strh dwLength
  bool haveMain = false;
  DWORD mainTotal = 0;     // avih dwTotalFrames (first RIFF only in OpenDML files)
  bool haveExtended = false;
  DWORD extendedTotal = 0; // dmlh dwTotalFrames
};

// Walks the chunks of [begin, end) and descends into the header lists only; a chunk that
// claims more bytes than there are ends the walk (the file was cut or the size lies).
void WalkChunks(const BYTE* begin, const BYTE* end, int depth, Counts* counts) {
  const BYTE* p = begin;
  while (end - p >= 8) {
    DWORD size = ReadU32(p + 4);
    const BYTE* data = p + 8;
    if (size > static_cast<DWORD>(end - data)) return;
    if (IsCode(p, "LIST") && size >= 4 && depth < 3 &&
        (IsCode(data, "hdrl") || IsCode(data, "strl") || IsCode(data, "odml"))) {
      WalkChunks(data + 4, data + size, depth + 1, counts);
    } else if (IsCode(p, "avih") && size >= 20 && !counts->haveMain) {
      counts->haveMain = true;
      counts->mainTotal = ReadU32(data + 16);
    } else if (IsCode(p, "strh") && size >= 36 && IsCode(data, "vids") && !counts->haveStream) {
      counts->haveStream = true;
      counts->streamLength = ReadU32(data + 32);
    } else if (IsCode(p, "dmlh") && size >= 4 && !counts->haveExtended) {
      counts->haveExtended = true;
      counts->extendedTotal = ReadU32(data);
    } else if (IsCode(p, "LIST") && size >= 4 && IsCode(data, "movi")) {
      return;  // the frames themselves: no header follows that matters here
    }
    size_t step = 8 + static_cast<size_t>(size) + (size & 1);
    if (step > static_cast<size_t>(end - p)) return;
    p += step;
  }
}

}  // namespace

bool ParseAviFrameCount(const BYTE* data, size_t size, LONGLONG* frames) {
  *frames = 0;
  if (data == nullptr || size < 12 || !IsCode(data, "RIFF") || !IsCode(data + 8, "AVI "))
    return false;
  Counts counts;
  WalkChunks(data + 12, data + size, 0, &counts);
  if (counts.haveExtended) {
    *frames = counts.extendedTotal;
  } else if (counts.haveStream) {
    *frames = counts.streamLength;
  } else if (counts.haveMain) {
    *frames = counts.mainTotal;
  } else {
    return false;
  }
  return true;
}

bool ReadAviFrameCount(const std::wstring& path, LONGLONG* frames) {
  *frames = 0;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::vector<BYTE> head(HEADER_BYTES);
  DWORD got = 0;
  BOOL read = ReadFile(file, head.data(), HEADER_BYTES, &got, nullptr);
  CloseHandle(file);
  return read && ParseAviFrameCount(head.data(), got, frames);
}
