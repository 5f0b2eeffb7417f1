// Linked into every test program of a 64-bit Windows build. Under Wine a 64-bit process
// gets its heap blocks, DIB sections, sample buffers and thread stacks below 4 GB, where a
// pointer cut to 32 bits still works; on Windows they often lie above. Before any test
// runs, this takes the free address space below 4 GB and the heaps' free blocks there, so
// that what the tests allocate from then on lies above 4 GB and a cut pointer faults.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr uintptr_t kLow = uintptr_t{1} << 32;
constexpr uintptr_t kGranularity = 0x10000;

bool IsLow(const void* p) { return reinterpret_cast<uintptr_t>(p) < kLow; }

void ReserveLowAddressSpace() {
  uintptr_t at = kGranularity;
  MEMORY_BASIC_INFORMATION region;
  while (at < kLow && VirtualQuery(reinterpret_cast<void*>(at), &region, sizeof(region))) {
    const uintptr_t end = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
    if (region.State == MEM_FREE) {
      const uintptr_t start = (at + kGranularity - 1) & ~(kGranularity - 1);
      const uintptr_t stop = end < kLow ? end : kLow;
      if (stop > start)
        VirtualAlloc(reinterpret_cast<void*>(start), stop - start, MEM_RESERVE, PAGE_NOACCESS);
    }
    at = end;
  }
}

// Takes (and keeps) a heap's free low blocks, large ones first, until a block of each
// size comes from above 4 GB.
template <typename Alloc, typename Free>
void DrainLowBlocks(Alloc alloc, Free release) {
  for (size_t size = size_t{1} << 20; size >= 16; size /= 2) {
    for (;;) {
      void* block = alloc(size);
      if (!block) break;
      if (!IsLow(block)) {
        release(block);
        break;
      }
    }
  }
}

const bool kHighAddresses = [] {
  ReserveLowAddressSpace();
  DrainLowBlocks([](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
  const HANDLE heap = GetProcessHeap();
  DrainLowBlocks([heap](size_t n) { return HeapAlloc(heap, 0, n); },
                 [heap](void* p) { HeapFree(heap, 0, p); });
  void* probe = VirtualAlloc(nullptr, 1, MEM_COMMIT, PAGE_READWRITE);
  const bool high = probe && !IsLow(probe);
  if (probe) VirtualFree(probe, 0, MEM_RELEASE);
  if (!high) {
    std::fprintf(stderr, "high_addresses: allocations still land below 4 GB\n");
    std::exit(1);
  }
  return high;
}();

}  // namespace
