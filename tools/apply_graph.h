// The DirectShow graph of kvsubpic-apply: File Source (Async) -> whatever splitter and
// decoder the graph finds -> the overlay filter -> the tool's AVI writer, with the
// input's audio streams into the writer beside the video, run to the end of the video.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <mfapi.h>
#include <mftransform.h>

#include <string>
#include <vector>

#include "apply_failure.h"
#include "placement.h"

// MFStartup for as long as it lives.
class MediaFoundationStarted {
 public:
  MediaFoundationStarted() : m_hr(MFStartup(MF_VERSION, MFSTARTUP_FULL)) {}
  ~MediaFoundationStarted() {
    if (SUCCEEDED(m_hr)) MFShutdown();
  }
  HRESULT Result() const { return m_hr; }

 private:
  HRESULT m_hr;
};

struct ApplyGraphRequest {
  std::wstring input;
  std::wstring output;             // the file written (the temporary name)
  IBaseFilter* overlay = nullptr;  // picture and regions already given
  IMFTransform* transform = nullptr;  // --engine mf: the same, as the module's transform
  HANDLE progressStream = nullptr;
  bool audio = true;               // the input's audio streams into the output too
  HANDLE interrupt = nullptr;      // an event: once set, the run stops as soon as it can
  // The time window already given, on the output's timeline (null: none given); it is
  // given again on the input's times where the writer moves the video's.
  const TimeWindow* window = nullptr;
};

struct ApplyGraphResult {
  LONGLONG framesTotal = 0;      // frames the output should get; 0 when the source cannot tell
  LONGLONG duration = 0;         // 100 ns units: what the source says the input lasts; 0: unsaid
  bool durationOfVideo = false;  // that is the video's own length (an AVI), not the file's
  bool audioUnwritten = false;   // the source has audio streams that are not written
  // From the writer, after the run: frames the decoder delivered and how many of them the
  // constant rate repeated or left out, that rate, and how far the streams' times reached
  // (100 ns units, -1 for none).
  LONGLONG framesRead = 0, framesRepeated = 0, framesDropped = 0;
  DWORD rate = 0, scale = 1;
  LONGLONG videoEnd = -1, streamsEnd = -1;
  LONG width = 0;
  LONG height = 0;
  std::wstring format;           // the video subtype, "RGB24" ...
  std::vector<std::wstring> audio;  // each audio stream written, as "PCM 44100 Hz, ..."
  double seconds = 0;            // from Run to the end of the stream
};

// Builds the graph, runs it until the stream ends, stops it and releases every filter
// (so the output file is closed when this returns).
bool RunApplyGraph(const ApplyGraphRequest& request, ApplyGraphResult* result,
                   ApplyFailure* failure);

// --engine mf: the Source Reader reads and decodes the input, request.transform draws every
// frame, and the same writer writes them, with the input's audio, in a graph of the two.
// Media Foundation must be started (MediaFoundationStarted) before the transform is made.
bool RunApplyMf(const ApplyGraphRequest& request, ApplyGraphResult* result,
                ApplyFailure* failure);
