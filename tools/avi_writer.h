// kvsubpic-apply's file writer: a sink filter that writes the streams it receives into an
// AVI file (tools/avi_file_writer.h), in place of the platform's AVI Mux and File Writer.
// Each input pin takes one stream: uncompressed or compressed video described by a
// BITMAPINFOHEADER, or PCM / IEEE float audio. Streams are numbered in the order their
// pins were connected; whenever every pin is connected a new free one appears. Chunks are
// written in the order of their times across streams (interleaved, as players expect),
// each waiting a moment at most for the streams that have sent nothing yet.
//
// Time: the file starts at stream time 0. Video whose frames stand alone is written at a
// constant rate (the type's AvgTimePerFrame, else the first frame's duration) by the
// samples' start times: each frame goes to the frame slot nearest its time, the frame
// before it is repeated over slots nothing fills (an empty sample is such a gap), and a
// frame whose slot is taken is dropped; at the end of the stream the last frame lasts to
// its stop time. Audio that starts after 0 is preceded by silence, audio that starts
// before 0 is cut there, to the nearest block.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <vector>

#include "avi_file_writer.h"

// Opens (or creates) path at once, so that a path that cannot be written is known before
// any graph is built. The file is laid out anew, from its start, each time the graph
// leaves the stopped state, and finished (indexes, headers) when it stops. On failure *filter is
// null and the Win32 error is returned as an HRESULT.
HRESULT CreateAviWriter(const wchar_t* path, IBaseFilter** filter);
// With other RIFF sizes or super index room (tests).
HRESULT CreateAviWriterWithLimits(const wchar_t* path, const AviFileLimits& limits,
                                  IBaseFilter** filter);

struct AviWriterStream {
  bool video = false;
  LONGLONG chunks = 0;  // frames (video), chunks of blocks (audio)
  ULONGLONG bytes = 0;
  LONGLONG duration = 0;  // 100 ns units: frames times the frame time, or bytes over the rate
  LONGLONG received = 0;  // samples that came in, empty ones included
  LONGLONG repeated = 0;  // video frames written again to keep the rate
  LONGLONG dropped = 0;   // video frames left out to keep the rate
  LONGLONG end = -1;      // the latest stop time a sample gave; -1 when none had a time
  DWORD rate = 0, scale = 1;  // video: the frames a second written, as rate / scale
};

struct AviWriterStatus {
  std::vector<AviWriterStream> streams;  // those of the run going on or last finished
  LONGLONG videoFrames = 0;              // of the first video stream
  HRESULT error = S_OK;                  // the first failure to write; the file is then bad
};

// Readable while the graph runs.
HRESULT GetAviWriterStatus(IBaseFilter* filter, AviWriterStatus* status);

// Adds offset (100 ns units) to the times of every sample that reaches input pin `pin`
// (0 for the first, in the order they appear), for a source whose times are off by a
// known amount. Set while the graph is stopped.
HRESULT SetAviWriterTimeOffset(IBaseFilter* filter, int pin, REFERENCE_TIME offset);

// Closes the file; call it after the graph has stopped. Returns the first failure to
// write, if there was one. Later runs fail.
HRESULT CloseAviWriter(IBaseFilter* filter);
