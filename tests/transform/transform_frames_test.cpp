// Frames through the transform: in every format the bytes the DirectShow filter gives for
// the same frame and picture, from memory buffers and from 2D buffers whose pitch is wider
// than the row, bottom-up RGB by a negative stride, and frames that pass untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "filter_probe.h"
#include "new_transform.h"

namespace {

struct Format {
  const char* name;
  const GUID* mf;
  GUID directShow;
  WORD bitCount;
};
const Format kFormats[] = {
    {"NV12", &MFVideoFormat_NV12, MEDIASUBTYPE_NV12, 12},
    {"YV12", &MFVideoFormat_YV12, MEDIASUBTYPE_YV12, 12},
    {"I420", &MFVideoFormat_I420, KV_MEDIASUBTYPE_I420, 12},
    {"IYUV", &MFVideoFormat_IYUV, MEDIASUBTYPE_IYUV, 12},
    {"YUY2", &MFVideoFormat_YUY2, MEDIASUBTYPE_YUY2, 16},
    {"UYVY", &MFVideoFormat_UYVY, MEDIASUBTYPE_UYVY, 16},
    {"RGB32", &MFVideoFormat_RGB32, MEDIASUBTYPE_RGB32, 32},
    {"ARGB32", &MFVideoFormat_ARGB32, MEDIASUBTYPE_ARGB32, 32},
    {"RGB24", &MFVideoFormat_RGB24, MEDIASUBTYPE_RGB24, 24},
};

bool IsRgbFormat(const Format& f) { return f.bitCount >= 24; }

// The planes of a frame: bytes a row holds, rows, and how far apart rows lie in the
// contiguous form and, as a fraction of the pitch, in a 2D buffer.
struct Plane {
  LONG rowBytes, rows, contiguousStride;
  int pitchDivisor;
};
std::vector<Plane> PlanesOf(const Format& f, LONG w, LONG h) {
  if (IsRgbFormat(f)) {
    const LONG row = w * f.bitCount / 8;
    return {{row, h, (row + 3) & ~3, 1}};
  }
  if (f.bitCount == 16) return {{2 * w, h, 2 * w, 1}};
  if (*f.mf == MFVideoFormat_NV12) return {{w, h, w, 1}, {w, h / 2, w, 1}};
  return {{w, h, w, 1}, {w / 2, h / 2, w / 2, 2}, {w / 2, h / 2, w / 2, 2}};
}
size_t ContiguousBytes(const std::vector<Plane>& planes) {
  size_t bytes = 0;
  for (const Plane& p : planes) bytes += static_cast<size_t>(p.contiguousStride) * p.rows;
  return bytes;
}

// Leaning to 0x00 and 0xFF, where blends go wrong.
std::vector<BYTE> RandomBytes(size_t size, uint32_t seed) {
  std::vector<BYTE> bytes(size);
  for (BYTE& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    const BYTE r = static_cast<BYTE>(seed >> 24);
    b = r < 32 ? 0 : r > 224 ? 255 : r;
  }
  return bytes;
}

// A 4x2 picture with every kind of alpha: 0, 1, 128, 254, 255 among them.
class Picture {
 public:
  Picture() : bitmap(4, 2, kWhite) {
    const BYTE pixels[8][4] = {{0, 0, 255, 255},  {0, 255, 0, 128}, {255, 0, 0, 0},
                               {40, 80, 120, 1},  {200, 100, 50, 254}, {7, 7, 7, 64},
                               {255, 255, 0, 200}, {90, 10, 250, 255}};
    for (LONG i = 0; i < 8; ++i) std::memcpy(bitmap.Pixel(i / 4, i % 4), pixels[i], 4);
  }
  HRESULT GiveTo(IKVSubPic* target) {
    return target->SetSubPicture(bitmap.handle, bitmap.bits, &bitmap.info);
  }

 private:
  static constexpr BYTE kWhite[4] = {255, 255, 255, 255};
  HostBitmap bitmap;
};

// The DirectShow filter on one contiguous frame: biHeight negative (top-down) unless
// bottomUp, as MF lays RGB out by default.
std::vector<BYTE> FilterResult(const Format& f, LONG w, LONG h, bool bottomUp,
                               std::vector<BYTE> frame) {
  FilterProbe* filter = FilterProbe::Create();
  Picture picture;
  EXPECT_EQ(S_OK, picture.GiveTo(filter));
  const LONG height = IsRgbFormat(f) && !bottomUp ? -h : h;
  VideoFormat type({f.directShow, false, w, height, f.bitCount, {0, 0, 0, 0}, 0});
  FakeSample sample(frame.data(), static_cast<long>(frame.size()));
  sample.SetNextType(type.type);
  EXPECT_EQ(S_OK, filter->Transform(&sample)) << f.name;
  filter->Destroy();
  return frame;
}

ComPtr<IMFTransform> TransformFor(const TypeFields& fields, bool withPicture = true) {
  ComPtr<IMFTransform> transform = NewTransform();
  if (withPicture) {
    Picture picture;
    EXPECT_EQ(S_OK, picture.GiveTo(transform.As<IKVSubPic>(IID_IKVSubPic).Get()));
  }
  EXPECT_EQ(S_OK, SetBothTypes(transform.Get(), MakeVideoType(fields).Get()));
  return transform;
}

std::vector<BYTE> TransformResult(IMFTransform* transform, const std::vector<BYTE>& frame,
                                  long length = -1) {
  ComPtr<IMFSample> in = MemorySample(frame, 0, length);
  HRESULT hr = S_OK;
  ComPtr<IMFSample> out = PushFrame(transform, in.Get(), &hr);
  EXPECT_EQ(S_OK, hr);
  EXPECT_EQ(in.Get(), out.Get()) << "the output sample is the input sample";
  return out ? SampleBytes(out.Get()) : std::vector<BYTE>();
}

TEST(TransformFrames, MemoryBuffersComeOutAsTheFiltersFrames) {
  const LONG w = 8, h = 4;
  for (const Format& f : kFormats) {
    const std::vector<BYTE> input = RandomBytes(ContiguousBytes(PlanesOf(f, w, h)), 7);
    const std::vector<BYTE> expected = FilterResult(f, w, h, false, input);
    EXPECT_NE(input, expected) << f.name << ": the filter drew nothing";
    ComPtr<IMFTransform> transform = TransformFor({f.mf, w, h});
    EXPECT_EQ(expected, TransformResult(transform.Get(), input)) << f.name;
  }
}

TEST(TransformFrames, NegativeStrideIsTheFiltersBottomUpFrame) {
  const LONG w = 6, h = 4;
  for (const Format& f : kFormats) {
    if (!IsRgbFormat(f)) continue;
    const LONG stride = PlanesOf(f, w, h)[0].contiguousStride;
    const std::vector<BYTE> input = RandomBytes(static_cast<size_t>(stride) * h, 11);
    const std::vector<BYTE> expected = FilterResult(f, w, h, true, input);
    ASSERT_NE(FilterResult(f, w, h, false, input), expected) << f.name;
    ComPtr<IMFTransform> transform = TransformFor({f.mf, w, h, true, -stride});
    EXPECT_EQ(expected, TransformResult(transform.Get(), input)) << f.name;
  }
}

// Copies between a contiguous frame and a locked 2D surface, plane by plane. scan0 is the
// top row; a bottom-up contiguous frame holds it last.
void CopyPlanes(const std::vector<Plane>& planes, BYTE* contiguous, BYTE* scan0, LONG pitch,
                bool bottomUp, bool toSurface) {
  BYTE* surface = scan0;
  for (const Plane& p : planes) {
    const LONG planePitch = pitch / p.pitchDivisor;
    for (LONG r = 0; r < p.rows; ++r) {
      const LONG memoryRow = bottomUp ? p.rows - 1 - r : r;
      BYTE* c = contiguous + static_cast<ptrdiff_t>(memoryRow) * p.contiguousStride;
      BYTE* row = surface + static_cast<ptrdiff_t>(r) * planePitch;
      std::memcpy(toSurface ? row : c, toSurface ? c : row, p.rowBytes);
    }
    contiguous += static_cast<ptrdiff_t>(p.contiguousStride) * p.rows;
    surface += static_cast<ptrdiff_t>(planePitch) * p.rows;
  }
}

// The rows' bytes of a contiguous frame: the RGB24 padding of its rows is not a pixel.
std::vector<BYTE> RowBytes(const std::vector<Plane>& planes, const std::vector<BYTE>& frame) {
  std::vector<BYTE> rows;
  size_t offset = 0;
  for (const Plane& p : planes) {
    for (LONG r = 0; r < p.rows; ++r) {
      const size_t at = offset + static_cast<size_t>(r) * p.contiguousStride;
      rows.insert(rows.end(), frame.begin() + at, frame.begin() + at + p.rowBytes);
    }
    offset += static_cast<size_t>(p.contiguousStride) * p.rows;
  }
  return rows;
}

void CheckTwoDimensional(const Format& f, bool bottomUp) {
  SCOPED_TRACE(std::string(f.name) + (bottomUp ? " bottom-up" : ""));
  const LONG w = 6, h = 4;
  const std::vector<Plane> planes = PlanesOf(f, w, h);
  std::vector<BYTE> input = RandomBytes(ContiguousBytes(planes), 13);
  const std::vector<BYTE> drawn = FilterResult(f, w, h, bottomUp, input);

  ComPtr<IMFMediaBuffer> buffer;
  ASSERT_EQ(S_OK, MFCreate2DMediaBuffer(w, h, f.mf->Data1, bottomUp, buffer.Out()));
  ComPtr<IMF2DBuffer2> surface = buffer.As<IMF2DBuffer2>(IID_IMF2DBuffer2);
  ASSERT_TRUE(surface);
  BYTE *scan0 = nullptr, *start = nullptr;
  LONG pitch = 0;
  DWORD length = 0;
  ASSERT_EQ(S_OK, surface->Lock2DSize(MF2DBuffer_LockFlags_ReadWrite, &scan0, &pitch, &start,
                                      &length));
  EXPECT_EQ(bottomUp, pitch < 0);
  const LONG magnitude = pitch < 0 ? -pitch : pitch;
  // Bytes between the rows that a frame laid out by its width alone would overwrite.
  EXPECT_GT(magnitude, planes[0].contiguousStride);
  // Wine 8 gives I420 and IYUV 2D buffers room for their luma alone (Windows holds every
  // plane): such a buffer cannot take the frame, which must then pass untouched.
  size_t needed = 0;
  for (const Plane& p : planes) needed += static_cast<size_t>(magnitude / p.pitchDivisor) * p.rows;
  const bool fits = needed <= length;
  std::memset(start, 0x5A, length);
  std::vector<Plane> written = planes;
  if (!fits) written.resize(1);
  CopyPlanes(written, input.data(), scan0, pitch, bottomUp, true);
  surface->Unlock2D();

  ComPtr<IMFSample> sample;
  MFCreateSample(sample.Out());
  sample->AddBuffer(buffer.Get());
  ComPtr<IMFTransform> transform =
      TransformFor({f.mf, static_cast<UINT32>(w), static_cast<UINT32>(h)});
  HRESULT hr = S_OK;
  ComPtr<IMFSample> out = PushFrame(transform.Get(), sample.Get(), &hr);
  ASSERT_EQ(S_OK, hr);

  ASSERT_EQ(S_OK, surface->Lock2DSize(MF2DBuffer_LockFlags_Read, &scan0, &pitch, &start,
                                      &length));
  std::vector<BYTE> result(input.size());
  CopyPlanes(written, result.data(), scan0, pitch, bottomUp, false);
  // The padding after each top-plane row is not touched.
  for (LONG r = 0; r < h; ++r) EXPECT_EQ(0x5A, scan0[r * pitch + magnitude - 1]) << "row " << r;
  surface->Unlock2D();
  if (fits) {
    EXPECT_EQ(RowBytes(planes, drawn), RowBytes(planes, result));
  } else {
    EXPECT_EQ(RowBytes(written, input), RowBytes(written, result));
  }
}

TEST(TransformFrames, TwoDimensionalBuffersUseTheirOwnPitch) {
  for (const Format& f : kFormats) {
    CheckTwoDimensional(f, false);
    if (IsRgbFormat(f)) CheckTwoDimensional(f, true);
  }
}

TEST(TransformFrames, OpaquePictureColoursAnRgb32FrameWorkedOut) {
  // Every frame pixel (10, 20, 30, 40) under an opaque red picture: B 0, G 0, R 255, and
  // the fourth byte 255.
  ComPtr<IMFTransform> transform = NewTransform();
  const BYTE red[4] = {0, 0, 255, 255};
  HostBitmap bitmap(2, 2, red);
  ASSERT_EQ(S_OK, transform.As<IKVSubPic>(IID_IKVSubPic)
                      ->SetSubPicture(bitmap.handle, bitmap.bits, &bitmap.info));
  ASSERT_EQ(S_OK, SetBothTypes(transform.Get(), MakeVideoType({&MFVideoFormat_RGB32, 4, 2}).Get()));
  std::vector<BYTE> frame;
  for (int i = 0; i < 8; ++i) frame.insert(frame.end(), {10, 20, 30, 40});
  std::vector<BYTE> expected;
  for (int i = 0; i < 8; ++i) expected.insert(expected.end(), {0, 0, 255, 255});
  EXPECT_EQ(expected, TransformResult(transform.Get(), frame));
}

TEST(TransformFrames, PassUntouched) {
  const std::vector<BYTE> nv12 = RandomBytes(48, 17);
  {
    SCOPED_TRACE("a buffer one byte short of the frame");
    ComPtr<IMFTransform> transform = TransformFor({&MFVideoFormat_NV12, 8, 4});
    std::vector<BYTE> out = TransformResult(transform.Get(), nv12, 47);
    EXPECT_EQ(std::vector<BYTE>(nv12.begin(), nv12.end() - 1), out);
    // The transform goes on: a whole frame after it is drawn.
    EXPECT_NE(nv12, TransformResult(transform.Get(), nv12));
  }
  {
    SCOPED_TRACE("no picture yet");
    ComPtr<IMFTransform> transform = TransformFor({&MFVideoFormat_NV12, 8, 4}, false);
    EXPECT_EQ(nv12, TransformResult(transform.Get(), nv12));
  }
  {
    SCOPED_TRACE("odd 4:2:0 width, as in the filter");
    ComPtr<IMFTransform> transform = TransformFor({&MFVideoFormat_NV12, 7, 4});
    const std::vector<BYTE> odd = RandomBytes(7 * 4 + 8 * 2, 19);
    EXPECT_EQ(odd, TransformResult(transform.Get(), odd));
  }
}

TEST(TransformFrames, HostBufferGetsACopy) {
  // A host that brings its own output sample, though the transform offers its own.
  const Format& f = kFormats[0];
  const std::vector<BYTE> input = RandomBytes(48, 23);
  const std::vector<BYTE> expected = FilterResult(f, 8, 4, false, input);
  ComPtr<IMFTransform> transform = TransformFor({f.mf, 8, 4});
  ComPtr<IMFSample> in = MemorySample(input, 1234);
  ComPtr<IMFSample> host = MemorySample(std::vector<BYTE>(48, 0));
  ASSERT_EQ(S_OK, transform->ProcessInput(0, in.Get(), 0));
  MFT_OUTPUT_DATA_BUFFER output = {};
  output.pSample = host.Get();
  DWORD status = 0;
  ASSERT_EQ(S_OK, transform->ProcessOutput(0, 1, &output, &status));
  EXPECT_EQ(host.Get(), output.pSample);
  EXPECT_EQ(expected, SampleBytes(host.Get()));
  LONGLONG time = 0;
  EXPECT_EQ(S_OK, host->GetSampleTime(&time));
  EXPECT_EQ(1234, time);
}

// A filter sample with a start time, as a source in a segment starting at 0 sends it.
class TimedSample : public FakeSample {
 public:
  TimedSample(BYTE* buffer, long size, REFERENCE_TIME start)
      : FakeSample(buffer, size), m_start(start) {}
  STDMETHODIMP GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override {
    *start = m_start;
    *stop = m_start + 400000;
    return S_OK;
  }

 private:
  REFERENCE_TIME m_start;
};

// A box in the bottom-right corner at half opacity, fading in over 1 s from 1 s and out
// over 1 s before 4 s.
const KVSUBPIC_PLACEMENT kCorner = {sizeof(KVSUBPIC_PLACEMENT), KVSP_BOX, KVSP_BOTTOM_RIGHT,
                                    1, 1, 4, 2, 128};
HRESULT PlaceAndFade(IKVSubPic2* target) {
  HRESULT hr = target->SetPlacement(&kCorner);
  return SUCCEEDED(hr) ? target->SetTimeWindow(10000000, 40000000, 10000000, 10000000) : hr;
}

TEST(TransformFrames, PlacementAndFadeFollowTheSampleTime) {
  const LONG w = 8, h = 4;
  const REFERENCE_TIME times[] = {0, 10000000, 15000000, 25000000, 35000000, 38000000, 40000000};
  for (const Format& f : kFormats) {
    ComPtr<IMFTransform> transform = TransformFor({f.mf, w, h});
    ASSERT_EQ(S_OK, PlaceAndFade(transform.As<IKVSubPic2>(IID_IKVSubPic2).Get()));
    FilterProbe* filter = FilterProbe::Create();
    Picture picture;
    ASSERT_EQ(S_OK, picture.GiveTo(filter));
    ASSERT_EQ(S_OK, PlaceAndFade(filter));
    const LONG height = IsRgbFormat(f) ? -h : h;
    VideoFormat type({f.directShow, false, w, height, f.bitCount, {0, 0, 0, 0}, 0});
    std::vector<BYTE> previous;
    for (REFERENCE_TIME t : times) {
      SCOPED_TRACE(std::string(f.name) + " at " + std::to_string(t));
      const std::vector<BYTE> input = RandomBytes(ContiguousBytes(PlanesOf(f, w, h)), 29);
      std::vector<BYTE> expected = input;
      TimedSample sample(expected.data(), static_cast<long>(expected.size()), t);
      sample.SetNextType(type.type);
      ASSERT_EQ(S_OK, filter->Transform(&sample));
      ComPtr<IMFSample> in = MemorySample(input, t);
      HRESULT hr = S_OK;
      ComPtr<IMFSample> out = PushFrame(transform.Get(), in.Get(), &hr);
      ASSERT_EQ(S_OK, hr);
      EXPECT_EQ(expected, SampleBytes(out.Get()));
      // Outside the window nothing is drawn; after the fade's start each step draws anew.
      if (t < 10000000 || t >= 40000000) EXPECT_EQ(input, expected);
      if (t > 10000000 && t < 40000000) EXPECT_NE(previous, expected);
      previous = expected;
    }
    filter->Destroy();
  }
}

TEST(TransformFrames, SavedStateLoadsIntoAnotherTransform) {
  ComPtr<IMFTransform> saved = TransformFor({&MFVideoFormat_YUY2, 8, 4});
  RECT regions[] = {{0, 0, 2, 1}, {3, 1, 4, 2}};
  ASSERT_EQ(S_OK, saved.As<IKVSubPic>(IID_IKVSubPic)->SetRegions(regions, 2));
  ComPtr<IPersistStream> persist = saved.As<IPersistStream>(IID_IPersistStream);
  ASSERT_TRUE(persist);
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(S_OK, persist->GetClassID(&clsid));
  EXPECT_TRUE(clsid == CLSID_KVSubPicTransform);
  EXPECT_EQ(S_OK, persist->IsDirty());
  ComPtr<IStream> stream;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()));
  ASSERT_EQ(S_OK, persist->Save(stream.Get(), TRUE));
  EXPECT_EQ(S_FALSE, persist->IsDirty());

  // A transform without a picture takes the picture and the regions from the stream.
  ComPtr<IMFTransform> loaded = TransformFor({&MFVideoFormat_YUY2, 8, 4}, false);
  const LARGE_INTEGER zero = {};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(S_OK, loaded.As<IPersistStream>(IID_IPersistStream)->Load(stream.Get()));
  const std::vector<BYTE> input = RandomBytes(64, 31);
  ComPtr<IMFSample> a = MemorySample(input), b = MemorySample(input);
  HRESULT hr = S_OK;
  const std::vector<BYTE> fromSaved = SampleBytes(PushFrame(saved.Get(), a.Get(), &hr).Get());
  const std::vector<BYTE> fromLoaded = SampleBytes(PushFrame(loaded.Get(), b.Get(), &hr).Get());
  EXPECT_NE(input, fromSaved);
  EXPECT_EQ(fromSaved, fromLoaded);
}

}  // namespace
