// The side-by-side harness: each group of cases does one piece of work in different
// ways (our rows at each CPU level, a peer library, the memory floor of the same bytes),
// timed round-robin in one process so that noise hits all of them alike, reported as
// medians and as ratios to the group's baselines.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "simd/cpu_features.h"
#include "subtitle_pixels.h"

struct BenchCase {
  std::string name;
  std::function<void()> run;
  std::function<void()> before = nullptr;  // untimed, ahead of each run
};

class BenchRunner {
 public:
  explicit BenchRunner(int rounds) : m_rounds(rounds) {}
  // Prints one table: each case's median time and its ratio to each case named in
  // `baselines` (names absent from `cases`, such as a peer this build lacks, are left out).
  void Compare(const std::string& title, const std::vector<BenchCase>& cases,
               const std::vector<std::string>& baselines);

 private:
  int m_rounds;
};

// A suite sets up its buffers and runs its groups; the registration makes it part of the
// one benchmark program (`kv_compare [name-part ...]` runs the suites whose names match).
typedef void (*BenchSuite)(BenchRunner& runner);
struct BenchRegistration {
  BenchRegistration(const char* name, BenchSuite suite);
};
#define KV_BENCH_SUITE(name)                                      \
  void name(BenchRunner& runner);                                 \
  static const BenchRegistration name##Registration(#name, name); \
  void name(BenchRunner& runner)

// The memory floor: a plain vectorised loop that reads `units` units of `inout` and of
// each input and writes `inout` back, the same bytes a row kernel moves. Unit sizes are
// in bytes (0: no such input); units a multiple of 32.
template <size_t kInOut, size_t kIn1, size_t kIn2 = 0>
KV_TARGET_AVX2 void MemoryFloor(uint8_t* inout, const uint8_t* in1, const uint8_t* in2,
                                size_t units) {
  for (size_t u = 0; u < units; u += 32) {
    __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
    for (size_t v = 0; v < kIn1; ++v)
      a = _mm256_xor_si256(
          a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in1 + u * kIn1 + 32 * v)));
    for (size_t v = 0; v < kIn2; ++v)
      b = _mm256_xor_si256(
          b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in2 + u * kIn2 + 32 * v)));
    const __m256i mix = _mm256_xor_si256(a, b);
    for (size_t v = 0; v < kInOut; ++v) {
      __m256i* p = reinterpret_cast<__m256i*>(inout + u * kInOut + 32 * v);
      _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_loadu_si256(p), mix));
    }
  }
}

// Writes over a buffer larger than the last-level cache, so that what runs next starts
// with its data in memory only, as a build after a picture change does.
void EvictCaches();

// The same cases again, each named "<name> cold" and run after EvictCaches.
std::vector<BenchCase> ColdCases(const std::vector<BenchCase>& cases);

// Adds the floor case to a group where the machine has AVX2 (every machine the figures
// are taken on); a floor of narrower vectors would not be one.
void AddMemoryFloorCase(std::vector<BenchCase>& cases, const std::function<void()>& run);

// Adds one case per CPU level this machine has ("<name> C", "<name> SSE2", ...), each
// running `run` with the level forced, so every row variant is timed side by side. Given
// `pick` (the function that picks the row), a level that picks the same row as the level
// below it is left out: the table then shows each row once. Without it the levels end at
// AVX2.
void AddLevelCases(std::vector<BenchCase>& cases, const std::string& name,
                   const std::function<void()>& run,
                   const std::function<const void*()>& pick = nullptr);
