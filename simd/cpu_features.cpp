#include "cpu_features.h"

#include <atomic>

#include <cpuid.h>

namespace {

CpuLevel Detect() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(edx & bit_SSE2)) return CPU_LEVEL_C;
  if (!(ecx & bit_SSSE3)) return CPU_LEVEL_SSE2;
  // AVX2 needs the operating system to save the YMM registers too: OSXSAVE, then XCR0
  // bits 1 (SSE state) and 2 (AVX state). xgetbv as bytes, so no -mxsave is needed.
  if (!(ecx & bit_OSXSAVE) || !(ecx & bit_AVX)) return CPU_LEVEL_SSSE3;
  unsigned xcr0Low, xcr0High;
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  if ((xcr0Low & 6) != 6) return CPU_LEVEL_SSSE3;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) || !(ebx & bit_AVX2))
    return CPU_LEVEL_SSSE3;
  // AVX-512 also needs XCR0 bits 5 to 7: the mask registers and all of the ZMM registers.
  const unsigned avx512 = bit_AVX512F | bit_AVX512BW | bit_AVX512DQ | bit_AVX512VL;
  if ((xcr0Low & 0xE6) != 0xE6 || (ebx & avx512) != avx512 || !(ecx & bit_AVX512VBMI))
    return CPU_LEVEL_AVX2;
  return CPU_LEVEL_AVX512;
}

std::atomic<int> g_limit{CPU_LEVEL_HIGHEST};

}  // namespace

CpuLevel GetCpuLevel() {
  static const CpuLevel detected = Detect();
  const int limit = g_limit.load(std::memory_order_relaxed);
  return detected < limit ? detected : static_cast<CpuLevel>(limit);
}

void LimitCpuLevel(CpuLevel limit) { g_limit.store(limit, std::memory_order_relaxed); }

const char* CpuLevelName(CpuLevel level) {
  switch (level) {
    case CPU_LEVEL_C: return "C";
    case CPU_LEVEL_SSE2: return "SSE2";
    case CPU_LEVEL_SSSE3: return "SSSE3";
    case CPU_LEVEL_AVX2: return "AVX2";
    case CPU_LEVEL_AVX512: return "AVX512";
  }
  return "?";
}
