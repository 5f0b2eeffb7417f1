// kvsubpic-apply: puts a picture on every frame of a video through the KVSubPic filter in
// a DirectShow graph (or, --engine mf, through its Media Foundation transform on what the
// Source Reader decodes), and writes the result, with the video's sound, as a new AVI.
#include <windows.h>
#include <dshow.h>

#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "apply_failure.h"
#include "apply_graph.h"
#include "apply_options.h"
#include "avi_header.h"
#include "platform/com_ptr.h"
#include "console_output.h"
#include "filter_loader.h"
#include "output_file.h"
#include "overlay_setup.h"

namespace {

// Set by Ctrl-C, Ctrl-Break or the console closing; the run then stops and cleans up.
HANDLE g_interrupt = nullptr;
// Set once the cleanup is done, for a closing console's handler to wait for.
HANDLE g_finished = nullptr;
// Windows ends the process once a close, logoff or shutdown handler returns, or about
// 5 s after the event: the cleanup has until just before that.
const DWORD CLOSE_WAIT_MS = 4500;

BOOL WINAPI OnConsoleControl(DWORD event) {
  SetEvent(g_interrupt);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    WaitForSingleObject(g_finished, CLOSE_WAIT_MS);
  return TRUE;
}

// Ties COM's lifetime on this thread to a scope. Whatever holds COM pointers has to be declared
// after it, so that it is destroyed first.
class ComSession {
 public:
  ComSession() : m_hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComSession() {
    // S_FALSE, meaning COM was already initialized, also needs a matching CoUninitialize; a failed
    // start must not have one.
    if (SUCCEEDED(m_hr)) CoUninitialize();
  }
  HRESULT Result() const { return m_hr; }

 private:
  HRESULT m_hr;
};

bool CheckInput(const std::wstring& input, ApplyFailure* failure) {
  DWORD attributes = GetFileAttributesW(input.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return failure->Set(EXIT_APPLY_INPUT, L"input video not found: " + input);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    return failure->Set(EXIT_APPLY_INPUT, L"input video is a folder, not a file: " + input);
  // An AVI that says it holds no frame would give a graph that never ends or fails
  // somewhere deep inside the splitter.
  AviHeaderInfo header;
  // Only a header that was read and says zero frames is refused. A file that ReadAviHeader cannot
  // read, such as another container, passes on to the graph.
  if (ReadAviHeader(input, &header) && header.frames == 0)
    return failure->Set(EXIT_APPLY_INPUT, L"input video " + input + L" holds no frames");
  return true;
}

// Before any work: the output must not overwrite what the run reads, nor, without -y,
// a file that is already there.
bool CheckOutput(const ApplyOptions& options, ApplyFailure* failure) {
  // These two tests come before the overwrite option is looked at, so -y cannot make the run
  // replace its own input or picture.
  if (NamesSameFile(options.output, options.input))
    return failure->Set(EXIT_APPLY_OUTPUT, L"OUTPUT " + options.output +
                                               L" is the input video; write to another file");
  if (NamesSameFile(options.output, options.picture))
    return failure->Set(EXIT_APPLY_OUTPUT, L"OUTPUT " + options.output +
                                               L" is the picture; write to another file");
  DWORD attributes = GetFileAttributesW(options.output.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
      !options.overwrite)
    return failure->Set(EXIT_APPLY_OUTPUT,
                        options.output + L" exists; -y (--overwrite) replaces it");
  return true;
}

// How far the input's times reached: the video's, or (where the source's length may be the
// whole file's, sound included) the furthest stream's.
LONGLONG Reached(const ApplyGraphResult& run) {
  return run.durationOfVideo ? run.videoEnd : run.streamsEnd;
}

// Whether the streams stopped short of the length the source gave: a file cut off, read
// to where it ends. Frames the decoder doubled or a chunk left empty change the count but
// not the time reached. A source that gave no length promised nothing; nor does a file
// length when some of the file's sound is not written, as that may be what lasts longest.
bool EndedEarly(const ApplyGraphResult& run) {
  if (run.duration <= 0 || run.rate == 0 || Reached(run) < 0) return false;
  if (!run.durationOfVideo && run.audioUnwritten) return false;
  // Half a frame for an AVI's own length; a frame for a file length, which the sound's
  // last packet may round up.
  const LONGLONG frame = static_cast<LONGLONG>(run.scale) * 10000000 / run.rate;
  const LONGLONG slack = run.durationOfVideo ? frame / 2 : frame;
  return Reached(run) + slack < run.duration;
}

// What became of the input's audio where its AVI header lists the streams: the system's
// splitter may hand on fewer (Wine's drops IMA ADPCM, for one). Empty when all of them
// were written, or the input is no AVI.
std::wstring AudioLeftBehind(const AviHeaderInfo& input, size_t written) {
  if (input.audioTags.size() <= written) return std::wstring();
  std::wstring tags;
  for (WORD tag : input.audioTags) {
    wchar_t text[16];
    swprintf(text, 16, L"0x%04x", static_cast<unsigned>(tag));
    tags += (tags.empty() ? L"" : L", ") + std::wstring(text);
  }
  const bool one = input.audioTags.size() == 1;
  return L"the input's header lists " + std::to_wstring(input.audioTags.size()) +
         (one ? L" audio stream, format tag " : L" audio streams, format tags ") + tags +
         L"; the system's splitter handed on " +
         (written == 0 ? std::wstring(L"none") : std::to_wstring(written));
}

std::wstring Report(const ApplyGraphResult& run, LONGLONG written, bool audioLeftOut,
                    const AviHeaderInfo& input, bool inputIsAvi, const std::wstring& output,
                    const std::wstring& filterSource, bool mf) {
  wchar_t text[512];
  if (run.framesTotal > 0)
    swprintf(text, 512, L"frames written: %lld of %lld\n", written, run.framesTotal);
  else
    swprintf(text, 512, L"frames written: %lld\n", written);
  std::wstring report(text);
  if (run.rate > 0) {
    swprintf(text, 512, L"frame rate: %lu/%lu\n", static_cast<unsigned long>(run.rate),
             static_cast<unsigned long>(run.scale));
    report += text;
  }
  // What the constant rate made of the frames the decoder delivered, where that differs.
  if (run.framesRead != written) {
    swprintf(text, 512, L"frames read: %lld (%lld repeated, %lld dropped to keep the rate)\n",
             run.framesRead, run.framesRepeated, run.framesDropped);
    report += text;
  }
  swprintf(text, 512,
           L"frame size: %ldx%ld\n"
           L"format: %ls\n"
           L"time taken: %.2f s\n",
           run.width, run.height, run.format.c_str(), run.seconds);
  report += text;
  std::wstring leftBehind = audioLeftOut ? std::wstring() : AudioLeftBehind(input, run.audio.size());
  if (run.audio.empty()) {
    report += audioLeftOut           ? L"audio streams written: none (--no-audio)\n"
              : !leftBehind.empty()  ? L"audio streams written: none (" + leftBehind + L")\n"
              : inputIsAvi           ? L"audio streams written: none (the input has none)\n"
                                     : L"audio streams written: none (the system's splitter "
                                       L"found none)\n";
  } else {
    report += L"audio streams written: " + std::to_wstring(run.audio.size()) + L"\n";
    for (size_t i = 0; i < run.audio.size(); ++i)
      report += L"audio " + std::to_wstring(i + 1) + L": " + run.audio[i] + L"\n";
    if (!leftBehind.empty()) report += L"audio left out: " + leftBehind + L"\n";
  }
  return report + L"output: " + output + L"\n" + (mf ? L"transform: " : L"filter: ") +
         filterSource + L"\n";
}

int Apply(const ApplyOptions& options, HANDLE out, HANDLE err, ApplyFailure* failure) {
  if (!CheckInput(options.input, failure) || !CheckOutput(options, failure))
    return failure->exitCode;

  ComSession com;
  if (FAILED(com.Result())) {
    failure->Set(EXIT_APPLY_PLATFORM, L"COM does not start (" + HresultText(com.Result()) + L")");
    return failure->exitCode;
  }
  OutputFile output;
  if (!output.Reserve(options.output, failure)) return failure->exitCode;

  ApplyGraphResult run;
  std::wstring filterSource;
  {
    const bool mf = options.engine == APPLY_ENGINE_MF;
    // Started before the transform is made, ended after it goes.
    std::optional<MediaFoundationStarted> mfStarted;
    if (mf) {
      mfStarted.emplace();
      if (FAILED(mfStarted->Result())) {
        failure->Set(EXIT_APPLY_PLATFORM, L"Media Foundation does not start (" +
                                              HresultText(mfStarted->Result()) + L")");
        return failure->exitCode;
      }
    }
    ComPtr<IBaseFilter> overlay;
    ComPtr<IMFTransform> transform;
    bool ready = mf ? CreateKVSubPicTransform(options.registerFilter, transform.Out(),
                                              &filterSource, failure)
                    : CreateKVSubPicFilter(options.registerFilter, overlay.Out(), &filterSource,
                                           failure);
    IUnknown* host = mf ? static_cast<IUnknown*>(transform.Get()) : overlay.Get();
    std::vector<std::wstring> warnings;
    ready = ready &&
            GiveOverlayPicture(host, options.picture, options.regions, &warnings, failure) &&
            GiveOverlayPlacement(host, options.placed ? &options.placement : nullptr,
                                 options.timed ? &options.window : nullptr, failure);
    for (const std::wstring& warning : warnings) WriteLine(err, L"kvsubpic-apply: warning: " + warning);
    if (!ready) return failure->exitCode;

    ApplyGraphRequest request;
    request.input = options.input;
    request.output = output.TemporaryPath();
    request.overlay = overlay.Get();
    request.transform = transform.Get();
    request.progressStream = err;
    request.audio = options.audio;
    request.interrupt = g_interrupt;
    request.window = options.timed ? &options.window : nullptr;
    if (!(mf ? RunApplyMf(request, &run, failure) : RunApplyGraph(request, &run, failure))) {
      if (failure->graphStuck) {
        // Ending normally would wait for the graph's thread at unload: end here.
        output.Discard();
        WriteLine(err, L"kvsubpic-apply: " + failure->message);
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(failure->exitCode));
      }
      return failure->exitCode;
    }
  }

  AviHeaderInfo header;
  if (!ReadAviHeader(output.TemporaryPath(), &header)) {
    failure->Set(EXIT_APPLY_INCOMPLETE, L"the output written is not a readable AVI file");
    return failure->exitCode;
  }
  LONGLONG written = header.frames;
  if (written == 0) {
    failure->Set(EXIT_APPLY_INCOMPLETE,
                 L"no video frame came through from " + options.input + L"; no output kept");
    return failure->exitCode;
  }
  if (EndedEarly(run)) {
    wchar_t text[200];
    swprintf(text, 200,
             L"the input ended early: %lld of %lld frames read (%.2f s of %.2f s); "
             L"no output kept",
             run.framesRead, run.framesTotal, Reached(run) / 1e7, run.duration / 1e7);
    failure->Set(EXIT_APPLY_INCOMPLETE, text);
    return failure->exitCode;
  }
  if (!output.Commit(failure)) return failure->exitCode;
  AviHeaderInfo input;
  bool inputIsAvi = ReadAviHeader(options.input, &input);
  WriteText(out, Report(run, written, !options.audio, input, inputIsAvi, options.output,
                        filterSource, options.engine == APPLY_ENGINE_MF));
  return EXIT_APPLY_OK;
}

// A crash anywhere in the process (a decoder's failed allocation included) ends it at
// once with a message: no crash dialog, and no debugger to wait for (Wine starts winedbg
// for an unhandled exception, and the run then sits there). A temporary file the crash
// leaves is removed by the next run that writes the same OUTPUT.
LONG WINAPI OnCrash(EXCEPTION_POINTERS* info) {
  wchar_t text[160];
  swprintf(text, 160, L"kvsubpic-apply: crashed (exception 0x%08lx); no output kept",
           info != nullptr && info->ExceptionRecord != nullptr
               ? static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode)
               : 0ul);
  WriteLine(GetStdHandle(STD_ERROR_HANDLE), text);
  TerminateProcess(GetCurrentProcess(), EXIT_APPLY_INCOMPLETE);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(OnCrash);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  std::vector<std::wstring> args(argv + 1, argv + argc);
  ApplyOptions options;
  ApplyFailure failure;
  int code;
  if (!ParseApplyOptions(args, &options, &failure)) {
    code = failure.exitCode;
  } else if (options.help) {
    WriteLine(out, APPLY_HELP);
    return EXIT_APPLY_OK;
  } else {
    g_interrupt = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    code = Apply(options, out, err, &failure);
  }
  if (code != EXIT_APPLY_OK) WriteLine(err, L"kvsubpic-apply: " + failure.message);
  if (g_finished != nullptr) SetEvent(g_finished);
  return code;
}
