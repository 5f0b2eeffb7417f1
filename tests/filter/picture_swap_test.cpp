// A picture replaced while frames flow: the overlay is built by whoever calls, outside the
// picture lock, so frames and host calls go on meanwhile; a build that a newer picture or
// frame type overtook is dropped. Builds are held open on purpose (the compositor's build
// observer), and every wait has a deadline: a deadlock fails, never hangs.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "filter_probe.h"
#include "host_bitmap.h"
#include "video_format.h"

namespace {

const DWORD kDeadlineMs = 5000;

// A gate a build waits at until the test opens it; the wait ends by itself after the
// deadline, so that a test that fails still ends.
class Gate {
 public:
  Gate() : m_reached(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
           m_open(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Gate() {
    Open();
    CloseHandle(m_reached);
    CloseHandle(m_open);
  }
  void Wait() {
    SetEvent(m_reached);
    WaitForSingleObject(m_open, 2 * kDeadlineMs);
  }
  bool Reached() { return WaitForSingleObject(m_reached, kDeadlineMs) == WAIT_OBJECT_0; }
  void Open() { SetEvent(m_open); }

 private:
  HANDLE m_reached, m_open;
};

// fn on a thread of its own; whether it returned within the deadline (the thread is
// joined either way, once `unblock` has let it finish).
bool ReturnsInTime(const std::function<void()>& fn, const std::function<void()>& unblock) {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread t([&] {
    fn();
    SetEvent(done);
  });
  const bool inTime = WaitForSingleObject(done, kDeadlineMs) == WAIT_OBJECT_0;
  if (!inTime) unblock();
  t.join();
  CloseHandle(done);
  return inTime;
}

struct Colour {
  BYTE b, g, r, a;
};
const Colour kOld = {10, 20, 30, 255};
const Colour kNew = {200, 150, 100, 255};

std::string Show(const BYTE* p) {
  return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}
std::string Show(const Colour& c) { return Show(&c.b); }

class PictureSwap : public ::testing::Test {
 protected:
  void SetUp() override {
    filter = FilterProbe::Create();
    old.reset(new HostBitmap(8, 4, &kOld.b));
    fresh.reset(new HostBitmap(8, 4, &kNew.b));
  }
  void TearDown() override {
    filter->Compositor().SetBuildObserverForTests(nullptr);
    filter->Destroy();
  }
  HRESULT SetPicture(const HostBitmap& p) {
    return filter->SetSubPicture(p.handle, p.bits, const_cast<BITMAPINFO*>(&p.info));
  }
  // One opaque-picture frame of w x h RGB32 pixels, all black before: each pixel is then
  // the picture's colour. type: the type the sample carries, if any.
  std::string DrawFrame(LONG w, LONG h, const AM_MEDIA_TYPE* type = nullptr) {
    std::vector<BYTE> frame(4 * static_cast<size_t>(w) * h, 0);
    FakeSample sample(frame.data(), static_cast<long>(frame.size()));
    if (type) sample.SetNextType(*type);
    const HRESULT hr = filter->Transform(&sample);
    if (hr != S_OK) return "Transform " + std::to_string(hr);
    const std::string first = Show(frame.data());
    for (size_t i = 0; i < frame.size(); i += 4)
      if (Show(&frame[i]) != first) return "mixed frame";
    return first;
  }

  FilterProbe* filter = nullptr;
  std::unique_ptr<HostBitmap> old, fresh;
};

TEST_F(PictureSwap, FramesAndHostCallsGoOnWhileTheHostBuildsAndTheNextFrameOnlyBlends) {
  VideoFormat type(Rgb(MEDIASUBTYPE_RGB32, 64, 32, 32));
  filter->ConnectInput(type.type);
  ASSERT_EQ(S_OK, SetPicture(*old));
  ASSERT_EQ(Show(kOld), DrawFrame(64, 32));

  Gate gate;
  std::atomic<int> frameBuilds{0};
  filter->Compositor().SetBuildObserverForTests([&](bool host) {
    if (host) gate.Wait();
    else ++frameBuilds;
  });
  HRESULT swapped = E_FAIL;
  std::thread host([&] { swapped = SetPicture(*fresh); });
  ASSERT_TRUE(gate.Reached()) << "the host's call built nothing";

  // The build is held open: frames still take the old picture, and the host's other
  // calls answer.
  std::string during;
  EXPECT_TRUE(ReturnsInTime([&] { during = DrawFrame(64, 32); }, [&] { gate.Open(); }))
      << "a frame waited for the host's build";
  EXPECT_EQ(Show(kOld), during);
  LPOLESTR name = nullptr;
  EXPECT_TRUE(ReturnsInTime([&] { filter->GetCurFile(&name, nullptr); }, [&] { gate.Open(); }))
      << "GetCurFile waited for the build";
  CoTaskMemFree(name);

  gate.Open();
  host.join();
  ASSERT_EQ(S_OK, swapped);
  EXPECT_EQ(Show(kNew), DrawFrame(64, 32)) << "the first frame after the call";
  EXPECT_EQ(0, frameBuilds.load()) << "the streaming thread built the host's overlay";
}

TEST_F(PictureSwap, PictureArrivingDuringAFramesBuildWins) {
  // No frame type yet: the picture's overlay is the first frame's to build.
  ASSERT_EQ(S_OK, SetPicture(*old));
  VideoFormat type(Rgb(MEDIASUBTYPE_RGB32, 64, 32, 32));
  filter->ConnectInput(type.type);

  Gate gate;
  std::atomic<int> frameBuilds{0};
  filter->Compositor().SetBuildObserverForTests([&](bool host) {
    if (!host && ++frameBuilds == 1) gate.Wait();
  });
  std::string drawn;
  std::thread streaming([&] { drawn = DrawFrame(64, 32); });
  ASSERT_TRUE(gate.Reached()) << "the frame built nothing";

  // The frame's build of the old picture is held open; a new picture comes and is built
  // by its caller meanwhile.
  HRESULT swapped = E_FAIL;
  EXPECT_TRUE(ReturnsInTime([&] { swapped = SetPicture(*fresh); }, [&] { gate.Open(); }))
      << "the host waited for the frame's build";
  EXPECT_EQ(S_OK, swapped);
  gate.Open();
  streaming.join();
  EXPECT_EQ(Show(kNew), drawn) << "the stale build was installed";
  EXPECT_EQ(Show(kNew), DrawFrame(64, 32));
  EXPECT_EQ(1, frameBuilds.load()) << "the host's overlay fitted: nothing to build again";
}

TEST_F(PictureSwap, SizeChangeDuringAHostsBuildTakesTheNewPictureAtTheNewSize) {
  VideoFormat small(Rgb(MEDIASUBTYPE_RGB32, 16, 8, 32));
  VideoFormat large(Rgb(MEDIASUBTYPE_RGB32, 40, 20, 32));
  filter->ConnectInput(small.type);
  ASSERT_EQ(S_OK, SetPicture(*old));
  ASSERT_EQ(Show(kOld), DrawFrame(16, 8));

  Gate gate;
  filter->Compositor().SetBuildObserverForTests([&](bool host) {
    if (host) gate.Wait();
  });
  HRESULT swapped = E_FAIL;
  std::thread host([&] { swapped = SetPicture(*fresh); });
  ASSERT_TRUE(gate.Reached());
  // The frames grow while the host builds for the old size: this frame builds the old
  // picture at the new size itself.
  std::string during;
  EXPECT_TRUE(ReturnsInTime([&] { during = DrawFrame(40, 20, &large.type); },
                            [&] { gate.Open(); }));
  EXPECT_EQ(Show(kOld), during);
  gate.Open();
  host.join();
  ASSERT_EQ(S_OK, swapped);
  // The host's overlay, of the old size, was dropped; the new picture is built at the new
  // size by the next frame.
  EXPECT_EQ(Show(kNew), DrawFrame(40, 20));
  ASSERT_NE(nullptr, filter->Overlay());
  EXPECT_EQ(40, filter->Overlay()->info.bmiHeader.biWidth);
}

TEST_F(PictureSwap, OfTwoHostCallsAtOnceTheLaterOneStays) {
  VideoFormat type(Rgb(MEDIASUBTYPE_RGB32, 16, 8, 32));
  filter->ConnectInput(type.type);
  ASSERT_EQ(S_OK, SetPicture(*old));

  // The first call's build is held open while a second call builds and installs.
  Gate gate;
  std::atomic<int> hostBuilds{0};
  filter->Compositor().SetBuildObserverForTests([&](bool host) {
    if (host && ++hostBuilds == 1) gate.Wait();
  });
  HRESULT first = E_FAIL, second = E_FAIL;
  std::thread earlier([&] { first = SetPicture(*old); });
  ASSERT_TRUE(gate.Reached());
  EXPECT_TRUE(ReturnsInTime([&] { second = SetPicture(*fresh); }, [&] { gate.Open(); }));
  gate.Open();
  earlier.join();
  EXPECT_EQ(S_OK, first);
  EXPECT_EQ(S_OK, second);
  EXPECT_EQ(Show(kNew), DrawFrame(16, 8)) << "the earlier call's build replaced the later one";
}

}  // namespace
