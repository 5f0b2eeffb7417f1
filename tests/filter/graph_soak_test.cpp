// Many lifetimes in a row, the way a long-running host uses the filter: graphs built, run,
// stopped and released, and pictures swapped while frames stream. Nothing may be left
// behind: no live object (DllCanUnloadNow), no GDI object, no growth of the heaps or of the
// process's private memory (where a DIB section that was never deleted would show).
// Bounded to a few seconds.
#include "overlay_graph.h"

#include <psapi.h>

#include <atomic>
#include <thread>

namespace {

const BYTE kDark[4] = {10, 20, 30, 255};
const BYTE kLight[4] = {200, 150, 100, 128};

HRESULT CanUnloadNow() {
  typedef HRESULT(STDAPICALLTYPE * CanUnload)();
  auto canUnload = reinterpret_cast<CanUnload>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(WindowsPath(KVSUBPIC_AX).c_str()), "DllCanUnloadNow")));
  return canUnload ? canUnload() : E_FAIL;
}

struct Usage {
  long long gdiObjects;    // Wine counts none; there the private memory shows a DIB section
  long long heapBytes;     // in use, in every heap of the process
  long long privateBytes;  // committed private memory
};

Usage Measure() {
  Usage usage = {GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), 0, 0};
  HANDLE heaps[64];
  const DWORD count = GetProcessHeaps(64, heaps);
  for (DWORD i = 0; i < count && i < 64; ++i) {
    PROCESS_HEAP_ENTRY entry = {};
    HeapLock(heaps[i]);
    while (HeapWalk(heaps[i], &entry))
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) usage.heapBytes += entry.cbData;
    HeapUnlock(heaps[i]);
  }
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
    usage.privateBytes = static_cast<long long>(counters.PagefileUsage);
  return usage;
}

Usage Growth(const Usage& from, const Usage& to) {
  return {to.gdiObjects - from.gdiObjects, to.heapBytes - from.heapBytes,
          to.privateBytes - from.privateBytes};
}

void Print(const char* what, const Usage& growth, DWORD ms) {
  printf("%s: %lu ms; growth: %lld GDI objects, %lld heap bytes, %lld private bytes\n", what, ms,
         growth.gdiObjects, growth.heapBytes, growth.privateBytes);
}

// Usage growth over count runs of step, after warmUp runs that bring in what stays loaded
// and let the peers' own records reach their size.
template <typename Step>
Usage GrowthOver(const char* what, int warmUp, int count, Step step) {
  for (int i = 0; i < warmUp && !::testing::Test::HasFatalFailure(); ++i) step(i);
  const Usage before = Measure();
  const DWORD start = GetTickCount();
  for (int i = 0; i < count && !::testing::Test::HasFatalFailure(); ++i) step(warmUp + i);
  const Usage growth = Growth(before, Measure());
  Print(what, growth, GetTickCount() - start);
  return growth;
}

TEST(Soak, GraphLifetimesAndPictureSwapsLeaveNothingBehind) {
  ComScope com;
  // Wine's own graph manager keeps some bytes per graph; what ours add is measured above it.
  const Usage bare = GrowthOver("200 bare graphs", 1, 200, [](int) { CreateGraph(); });

  const Usage lifetimes = GrowthOver("200 graph lifetimes", 1, 200, [](int i) {
    PushGraph graph(MakeVideoType({&MEDIASUBTYPE_RGB32, 16, 8, i % 2 == 0, false}));
    ASSERT_EQ(S_OK, SetUniformPicture(graph.filter.Get(), 8, 4, i % 3 ? kDark : kLight));
    ASSERT_TRUE(graph.Start());
    ASSERT_EQ(S_OK, graph.Push(UniformFrame(16, 8, 4, {0, 0, 0, 0})));
    ASSERT_TRUE(graph.Sink().WaitForSamples(1, 5000));
  });
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(S_OK, CanUnloadNow()) << "an object outlived its graph";
  // One filter object, picture or overlay record left behind each time would be 200 times
  // at least 64 bytes of heap; one DIB section, 200 pages of private memory.
  EXPECT_LT(lifetimes.heapBytes - bare.heapBytes, 4096);
  EXPECT_LT(lifetimes.privateBytes - bare.privateBytes, 200 * 4096 / 2);
  EXPECT_LE(lifetimes.gdiObjects, 0);

  {
    // Picture swaps on one running graph, each followed by a frame that builds a new overlay.
    PushGraph graph(MakeVideoType({&MEDIASUBTYPE_RGB32, 16, 8, false, false}));
    ASSERT_EQ(S_OK, SetUniformPicture(graph.filter.Get(), 8, 4, kDark));
    ASSERT_TRUE(graph.Start());
    ComPtr<IKVSubPic> subpic = graph.filter.As<IKVSubPic>(IID_IKVSubPic);
    auto pictures = std::make_shared<std::vector<std::unique_ptr<HostBitmap>>>();
    pictures->emplace_back(new HostBitmap(8, 4, kDark));
    pictures->emplace_back(new HostBitmap(5, 3, kLight));
    const std::vector<BYTE> frame = UniformFrame(16, 8, 4, {0, 0, 0, 0});
    const Usage swaps = GrowthOver("1000 picture swaps", 100, 1000, [&](int i) {
      HostBitmap& p = *(*pictures)[i % 2];
      RECT half = {0, 0, 2, 2};
      ASSERT_EQ(S_OK, subpic->SetSubPicture(p.handle, p.bits, &p.info));
      ASSERT_EQ(S_OK, subpic->SetRegions(i % 3 ? &half : nullptr, 1));
      ASSERT_EQ(S_OK, graph.Push(frame));
      // The sink keeps what it receives; it forgets it here so only the filter can grow.
      if (i % 100 == 99) graph.Sink().Clear();
    });
    EXPECT_LT(swaps.heapBytes, 4096);
    EXPECT_LT(swaps.privateBytes, 1000 * 4096 / 2);
    EXPECT_LE(swaps.gdiObjects, 0);
  }
  {
    // Pictures swapped from another thread while frames stream and change size on every
    // frame: the host's builds, the frames' own and the stale ones dropped between them.
    const CMediaType small = MakeVideoType({&MEDIASUBTYPE_RGB32, 16, 8, false, false});
    const CMediaType large = MakeVideoType({&MEDIASUBTYPE_RGB32, 24, 12, false, false});
    // Connected at the larger size, so that the allocator's buffers hold either frame.
    PushGraph graph(large);
    ASSERT_EQ(S_OK, SetUniformPicture(graph.filter.Get(), 8, 4, kDark));
    ASSERT_TRUE(graph.Start());
    ComPtr<IKVSubPic> subpic = graph.filter.As<IKVSubPic>(IID_IKVSubPic);
    HostBitmap dark(8, 4, kDark), light(5, 3, kLight);
    const std::vector<BYTE> smallFrame = UniformFrame(16, 8, 4, {0, 0, 0, 0});
    const std::vector<BYTE> largeFrame = UniformFrame(24, 12, 4, {0, 0, 0, 0});
    const auto race = [&](int swaps) {
      std::atomic<bool> done{false};
      std::atomic<int> failed{0};
      std::thread host([&] {
        for (int i = 0; i < swaps; ++i) {
          HostBitmap& p = i % 2 ? light : dark;
          if (subpic->SetSubPicture(p.handle, p.bits, &p.info) != S_OK) ++failed;
        }
        done = true;
      });
      for (int i = 0; !done || i % 2; ++i) {
        if (graph.Push(i % 2 ? largeFrame : smallFrame, i % 2 ? &large : &small) != S_OK)
          ++failed;
        if (i % 100 == 99) graph.Sink().Clear();
      }
      host.join();
      graph.Sink().Clear();
      EXPECT_EQ(0, failed.load());
    };
    race(100);
    const Usage before = Measure();
    const DWORD start = GetTickCount();
    race(500);
    const Usage growth = Growth(before, Measure());
    Print("500 picture swaps against frames changing size", growth, GetTickCount() - start);
    // Wine leaves up to about 17 KB of heap and 60 KB of private memory from one run to
    // the next, as much after 2500 swaps as after 500; a picture or overlay left behind
    // each swap would be 500 DIB sections of a page each, and its record 500 times at least
    // 100 bytes of heap.
    EXPECT_LT(growth.heapBytes, 500 * 100);
    EXPECT_LT(growth.privateBytes, 500 * 4096 / 2);
    EXPECT_LE(growth.gdiObjects, 0);
  }
  EXPECT_EQ(S_OK, CanUnloadNow()) << "an object outlived its graph";
}

}  // namespace
