// A file-writing sink for the AVI Mux. The mux writes its file through IStream on the
// input pin of the filter downstream of it; Wine's File Writer offers no IStream there,
// so the tool brings this one. It writes samples by byte offset too (their start time),
// as the platform's File Writer does, for a peer that delivers samples instead.
#pragma once

#include <windows.h>
#include <strmif.h>

// Opens (creates or truncates) path at once, so that a path that cannot be written is
// known before any graph is built. The file stays open until CloseStreamSinkFile or the
// filter's last Release. On failure *filter is null and the Win32 error is returned as an
// HRESULT.
HRESULT CreateStreamSink(const wchar_t* path, IBaseFilter** filter);

// Closes the file. The mux writes its headers when it stops, so call this after the graph
// has stopped. Later writes fail.
HRESULT CloseStreamSinkFile(IBaseFilter* filter);

// Bytes written into the file so far; readable while the graph runs.
LONGLONG StreamSinkBytesWritten(IBaseFilter* filter);

// How many writes into the file failed; a run with any is not a complete output.
LONG StreamSinkWriteFailures(IBaseFilter* filter);
