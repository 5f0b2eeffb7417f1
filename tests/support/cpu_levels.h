// The CPU levels the pixel tests run at. ForEachCpuLevel runs a body at every level this
// machine has (for checks through the image-level functions, which pick their rows
// themselves, and for the fuzzers). The row tests run once per level instead
// (row_levels.h), so that a level a run cannot check shows as a skipped case.
#pragma once

#include "simd/cpu_features.h"

template <typename Body>
void ForEachCpuLevel(Body body) {
  LimitCpuLevel(CPU_LEVEL_HIGHEST);
  const CpuLevel top = GetCpuLevel();
  for (int level = CPU_LEVEL_C; level <= top; ++level) {
    LimitCpuLevel(static_cast<CpuLevel>(level));
    body(static_cast<CpuLevel>(level));
  }
  LimitCpuLevel(CPU_LEVEL_HIGHEST);
}

// Any row, as SimdeTwinOf takes and gives it.
using AnyRow = void (*)();

// The SIMDe copy of the AVX512 row `row` (its _SIMDE twin), or null where this build has
// none: the Windows builds, or a native build without SIMDe's headers.
#ifdef KV_TEST_SIMDE
AnyRow SimdeTwinOf(AnyRow row);
#else
inline AnyRow SimdeTwinOf(AnyRow) { return nullptr; }
#endif

