// What the headers of an AVI file say about its first video stream: how many frames it
// holds (the stream's length, or the OpenDML total where the file has one) and its pixel
// format (the compression code and bit count of the stream format).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct AviHeaderInfo {
  LONGLONG frames = 0;
  bool haveVideoFormat = false;
  DWORD compression = 0;  // biCompression: BI_RGB (0) or a FOURCC
  WORD bitCount = 0;
  std::vector<WORD> audioTags;  // each audio stream's wFormatTag (0 when it has no format)
};

// Over the file's first bytes (the headers sit at the start of an AVI file). False when
// the bytes are no AVI file or hold no frame count.
bool ParseAviHeader(const BYTE* data, size_t size, AviHeaderInfo* info);
bool ReadAviHeader(const std::wstring& path, AviHeaderInfo* info);
// The file's first bytes, as many as hold an AVI file's headers (1 MiB, or the whole of a
// smaller file). False when the file cannot be read.
bool ReadAviHead(const std::wstring& path, std::vector<BYTE>* head);

// "RGB555", "RGB24", "MJPG": the video format as the header gives it, for messages.
std::wstring AviVideoFormatName(const AviHeaderInfo& info);
