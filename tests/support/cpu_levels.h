// Runs a body once for every CPU level this machine has, from C up, with the level forced
// through LimitCpuLevel, so each SIMD variant is checked where a higher one exists.
#pragma once

#include "platform/cpu_features.h"

template <typename Body>
void ForEachCpuLevel(Body body) {
  LimitCpuLevel(CPU_LEVEL_AVX2);
  const CpuLevel top = GetCpuLevel();
  for (int level = CPU_LEVEL_C; level <= top; ++level) {
    LimitCpuLevel(static_cast<CpuLevel>(level));
    body(static_cast<CpuLevel>(level));
  }
  LimitCpuLevel(CPU_LEVEL_AVX2);
}
