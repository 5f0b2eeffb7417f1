// Runs a body once for every CPU level this machine has, from C up, with the level forced
// through LimitCpuLevel, so each SIMD variant is checked where a higher one exists.
#pragma once

#include <utility>
#include <vector>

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

// The distinct rows `pick` gives at the levels this machine has, from C up, each with the
// lowest level that picks it: what a costly check needs to run once per row.
template <typename Row, typename Pick>
std::vector<std::pair<CpuLevel, Row>> DistinctRows(Pick pick) {
  std::vector<std::pair<CpuLevel, Row>> rows;
  ForEachCpuLevel([&](CpuLevel level) {
    const Row row = pick();
    if (rows.empty() || rows.back().second != row) rows.push_back({level, row});
  });
  return rows;
}
