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
  BYTE y, u, v;  // as the picture converts, opaque: what it leaves in a YUV frame
};
// The conversions worked in frame_compositor_test.cpp.
const Colour kWhite = {255, 255, 255, 234, 128, 128};
const Colour kRed = {0, 0, 255, 81, 90, 239};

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

struct Format {
  const char* name;
  FrameFormat format;
  WORD bits;
  DWORD fourcc;
};
const Format kRgb32 = {"RGB32", FRAME_RGB32, 32, BI_RGB};
const Format kYuy2 = {"YUY2", FRAME_YUY2, 16, MAKEFOURCC('Y', 'U', 'Y', '2')};
const Format kNv12 = {"NV12", FRAME_NV12, 12, MAKEFOURCC('N', 'V', '1', '2')};

size_t FrameBytes(const Format& f, LONG w, LONG h) { return size_t(w) * h * f.bits / 8; }

FrameType TypeOf(const Format& f, LONG w, LONG h) {
  FrameType type;
  type.format = f.format;
  type.rcFrame = RECT{0, 0, w, h};
  type.bihFrame.biSize = sizeof(BITMAPINFOHEADER);
  type.bihFrame.biWidth = w;
  type.bihFrame.biHeight = h;
  type.bihFrame.biPlanes = 1;
  type.bihFrame.biBitCount = f.bits;
  type.bihFrame.biCompression = f.fourcc;
  type.bihFrame.biSizeImage = static_cast<DWORD>(FrameBytes(f, w, h));
  return type;
}

// A frame wholly covered by an opaque picture of colour c: RGB32 B, G, R and 255; YUY2
// pairs Y U Y V; NV12 the luma plane, then U V pairs.
std::vector<BYTE> CoveredFrame(const Format& f, LONG w, LONG h, const Colour& c) {
  std::vector<BYTE> frame(FrameBytes(f, w, h));
  const size_t pixels = size_t(w) * h;
  for (size_t i = 0; i < frame.size(); ++i) {
    if (f.format == FRAME_RGB32) {
      const BYTE bgrx[4] = {c.b, c.g, c.r, 255};
      frame[i] = bgrx[i % 4];
    } else if (f.format == FRAME_YUY2) {
      const BYTE yuyv[4] = {c.y, c.u, c.y, c.v};
      frame[i] = yuyv[i % 4];
    } else {
      frame[i] = i < pixels ? c.y : (i - pixels) % 2 ? c.v : c.u;
    }
  }
  return frame;
}

// Frames of `bytes` bytes composed back to back on a thread of its own until Stop,
// nothing done between two of them but a count; unless `either` is given: then each
// frame (cleared first) must come out as one of its two frames, byte for byte.
class Streaming {
 public:
  Streaming(FrameCompositor* compositor, size_t bytes,
            const std::vector<BYTE> (*either)[2] = nullptr)
      : m_compositor(compositor), m_frame(bytes), m_either(either), m_thread([this] { Run(); }) {}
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
      if (m_either) std::fill(m_frame.begin(), m_frame.end(), BYTE{0});
      const HRESULT hr = m_compositor->ComposeFrame(nullptr, m_frame.data(), bytes);
      if (m_fault.empty() && hr != S_OK) m_fault = "ComposeFrame " + std::to_string(hr);
      if (m_either && m_fault.empty() && m_frame != (*m_either)[0] && m_frame != (*m_either)[1])
        m_fault = "frame " + std::to_string(m_frames) + " is neither picture whole";
      ++m_frames;
    }
  }

  FrameCompositor* m_compositor;
  std::vector<BYTE> m_frame;
  const std::vector<BYTE> (*m_either)[2];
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
  compositor.SetFrameType(TypeOf(kRgb32, kFrameWidth, kFrameHeight));
  ASSERT_EQ(S_OK, GivePicture(&compositor, kWhite));

  Streaming streaming(&compositor, FrameBytes(kRgb32, kFrameWidth, kFrameHeight));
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
      {"a new picture (SetSubPicture's path)", [&] { return GivePicture(&compositor, kRed); }},
      {"SetPlacement", [&] { return compositor.SetPlacement(nullptr); }},
      {"SetTimeWindow", [&] { return compositor.SetTimeWindow(DefaultTimeWindow()); }},
      {"the first picture again", [&] { return GivePicture(&compositor, kWhite); }},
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
  // blend of one may still be reading an overlay and regions the host has replaced, and
  // planes a frame hands back are written over by a later picture's build.
  const LONG w = 96, h = 48;
  const RECT whole = {0, 0, kPictureWidth, kPictureHeight};
  for (const Format& f : {kRgb32, kYuy2, kNv12}) {
    SCOPED_TRACE(f.name);
    FrameCompositor compositor;
    ASSERT_NE(nullptr, compositor.Utility());
    compositor.SetFrameType(TypeOf(f, w, h));
    ASSERT_EQ(S_OK, GivePicture(&compositor, kWhite));
    const std::vector<BYTE> either[2] = {CoveredFrame(f, w, h, kWhite),
                                         CoveredFrame(f, w, h, kRed)};
    Streaming streaming(&compositor, FrameBytes(f, w, h), &either);
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(S_OK, GivePicture(&compositor, i % 2 ? kWhite : kRed));
      ASSERT_EQ(S_OK, i % 3 ? compositor.SetRegions(&whole, 1) : compositor.SetRegions(nullptr, 0));
      if (i % 50 == 0) ASSERT_TRUE(streaming.WaitForFrames(streaming.Frames() + 1));
    }
    ASSERT_TRUE(streaming.WaitForFrames(streaming.Frames() + 1));
    streaming.Stop();
    EXPECT_EQ("", streaming.Fault());
  }
}

}  // namespace
