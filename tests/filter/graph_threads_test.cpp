// A host thread replacing the picture and the regions while frames stream: the receive
// lock keeps every frame whole.
#include <atomic>
#include <thread>

#include "overlay_graph.h"

namespace {

TEST(GraphThreads, PictureReplacedWhileFramesStreamNeverMixes) {
  ComScope com;
  const BYTE dark[4] = {10, 20, 30, 255};
  const BYTE light[4] = {200, 150, 100, 255};
  // Opaque pictures replace the frame's colour exactly; both region lists cover the frame.
  PushGraph graph(MakeVideoType({&MEDIASUBTYPE_RGB32, 16, 8, false, false}));
  ASSERT_EQ(S_OK, SetUniformPicture(graph.filter.Get(), 16, 8, dark));
  ASSERT_TRUE(graph.Start());
  ComPtr<IKVSubPic> subpic = graph.filter.As<IKVSubPic>(IID_IKVSubPic);

  std::atomic<bool> streaming{true};
  std::atomic<int> replaced{0};
  HostBitmap pictures[2] = {HostBitmap(16, 8, dark), HostBitmap(4, 2, light)};
  const bool finished = RunWithTimeout([&] {
    std::thread host([&] {
      ComScope hostCom;
      RECT halves[] = {{0, 0, 8, 8}, {8, 0, 16, 8}};
      // Regions are in picture pixels: column 2 of 4 maps to 2 * 16 / 4 = 8 in the frame, so these
      // halves cover it just as the list above does.
      RECT pictureHalves[] = {{0, 0, 2, 2}, {2, 0, 4, 2}};
      // Goes on to 400 rounds even if the pushes end first, which the count checked below needs.
      for (int i = 0; streaming || i < 400; ++i) {
        HostBitmap& p = pictures[i % 2];
        if (FAILED(subpic->SetSubPicture(p.handle, p.bits, &p.info))) break;
        // A frame may arrive between these two calls and must not pair the new picture with the
        // old list: the light picture's halves span only 4 x 2 pixels of the 16 x 8 one.
        subpic->SetRegions(i % 2 ? pictureHalves : halves, 2);
        // A null list must still cover the whole frame, or its zero pixels would fail the check
        // below.
        if (i % 3 == 0) subpic->SetRegions(nullptr, 0);
        ++replaced;
      }
    });
    const std::vector<BYTE> frame = UniformFrame(16, 8, 4, {0, 0, 0, 0});
    // EXPECT, not ASSERT: returning early would destroy the joinable host thread and end the
    // process.
    for (int i = 0; i < 400; ++i) EXPECT_EQ(S_OK, graph.Push(frame));
    streaming = false;
    host.join();
  }, 60000);
  ASSERT_TRUE(finished) << "deadlock";
  EXPECT_GE(replaced.load(), 400);

  ASSERT_TRUE(graph.Sink().WaitForSamples(400, 5000));
  const std::vector<CapturedSample> samples = graph.Sink().Samples();
  for (size_t s = 0; s < samples.size(); ++s) {
    const std::vector<BYTE>& bytes = samples[s].bytes;
    // The first pixel tells which picture the frame got; every other pixel must match it.
    const std::string first = PixelText(&bytes[0], 4);
    ASSERT_TRUE(first == "10,20,30,255" || first == "200,150,100,255") << "frame " << s << ": " << first;
    for (size_t i = 0; i < bytes.size(); i += 4)
      ASSERT_EQ(first, PixelText(&bytes[i], 4)) << "frame " << s << " mixes pictures at byte " << i;
  }
}

}  // namespace
