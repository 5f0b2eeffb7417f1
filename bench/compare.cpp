/*
 * Runs timing suites in one process and prints, for each group of cases, the medians and their
 * ratios to chosen baselines. Static registrations fill a shared suite list before main starts;
 * main then picks suites by name and hands each the same runner. A suite builds its cases, partly
 * through the helpers here, and passes them to Compare, which times them. The CPU level limit is
 * process-wide state, so a level case sets it just around its own run and lifts it afterwards.
 */
#include "compare.h"

#include <cpuid.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "simd/cpu_features.h"

namespace {

struct NamedSuite {
  const char* name;
  BenchSuite suite;
};

// A function-local static is built on first use, so registrations in other source files can add to
// it whatever order static initialisation takes.
std::vector<NamedSuite>& Suites() {
  static std::vector<NamedSuite> suites;
  return suites;
}

// Takes a copy because it sorts. The list must not be empty, which main ensures by keeping rounds
// at 1 or more.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string CpuBrand() {
  unsigned words[12] = {};
  for (unsigned leaf = 0; leaf < 3; ++leaf) {
    if (!__get_cpuid(0x80000002 + leaf, &words[4 * leaf], &words[4 * leaf + 1],
                     &words[4 * leaf + 2], &words[4 * leaf + 3]))
      return "unknown CPU";
  }
  // Three leaves of 16 bytes fill 48; the 49th stays zero and ends the string.
  char brand[49] = {};
  std::memcpy(brand, words, 48);
  std::string text(brand);
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

}  // namespace

BenchRegistration::BenchRegistration(const char* name, BenchSuite suite) {
  Suites().push_back({name, suite});
}

void BenchRunner::Compare(const std::string& title, const std::vector<BenchCase>& cases,
                          const std::vector<std::string>& baselines) {
  const size_t n = cases.size();
  std::vector<std::vector<double>> times(n);
  // Two rounds to warm caches and page in the buffers, then each round in a rotated order.
  for (int round = -2; round < m_rounds; ++round) {
    for (size_t k = 0; k < n; ++k) {
      // With three cases, round -2 starts at case 0, round -1 at case 1 and round 0 at case 2, so
      // no case keeps the same predecessor in time or place.
      const size_t i = (k + static_cast<size_t>(round + 2)) % n;
      if (cases[i].before) cases[i].before();
      const auto start = std::chrono::steady_clock::now();
      cases[i].run();
      const auto stop = std::chrono::steady_clock::now();
      if (round >= 0)
        times[i].push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
  }
  std::vector<double> medians(n);
  for (size_t i = 0; i < n; ++i) medians[i] = Median(times[i]);
  std::vector<size_t> against;
  for (const std::string& name : baselines)
    for (size_t i = 0; i < n; ++i)
      if (cases[i].name == name) against.push_back(i);

  std::printf("\n%s (median of %d interleaved rounds)\n  %-30s %9s", title.c_str(), m_rounds, "",
              "ms");
  for (size_t b : against) std::printf("  %16s", ("/ " + cases[b].name).c_str());
  std::printf("\n");
  for (size_t i = 0; i < n; ++i) {
    std::printf("  %-30s %9.3f", cases[i].name.c_str(), medians[i]);
    // Above 1 means slower than that baseline.
    for (size_t b : against) std::printf("  %16.2f", medians[i] / medians[b]);
    std::printf("\n");
  }
  std::fflush(stdout);
}

void AddLevelCases(std::vector<BenchCase>& cases, const std::string& name,
                   const std::function<void()>& run, const std::function<const void*()>& pick) {
  LimitCpuLevel(CPU_LEVEL_HIGHEST);
  // Without `pick` nothing tells a level's own row from the one below, so the table stops
  // at AVX2, the highest level every kernel has rows for.
  const CpuLevel top = pick ? GetCpuLevel() : std::min(GetCpuLevel(), CPU_LEVEL_AVX2);
  const void* previous = nullptr;
  for (int level = CPU_LEVEL_C; level <= top; ++level) {
    const CpuLevel forced = static_cast<CpuLevel>(level);
    if (pick) {
      LimitCpuLevel(forced);
      const void* row = pick();
      LimitCpuLevel(CPU_LEVEL_HIGHEST);
      // Compares with the last row kept, so a run of levels sharing one row yields a single case,
      // named after the lowest.
      if (row == previous) continue;
      previous = row;
    }
    // Captures copies, since the case runs after this function has returned; whatever `run` itself
    // refers to must still be alive then.
    cases.push_back({name + " " + CpuLevelName(forced), [forced, run] {
                       LimitCpuLevel(forced);
                       run();
                       LimitCpuLevel(CPU_LEVEL_HIGHEST);
                     }});
  }
}

void EvictCaches() {
  static std::vector<uint8_t> sweep(64u << 20);
  static uint8_t pass = 0;
  ++pass;
  // One write per 64 bytes touches each cache line of the 64 MiB.
  for (size_t i = 0; i < sweep.size(); i += 64) sweep[i] = pass;
}

std::vector<BenchCase> ColdCases(const std::vector<BenchCase>& cases) {
  std::vector<BenchCase> cold;
  // EvictCaches takes the `before` slot, so a case's own `before` is not carried over.
  for (const BenchCase& c : cases) cold.push_back({c.name + " cold", c.run, EvictCaches});
  return cold;
}

void AddMemoryFloorCase(std::vector<BenchCase>& cases, const std::function<void()>& run) {
  LimitCpuLevel(CPU_LEVEL_HIGHEST);
  if (GetCpuLevel() >= CPU_LEVEL_AVX2) cases.push_back({"memory floor", run});
}

// kv_compare [--rounds N] [name-part ...]
int main(int argc, char** argv) {
  int rounds = 31;
  std::vector<std::string> wanted;
  for (int i = 1; i < argc; ++i) {
    // A trailing --rounds with no value is taken as a name part; a non-numeric value gives 1
    // round.
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else
      wanted.push_back(argv[i]);
  }
  std::printf("%s, %d-bit build, best row level %s\n", CpuBrand().c_str(),
              static_cast<int>(8 * sizeof(void*)), CpuLevelName(GetCpuLevel()));
  BenchRunner runner(rounds);
  for (const NamedSuite& s : Suites()) {
    bool run = wanted.empty();
    for (const std::string& w : wanted) run = run || std::strstr(s.name, w.c_str()) != nullptr;
    if (run) s.suite(runner);
  }
  return 0;
}
