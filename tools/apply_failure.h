// How kvsubpic-apply ends: one exit code per kind of failure, so that scripts can tell a
// bad argument from a bad file from a platform that lacks a filter.
#pragma once

#include <string>

enum ApplyExitCode {
  EXIT_APPLY_OK = 0,
  EXIT_APPLY_INCOMPLETE = 1,  // the graph failed or not every frame was written
  EXIT_APPLY_USAGE = 2,       // bad command line, including a malformed region
  EXIT_APPLY_INPUT = 3,       // the input video is missing or not a readable AVI
  EXIT_APPLY_PICTURE = 4,     // the picture is missing or cannot be decoded
  EXIT_APPLY_FORMAT = 5,      // the video's format is not one the filter takes
  EXIT_APPLY_OUTPUT = 6,      // the output cannot be written
  EXIT_APPLY_PLATFORM = 7,    // a filter the graph needs is missing
  EXIT_APPLY_INTERRUPTED = 130,  // Ctrl-C, Ctrl-Break or the console closed (128 + SIGINT)
};

struct ApplyFailure {
  int exitCode = EXIT_APPLY_OK;
  std::wstring message;  // one line, no trailing newline
  // A step of the graph never came back: its thread still holds the graph, which must then
  // be neither released nor waited for; the process ends without unloading it.
  bool graphStuck = false;

  bool Set(int code, const std::wstring& text) {
    exitCode = code;
    message = text;
    return false;
  }
};

// "0x80004005".
std::wstring HresultCode(long hr);
// For messages: the platform's words for the code, then the code, "Unspecified error,
// 0x80004005"; the code alone where the platform has no words for it.
std::wstring HresultText(long hr);
// The system's own wording for a Win32 error code, without the trailing newline.
std::wstring SystemErrorText(unsigned long error);
