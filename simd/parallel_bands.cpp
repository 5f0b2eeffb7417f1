#include "parallel_bands.h"

#include <algorithm>
#include <functional>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <thread>
#endif

namespace {

// Overlay pixels a band needs to pay for being handed out. Measured with
// bench/build_bands_compare.cpp (BandThreshold; Zen 3, 15 logical processors, under other
// builds' load, best of three runs): at 320x240 (77 000 pixels) no count beat one band,
// natively or in the win32 build under Wine; at 640x360 (230 000) two to four bands took
// 0.46 to 0.85 of one band's time in both, where eight lost natively (a thread made per
// band per call) and gained little under Wine's pool; at 720x576 and 960x540 four to six
// bands took about half. Frames no larger than a picture's equal-size copy lose a little
// (0.05 ms to 0.15 ms) at every count.
constexpr size_t kMinBandPixels = 100000;

#if defined(_WIN32)
struct BandJobs {
  const std::function<void(int)>* band;
  volatile LONG pending;
  HANDLE done;
};

struct BandJob {
  BandJobs* jobs;
  int index;
};

void CALLBACK RunPooledBand(PTP_CALLBACK_INSTANCE, void* context) {
  BandJob* job = static_cast<BandJob*>(context);
  BandJobs* jobs = job->jobs;
  (*jobs->band)(job->index);
  if (InterlockedDecrement(&jobs->pending) == 0) SetEvent(jobs->done);
}
#endif

}  // namespace

int LogicalProcessorCount() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return std::max<int>(1, static_cast<int>(info.dwNumberOfProcessors));
#else
  return std::max<int>(1, static_cast<int>(std::thread::hardware_concurrency()));
#endif
}

int OverlayBandCount(size_t pixels) {
  static const int processors = LogicalProcessorCount();
  const size_t most = static_cast<size_t>(std::min(processors, kMaxBands));
  return static_cast<int>(std::max<size_t>(1, std::min(most, pixels / kMinBandPixels)));
}

namespace {

// Rows a band takes: the rows shared out evenly, rounded up to the multiple.
long RowsPerBand(long rows, int bands, long multiple) {
  bands = std::max(1, std::min(bands, kMaxBands));
  multiple = std::max(1L, multiple);
  const long even = (rows + bands - 1) / bands;
  return (even + multiple - 1) / multiple * multiple;
}

}  // namespace

int RowBandCount(long rows, int bands, long multiple) {
  if (rows <= 0) return 0;
  const long per = RowsPerBand(rows, bands, multiple);
  return static_cast<int>((rows + per - 1) / per);
}

namespace {

// Runs job(0) ... job(jobs - 1), job 0 on the calling thread; at most kMaxBands + 1.
void RunJobs(int jobs, const std::function<void(int)>& band);

}  // namespace

void RunRowBands(long rows, int bands, long multiple,
                 const std::function<void(int band, long first, long count)>& rowsOfBand) {
  RunRowBandsBeside(rows, bands, multiple, rowsOfBand, nullptr);
}

void RunRowBandsBeside(long rows, int bands, long multiple,
                       const std::function<void(int band, long first, long count)>& rowsOfBand,
                       const std::function<void()>& beside) {
  if (rows <= 0) {
    if (beside) beside();
    return;
  }
  const long per = RowsPerBand(rows, bands, multiple);
  const int count = static_cast<int>((rows + per - 1) / per);
  const auto runBand = [&](int band) {
    const long first = band * per;
    rowsOfBand(band, first, std::min(per, rows - first));
  };
  if (!beside || count <= 1) {
    // One band takes no thread: what goes beside it goes first, as it would start first.
    if (beside) beside();
    RunJobs(count, runBand);
    return;
  }
  // The job beside is handed out first, so that it starts first.
  RunJobs(count + 1, [&](int job) {
    if (job == 1) {
      beside();
    } else {
      runBand(job == 0 ? 0 : job - 1);
    }
  });
}

void RunBands(int bands, const std::function<void(int)>& band) {
  RunJobs(std::min(bands, kMaxBands), band);
}

namespace {

void RunJobs(int bands, const std::function<void(int)>& band) {
  bands = std::min(bands, kMaxBands + 1);
  if (bands <= 1) {
    if (bands == 1) band(0);
    return;
  }
#if defined(_WIN32)
  BandJob jobs[kMaxBands + 1];
  BandJobs shared = {&band, 0, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  if (shared.done) shared.pending = bands - 1;
  for (int i = 1; i < bands; ++i) {
    if (shared.done) {
      jobs[i] = {&shared, i};
      if (TrySubmitThreadpoolCallback(RunPooledBand, &jobs[i], nullptr)) continue;
      band(i);
      if (InterlockedDecrement(&shared.pending) == 0) SetEvent(shared.done);
    } else {
      band(i);
    }
  }
  band(0);
  if (shared.done) {
    WaitForSingleObject(shared.done, INFINITE);
    CloseHandle(shared.done);
  }
#else
  std::vector<std::thread> threads;
  for (int i = 1; i < bands; ++i) {
    try {
      threads.emplace_back(std::cref(band), i);
    } catch (...) {
      band(i);
    }
  }
  band(0);
  for (std::thread& t : threads) t.join();
#endif
}

}  // namespace
