// Host calls while another thread composes large frames back to back, with no pause
// between them: every call returns within a deadline, and every frame shows one picture
// whole. A frame that blended under the picture lock kept that (unfair) mutex from the
// host for seconds, for as long as frames kept coming. A call that misses the deadline
// stops the frames, so a failure ends instead of hanging.
#include "compositor/frame_compositor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const auto kDeadline = std::chrono::seconds(5);

// A 1080p frame: its blend is long beside the moment between two frames.
const LONG kFrameWidth = 1920, kFrameHeight = 1080;
const LONG kPictureWidth = 64, kPictureHeight = 32;

struct Colour {
  BYTE b, g, r;
};
const Colour kFirst = {10, 20, 30};
const Colour kSecond = {200, 150, 100};

// An opaque picture of one colour, handed over as SetSubPicture hands over its copy of the
// host's bitmap.
HRESULT GivePicture(FrameCompositor* compositor, const Colour& c) {
  ImageRecord* picture = compositor->Utility()->CreateImage(kPictureWidth, kPictureHeight, 32);
  if (!picture) return E_OUTOFMEMORY;
  for (LONG y = 0; y < kPictureHeight; ++y) {
    BYTE* row = picture->bits + static_cast<ptrdiff_t>(y) * picture->stride;
    for (LONG x = 0; x < kPictureWidth; ++x) {
      row[4 * x] = c.b;
      row[4 * x + 1] = c.g;
      row[4 * x + 2] = c.r;
      row[4 * x + 3] = 255;
    }
  }
  return compositor->SetPicture(picture, nullptr, true);
}

std::string Show(const BYTE* p) {
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

FrameType Rgb32Type(LONG w, LONG h) {
  FrameType type;
  type.format = FRAME_RGB32;
  type.rcFrame = RECT{0, 0, w, h};
  type.bihFrame.biSize = sizeof(BITMAPINFOHEADER);
  type.bihFrame.biWidth = w;
  type.bihFrame.biHeight = h;
  type.bihFrame.biPlanes = 1;
  type.bihFrame.biBitCount = 32;
  return type;
}

// Frames of w x h composed back to back on a thread of its own until Stop, nothing done
// between two of them but a count, unless checkPixels: then each frame (cleared first) is
// checked to show the first or the second picture over every pixel.
class Streaming {
 public:
  Streaming(FrameCompositor* compositor, LONG w, LONG h, bool checkPixels)
      : m_compositor(compositor), m_frame(4 * size_t(w) * h), m_check(checkPixels),
        m_thread([this] { Run(); }) {}
  ~Streaming() { Stop(); }

  bool WaitForFrames(int count) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (m_frames < count) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  int Frames() const { return m_frames; }
  // The first frame that failed or was not one picture whole; empty when none. Read
  // after Stop.
  const std::string& Fault() const { return m_fault; }

 private:
  void Run() {
    const int64_t bytes = static_cast<int64_t>(m_frame.size());
    while (!m_stop) {
      if (m_check) std::fill(m_frame.begin(), m_frame.end(), BYTE{0});
      const HRESULT hr = m_compositor->ComposeFrame(nullptr, m_frame.data(), bytes);
      if (m_fault.empty() && hr != S_OK) m_fault = "ComposeFrame " + std::to_string(hr);
      if (m_check && m_fault.empty()) Check();
      ++m_frames;
    }
  }
  void Check() {
    const std::string shown = Show(m_frame.data());
    if (shown != Show(&kFirst.b) && shown != Show(&kSecond.b)) {
      m_fault = "frame " + std::to_string(m_frames) + " shows " + shown;
      return;
    }
    for (size_t i = 4; i < m_frame.size(); i += 4) {
      if (Show(&m_frame[i]) != shown) {
        m_fault = "frame " + std::to_string(m_frames) + ": two pictures, from pixel " +
                  std::to_string(i / 4);
        return;
      }
    }
  }

  FrameCompositor* m_compositor;
  std::vector<BYTE> m_frame;
  const bool m_check;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_frames{0};
  std::string m_fault;
  std::thread m_thread;  // last: it starts once everything above is made
};

// fn on a thread of its own; whether it returned within the deadline. If not, the frames
// stop (what it would be waiting for) before the thread is joined.
bool ReturnsInTime(const std::function<void()>& fn, Streaming* streaming) {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::thread call([&] {
    fn();
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    changed.notify_all();
  });
  bool inTime;
  {
    std::unique_lock<std::mutex> lock(mutex);
    inTime = changed.wait_for(lock, kDeadline, [&] { return done; });
  }
  if (!inTime) streaming->Stop();
  call.join();
  return inTime;
}

TEST(HostCallsWhileFramesFlow, ReturnWithinADeadline) {
  FrameCompositor compositor;
  ASSERT_NE(nullptr, compositor.Utility());
  compositor.SetFrameType(Rgb32Type(kFrameWidth, kFrameHeight));
  ASSERT_EQ(S_OK, GivePicture(&compositor, kFirst));

  Streaming streaming(&compositor, kFrameWidth, kFrameHeight, false);
  // Frames are flowing from here to the end.
  ASSERT_TRUE(streaming.WaitForFrames(1)) << "no frames composed";

  const RECT whole = {0, 0, kPictureWidth, kPictureHeight};
  WCHAR name[FrameCompositor::kFileNameCapacity];
  const struct {
    const char* call;
    std::function<HRESULT()> run;
  } kCalls[] = {
      {"SetRegions, the whole picture", [&] { return compositor.SetRegions(nullptr, 0); }},
      {"SetRegions, an array", [&] { return compositor.SetRegions(&whole, 1); }},
      {"a new picture (SetSubPicture's path)", [&] { return GivePicture(&compositor, kSecond); }},
      {"SetPlacement", [&] { return compositor.SetPlacement(nullptr); }},
      {"SetTimeWindow", [&] { return compositor.SetTimeWindow(DefaultTimeWindow()); }},
      {"the first picture again", [&] { return GivePicture(&compositor, kFirst); }},
      {"the getters", [&] {
         KVSUBPIC_PLACEMENT placement = {};
         placement.cbSize = sizeof(placement);
         REFERENCE_TIME start, stop, fadeIn, fadeOut;
         compositor.FileName(name);
         compositor.HasPicture();
         compositor.CurrentFrameType();
         compositor.GetTimeWindow(&start, &stop, &fadeIn, &fadeOut);
         return compositor.GetPlacement(&placement);
       }},
  };
  for (const auto& c : kCalls) {
    HRESULT hr = E_FAIL;
    EXPECT_TRUE(ReturnsInTime([&] { hr = c.run(); }, &streaming))
        << c.call << " waited for the frames";
    EXPECT_EQ(S_OK, hr) << c.call;
  }
  ASSERT_TRUE(streaming.WaitForFrames(streaming.Frames() + 1)) << "frames stopped at the end";
  streaming.Stop();
  EXPECT_EQ("", streaming.Fault());
}

TEST(HostCallsWhileFramesFlow, EveryFrameShowsOnePictureWhole) {
  // Small frames, many of them, each checked whole while the pictures alternate; the
  // blend of one may still be reading an overlay and regions the host has replaced.
  const LONG w = 96, h = 48;
  FrameCompositor compositor;
  ASSERT_NE(nullptr, compositor.Utility());
  compositor.SetFrameType(Rgb32Type(w, h));
  ASSERT_EQ(S_OK, GivePicture(&compositor, kFirst));
  Streaming streaming(&compositor, w, h, true);
  const RECT whole = {0, 0, kPictureWidth, kPictureHeight};
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(S_OK, GivePicture(&compositor, i % 2 ? kFirst : kSecond));
    ASSERT_EQ(S_OK, i % 3 ? compositor.SetRegions(&whole, 1) : compositor.SetRegions(nullptr, 0));
    if (i % 50 == 0) ASSERT_TRUE(streaming.WaitForFrames(streaming.Frames() + 1));
  }
  ASSERT_TRUE(streaming.WaitForFrames(streaming.Frames() + 1));
  streaming.Stop();
  EXPECT_EQ("", streaming.Fault());
}

}  // namespace
