// The streaming thread across a picture change: frames composed back to back on one
// thread while another replaces the picture (a 1920x1080 logo), at 1080p, 4K and 8K in
// RGB32, YUY2 and NV12. Printed: a plain frame (median), the longest frame while the
// pictures change, their ratio (goal: at most 2), the longest frame over as long without
// a change (what the machine's other load alone gives), and the host's calls: the picture
// change (the build it now does, which a frame did before), median and longest, and the
// longest SetRegions between changes (nothing to build: only the wait for the lock).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "compare.h"
#include "compositor/frame_compositor.h"
#include "simd/parallel_bands.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double MedianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

FrameType MakeType(FrameFormat format, LONG w, LONG h, int64_t* bytes) {
  FrameType type;
  type.format = format;
  type.rcFrame = {0, 0, w, h};
  BITMAPINFOHEADER& bih = type.bihFrame;
  bih.biSize = sizeof(bih);
  bih.biWidth = w;
  bih.biPlanes = 1;
  const int64_t pixels = int64_t{w} * h;
  switch (format) {
    case FRAME_RGB32:
      bih.biHeight = h;
      bih.biBitCount = 32;
      *bytes = 4 * pixels;
      break;
    case FRAME_YUY2:
      bih.biHeight = h;
      bih.biBitCount = 16;
      bih.biCompression = MAKEFOURCC('Y', 'U', 'Y', '2');
      *bytes = 2 * pixels;
      break;
    default:
      bih.biHeight = h;
      bih.biBitCount = 12;
      bih.biCompression = MAKEFOURCC('N', 'V', '1', '2');
      *bytes = pixels * 3 / 2;
      break;
  }
  bih.biSizeImage = static_cast<DWORD>(*bytes);
  return type;
}

ImageRecord* Logo(CImageUtility* utility, int variant) {
  ImageRecord* picture = utility->CreateImage(1920, -1080, 32);
  if (picture) {
    FillLogoPixels(picture->bits, 1920, 1080);
    for (size_t i = 0; i < size_t{1920} * 1080; ++i)
      picture->bits[4 * i] = static_cast<BYTE>(picture->bits[4 * i] + 40 * variant);
  }
  return picture;
}

void Measure(FrameFormat format, const char* name, LONG w, LONG h) {
  FrameCompositor compositor;
  CImageUtility* utility = compositor.Utility();
  if (!utility) return;
  int64_t bytes = 0;
  compositor.SetFrameType(MakeType(format, w, h, &bytes));
  std::vector<BYTE> frame(static_cast<size_t>(bytes), 100);
  compositor.SetPicture(Logo(utility, 0), nullptr, true);
  std::vector<double> plain;
  for (int i = 0; i < 15; ++i) {
    const auto start = Clock::now();
    compositor.ComposeFrame(nullptr, frame.data(), bytes);
    plain.push_back(Ms(Clock::now() - start));
  }

  // Frames back to back on one thread while this one changes the picture 5 times (or,
  // for the control, only waits as long): the longest frame of each.
  std::vector<double> calls;
  double longestRegions = 0;
  const auto run = [&](bool change, double waitMs) {
    // The pictures are the host's work, made before: only the calls are timed.
    std::vector<ImageRecord*> pictures;
    for (int i = 1; change && i <= 5; ++i) pictures.push_back(Logo(utility, i % 2));
    std::atomic<bool> stop{false}, timing{false};
    std::atomic<int> frames{0};
    double longest = 0;
    std::thread streaming([&] {
      while (!stop) {
        const auto start = Clock::now();
        compositor.ComposeFrame(nullptr, frame.data(), bytes);
        if (timing) longest = std::max(longest, Ms(Clock::now() - start));
        ++frames;
      }
    });
    // A new thread may share its creator's processor until the scheduler moves it (a
    // scheduler tick): its first frames are not what a picture change costs.
    while (frames < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    timing = true;
    for (int i = 1; i <= 5; ++i) {
      if (change) {
        const auto start = Clock::now();
        compositor.SetPicture(pictures[i - 1], nullptr, true);
        calls.push_back(Ms(Clock::now() - start));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto regionsStart = Clock::now();
        compositor.SetRegions(nullptr, 0);
        longestRegions = std::max(longestRegions, Ms(Clock::now() - regionsStart));
      } else {
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(waitMs));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop = true;
    streaming.join();
    return longest;
  };
  const double longest = run(true, 0);
  const double control = run(false, MedianOf(calls));
  const double median = MedianOf(plain);
  std::printf("  %-6s %-10s %9.3f %9.3f %8.2f %9.3f %10.2f %10.2f %10.2f\n", name,
              (std::to_string(w) + "x" + std::to_string(h)).c_str(), median, longest,
              longest / median, control, MedianOf(calls),
              *std::max_element(calls.begin(), calls.end()), longestRegions);
  std::fflush(stdout);
}

}  // namespace

KV_BENCH_SUITE(PictureChange) {
  std::printf(
      "\nStreaming thread across picture changes (a 1920x1080 logo, 5 changes, frames back to "
      "back; bands here: %d at 4K; control: the longest frame over as long without a "
      "change; host calls in ms)\n  %-6s %-10s %9s %9s %8s %9s %10s %10s %10s\n",
      OverlayBandCount(size_t{3840} * 2160), "format", "frame", "plain ms", "longest",
      "ratio", "control", "picture", "longest", "regions");
  const LONG sizes[][2] = {{1920, 1080}, {3840, 2160}, {7680, 4320}};
  for (const auto& s : sizes) {
    Measure(FRAME_RGB32, "RGB32", s[0], s[1]);
    Measure(FRAME_YUY2, "YUY2", s[0], s[1]);
    Measure(FRAME_NV12, "NV12", s[0], s[1]);
  }
}
