// IKVSubPic2 on the filter object: both interfaces from QueryInterface, the calls through
// to the compositor, and the frame's time from the sample and the segment.
#include <gtest/gtest.h>

#include <cstring>

#include "filter_probe.h"

namespace {

// A sample with a start time, or none.
class TimedSample : public FakeSample {
 public:
  TimedSample(BYTE* buffer, long size, HRESULT timed, REFERENCE_TIME start)
      : FakeSample(buffer, size), m_timed(timed), m_start(start) {}
  STDMETHODIMP GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override {
    *start = m_start;
    *stop = m_start + 1;
    return m_timed;
  }

 private:
  HRESULT m_timed;
  REFERENCE_TIME m_start;
};

class FilterPlacement : public ::testing::Test {
 protected:
  void SetUp() override {
    filter = FilterProbe::Create();
    const BYTE opaque[4] = {200, 100, 50, 255};
    HostBitmap picture(1, 1, opaque);
    ASSERT_EQ(S_OK, filter->SetSubPicture(picture.handle, picture.bits, &picture.info));
    VideoFormat type({MEDIASUBTYPE_RGB32, false, 1, 1, 32, {0, 0, 0, 0}, 0});
    filter->ConnectInput(type.type);
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_IKVSubPic2, reinterpret_cast<void**>(&subpic)));
  }
  void TearDown() override {
    subpic->Release();
    filter->Destroy();
  }
  // The blue byte of a 1 x 1 RGB32 frame of (10, 20, 30) after one sample.
  int Blue(HRESULT timed, REFERENCE_TIME start) {
    BYTE frame[4] = {10, 20, 30, 0};
    TimedSample sample(frame, 4, timed, start);
    EXPECT_EQ(S_OK, filter->Transform(&sample));
    return frame[0];
  }
  FilterProbe* filter = nullptr;
  IKVSubPic2* subpic = nullptr;
};

TEST_F(FilterPlacement, BothInterfacesAreOneObject) {
  IKVSubPic* first = nullptr;
  ASSERT_EQ(S_OK, filter->QueryInterface(IID_IKVSubPic, reinterpret_cast<void**>(&first)));
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  ASSERT_EQ(S_OK, first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a)));
  ASSERT_EQ(S_OK, subpic->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b)));
  EXPECT_EQ(a, b);
  IKVSubPic2* again = nullptr;
  ASSERT_EQ(S_OK, first->QueryInterface(IID_IKVSubPic2, reinterpret_cast<void**>(&again)));
  EXPECT_EQ(subpic, again);
  again->Release();
  a->Release();
  b->Release();
  first->Release();
}

TEST_F(FilterPlacement, SetAndGetThroughTheInterface) {
  KVSUBPIC_PLACEMENT p = {};
  p.cbSize = sizeof(p);
  ASSERT_EQ(S_OK, subpic->GetPlacement(&p));
  EXPECT_EQ(static_cast<DWORD>(KVSP_STRETCH), p.dwMode);
  EXPECT_EQ(255u, p.dwOpacity);
  p.dwMode = KVSP_FIT;
  p.dwAnchor = KVSP_BOTTOM_RIGHT;
  p.lMarginX = 16;
  p.lWidth = 1000;
  p.dwOpacity = 179;
  ASSERT_EQ(S_OK, subpic->SetPlacement(&p));
  KVSUBPIC_PLACEMENT q = {};
  q.cbSize = sizeof(q);
  ASSERT_EQ(S_OK, subpic->GetPlacement(&q));
  EXPECT_EQ(0, std::memcmp(&p, &q, sizeof(p)));
  q.cbSize = 8;
  EXPECT_EQ(E_INVALIDARG, subpic->GetPlacement(&q));
  EXPECT_EQ(E_POINTER, subpic->GetPlacement(nullptr));
  p.dwOpacity = 256;
  EXPECT_EQ(E_INVALIDARG, subpic->SetPlacement(&p));

  REFERENCE_TIME start, stop, in, out;
  ASSERT_EQ(S_OK, subpic->GetTimeWindow(&start, &stop, &in, &out));
  EXPECT_EQ(INT64_MIN, start);
  EXPECT_EQ(INT64_MAX, stop);
  EXPECT_EQ(0, in);
  EXPECT_EQ(0, out);
  ASSERT_EQ(S_OK, subpic->SetTimeWindow(10, 20, 3, 4));
  EXPECT_EQ(E_INVALIDARG, subpic->SetTimeWindow(20, 10, 0, 0));
  ASSERT_EQ(S_OK, subpic->GetTimeWindow(&start, &stop, &in, &out));
  EXPECT_EQ(10, start);
  EXPECT_EQ(20, stop);
  EXPECT_EQ(3, in);
  EXPECT_EQ(4, out);
  EXPECT_EQ(E_POINTER, subpic->GetTimeWindow(&start, nullptr, &in, &out));
}

TEST_F(FilterPlacement, TheFramesTimeIsTheSegmentsStartPlusTheSampleTime) {
  // Shown from 10,000 on, fading in over 2,000: weight 2 x ((255 x f + 127) / 255 + 1) / 2.
  ASSERT_EQ(S_OK, subpic->SetTimeWindow(10000, 100000, 2000, 0));
  EXPECT_EQ(10, Blue(S_OK, 9999));    // before the window
  EXPECT_EQ(200, Blue(S_OK, 12000));  // after the fade
  // f = floor(255 x 1000 / 2000) = 127: weight 128, 10 + 190 / 2.
  EXPECT_EQ(105, Blue(S_OK, 11000));
  EXPECT_EQ(105, Blue(VFW_S_NO_STOP_TIME, 11000));
  EXPECT_EQ(200, Blue(VFW_E_SAMPLE_TIME_NOT_SET, 0));  // no time: full level
  // A segment from 10,000: sample time 1,000 is 11,000.
  filter->NewSegment(10000, 200000, 1.0);
  EXPECT_EQ(105, Blue(S_OK, 1000));
  EXPECT_EQ(10, Blue(S_OK, -1));
  // At rate 2 the sample time counts double: 10,000 + 500 x 2.
  filter->NewSegment(10000, 200000, 2.0);
  EXPECT_EQ(105, Blue(S_OK, 500));
}

}  // namespace
