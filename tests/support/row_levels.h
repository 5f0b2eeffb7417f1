// Row tests by level: each level a test case of its own (KV_ROW_LEVEL_SUITE), so that a
// level this run cannot check shows as a skipped case with its reason. Natively the rows
// run up to the processor's level, and the AVX512 rows a second time through SIMDe
// (simde_avx512.h), which runs on any x86-64 processor, in the native build.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/cpu_levels.h"

// A level whose rows are checked against the C row: a processor level, natively, or the
// AVX512 rows' copy built against SIMDe.
struct RowLevel {
  CpuLevel level;
  bool simde;
};

// SSE2, SSSE3, AVX2 and AVX512 natively, then AVX512 through SIMDe.
inline std::vector<RowLevel> RowLevels() {
  return {{CPU_LEVEL_SSE2, false},
          {CPU_LEVEL_SSSE3, false},
          {CPU_LEVEL_AVX2, false},
          {CPU_LEVEL_AVX512, false},
          {CPU_LEVEL_AVX512, true}};
}

inline std::string RowLevelName(const testing::TestParamInfo<RowLevel>& info) {
  return std::string(CpuLevelName(info.param.level)) + (info.param.simde ? "_SIMDe" : "");
}

// The processor's own level, whatever limit a test has set.
inline CpuLevel MachineCpuLevel() {
  LimitCpuLevel(CPU_LEVEL_HIGHEST);
  return GetCpuLevel();
}

// What this run checks, printed once by the first row test that asks for a row.
inline void PrintRowLevelsOnce() {
  static bool printed = false;
  if (printed) return;
  printed = true;
  const CpuLevel top = MachineCpuLevel();
  std::string native, skipped;
  for (int level = CPU_LEVEL_C; level <= CPU_LEVEL_HIGHEST; ++level) {
    std::string& list = level <= top ? native : skipped;
    list += (list.empty() ? "" : " ") + std::string(CpuLevelName(static_cast<CpuLevel>(level)));
  }
  if (!skipped.empty()) skipped += " natively (not on this processor)";
#ifdef KV_TEST_SIMDE
  const std::string simde = "AVX512";
#else
  const std::string simde = "none";
  skipped += (skipped.empty() ? "" : "; ") + std::string("AVX512 through SIMDe (not in this build)");
#endif
  std::printf("[ levels   ] rows checked natively: %s; through SIMDe: %s; skipped: %s\n",
              native.c_str(), simde.c_str(), skipped.empty() ? "none" : skipped.c_str());
  std::fflush(stdout);
}

// The row that `at` checks, from the rows each level from C to AVX512 picks (rows[level],
// null where the kernel has none), or null with the reason in *skip: the level has no row
// of its own, the processor lacks the level, or the build has no SIMDe copy of it.
template <typename Row>
Row RowAtLevel(const Row (&rows)[CPU_LEVEL_HIGHEST + 1], RowLevel at, std::string* skip) {
  PrintRowLevelsOnce();
  const char* name = CpuLevelName(at.level);
  if (!rows[at.level]) {
    *skip = std::string("no ") + name + " row";
    return nullptr;
  }
  if (rows[at.level] == rows[at.level - 1]) {
    int own = at.level - 1;
    while (own > CPU_LEVEL_C && rows[own - 1] == rows[at.level]) --own;
    *skip = std::string("no ") + name + " row of its own: " +
            CpuLevelName(static_cast<CpuLevel>(own)) + "'s runs at that level";
    return nullptr;
  }
  if (at.simde) {
    const Row twin = reinterpret_cast<Row>(SimdeTwinOf(reinterpret_cast<AnyRow>(rows[at.level])));
    if (!twin) *skip = std::string("no SIMDe copy of the ") + name + " rows in this build";
    return twin;
  }
  if (at.level > MachineCpuLevel()) {
    *skip = std::string("this processor has no ") + name;
    return nullptr;
  }
  return rows[at.level];
}

class RowLevelTest : public testing::TestWithParam<RowLevel> {};

// A suite of row tests, one case per RowLevels() entry.
#define KV_ROW_LEVEL_SUITE(suite)        \
  class suite : public RowLevelTest {};  \
  INSTANTIATE_TEST_SUITE_P(Levels, suite, testing::ValuesIn(RowLevels()), RowLevelName)

// In a test of such a suite: `row` is the row of `rows` at the case's level, or the case
// ends skipped with the reason.
#define KV_ROW_OR_SKIP(row, rows)                               \
  std::string row##Skip;                                        \
  const auto row = RowAtLevel(rows, GetParam(), &row##Skip);    \
  if (!row) GTEST_SKIP() << row##Skip
