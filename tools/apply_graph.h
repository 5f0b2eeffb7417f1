// The DirectShow graph of kvsubpic-apply: File Source (Async) -> AVI Splitter -> the
// overlay filter -> AVI Mux -> a file writer, run to the end of the video.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <string>

#include "apply_failure.h"

struct ApplyGraphRequest {
  std::wstring input;
  std::wstring output;             // the file the mux writes (the temporary name)
  IBaseFilter* overlay = nullptr;  // picture and regions already given
  HANDLE progressStream = nullptr;
};

struct ApplyGraphResult {
  LONGLONG framesTotal = 0;      // 0 when the source cannot tell
  LONG width = 0;
  LONG height = 0;
  std::wstring format;           // the video subtype, "RGB24" ...
  std::wstring writer;           // which filter wrote the file
  double seconds = 0;            // from Run to the end of the stream
};

// Builds the graph, runs it until the stream ends, stops it and releases every filter
// (so the output file is closed when this returns).
bool RunApplyGraph(const ApplyGraphRequest& request, ApplyGraphResult* result,
                   ApplyFailure* failure);
