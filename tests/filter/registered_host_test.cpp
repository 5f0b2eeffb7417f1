// A host of this build's width meets KVSubPic.ax as it does on Windows: regsvr32 of the
// module, the filter created by its class identifier alone, connected in a graph, frames
// blended. Expected bytes by hand: RGB d + ((s - d) * e) >> 8 with e = (A + 1) & ~1, the
// fourth byte of 32-bit frames 255; YUY2 by the same rule (e from the pixel's alpha for
// luma, from the pair weight for chroma), white at Y 234, U and V 128.
#include "overlay_graph.h"

namespace {

std::wstring Module() { return WindowsPath(KVSUBPIC_AX); }

// Registered for the test's duration, unregistered however it ends.
struct Registered {
  Registered() : exitCode(RunRegsvr32(L"regsvr32.exe", L"/s", Module())) {}
  ~Registered() { RunRegsvr32(L"regsvr32.exe", L"/s /u", Module()); }
  const long exitCode;
};

TEST(RegisteredHost, CreatesTheFilterByClassAndGetsFramesBlended) {
  ComScope com;
  const Registered registered;
  ASSERT_EQ(0, registered.exitCode) << "regsvr32 /s";

  const BYTE halfOrange[4] = {200, 100, 50, 128};  // B, G, R, A
  const BYTE halfWhite[4] = {255, 255, 255, 128};
  // Orange at alpha 128 (e = 128) over 96, 64, 32: 96 + (104 * 128 >> 8) = 148,
  // 64 + (36 * 128 >> 8) = 82, 32 + (18 * 128 >> 8) = 41.
  // Half white over YUY2 black (e = 128): 16 + ((218 * 128) >> 8) = 125, 128 + 0 = 128.
  const struct {
    const char* name;
    VideoLayout layout;
    int bytes;  // per pixel, or per pixel pair for YUY2
    std::vector<BYTE> before, after;
    const BYTE* picture;
  } cases[] = {
      {"RGB24 bottom-up", {&MEDIASUBTYPE_RGB24, 6, 3, false, false}, 3, {96, 64, 32}, {148, 82, 41}, halfOrange},
      {"RGB32 top-down", {&MEDIASUBTYPE_RGB32, 8, 4, true, false}, 4, {96, 64, 32, 7}, {148, 82, 41, 255}, halfOrange},
      {"YUY2", {&MEDIASUBTYPE_YUY2, 8, 2, false, false}, 4, {16, 128, 16, 128}, {125, 128, 125, 128}, halfWhite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_KVSubPic, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IBaseFilter, filter.OutVoid()));
    EXPECT_EQ(0, _wcsicmp(Module().c_str(), ModuleOfObject(filter.Get()).c_str()))
        << "the registered module of this width";

    PushGraph graph(MakeVideoType(c.layout), filter);
    ASSERT_EQ(S_OK, SetUniformPicture(graph.filter.Get(), 3, 5, c.picture)) << "scaled picture";
    ASSERT_TRUE(graph.Start());
    const LONG units = c.layout.subtype == &MEDIASUBTYPE_YUY2 ? c.layout.width / 2 : c.layout.width;
    for (int frame = 0; frame < 2; ++frame)
      ASSERT_EQ(S_OK, graph.Push(UniformFrame(units, c.layout.height, c.bytes, c.before)));
    ASSERT_TRUE(graph.Sink().WaitForSamples(2, 5000));
    const std::vector<BYTE> expected = UniformFrame(units, c.layout.height, c.bytes, c.after);
    for (const CapturedSample& sample : graph.Sink().Samples()) {
      ASSERT_EQ(expected.size(), sample.bytes.size());
      for (size_t i = 0; i < expected.size(); i += c.bytes)
        ASSERT_EQ(PixelText(&expected[i], c.bytes), PixelText(&sample.bytes[i], c.bytes))
            << "byte " << i;
    }
  }
}

}  // namespace
