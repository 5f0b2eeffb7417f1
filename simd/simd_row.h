// The one scheme every row kernel follows. A kernel has a C row, the reference, and SIMD
// rows named <Kernel>Row_SSE2, _SSSE3, _AVX2, _AVX512 that give the same bytes for every input.
// The image-level function picks its row once per call with PickRow and loops rows. A
// SIMD row runs its vector body over whole steps and the last units of the row through
// the same body, on a zero-padded copy (RunRowInSteps), so tail and body cannot differ
// and nothing past the row is touched.
#pragma once

#include <cstddef>
#include <cstring>
#include <tuple>

#include "simd/cpu_features.h"

// The best variant at or below GetCpuLevel(); a null variant is one the kernel lacks.
template <typename Row>
Row PickRow(Row c, Row sse2, Row ssse3, Row avx2) {
  const CpuLevel level = GetCpuLevel();
  if (level >= CPU_LEVEL_AVX2 && avx2) return avx2;
  if (level >= CPU_LEVEL_SSSE3 && ssse3) return ssse3;
  if (level >= CPU_LEVEL_SSE2 && sse2) return sse2;
  return c;
}

template <typename Row>
Row PickRow(Row c, Row sse2, Row ssse3, Row avx2, Row avx512) {
  if (GetCpuLevel() >= CPU_LEVEL_AVX512 && avx512) return avx512;
  return PickRow(c, sse2, ssse3, avx2);
}

// A pointer the row walks and the bytes one unit (pixel, pixel pair) takes there.
template <size_t kUnitBytes> struct RowIn { const unsigned char* data; };     // read
template <size_t kUnitBytes> struct RowInOut { unsigned char* data; };        // read, written
template <size_t kUnitBytes> struct RowOut { unsigned char* data; };          // written

namespace simd_row_detail {

template <size_t kStep, typename Plane> struct Padded;

template <size_t kStep, size_t kUnit> struct Padded<kStep, RowIn<kUnit>> {
  Padded(RowIn<kUnit> plane, size_t units) { std::memcpy(bytes, plane.data, units * kUnit); }
  const unsigned char* Pointer() const { return bytes; }
  void Finish() {}
  alignas(16) unsigned char bytes[kStep * kUnit] = {};
};

template <size_t kStep, size_t kUnit> struct Padded<kStep, RowInOut<kUnit>> {
  Padded(RowInOut<kUnit> plane, size_t units) : target(plane.data), used(units * kUnit) {
    std::memcpy(bytes, target, used);
  }
  unsigned char* Pointer() { return bytes; }
  void Finish() { std::memcpy(target, bytes, used); }
  unsigned char* target;
  size_t used;
  alignas(16) unsigned char bytes[kStep * kUnit] = {};
};

template <size_t kStep, size_t kUnit> struct Padded<kStep, RowOut<kUnit>> {
  Padded(RowOut<kUnit> plane, size_t units) : target(plane.data), used(units * kUnit) {}
  unsigned char* Pointer() { return bytes; }
  void Finish() { std::memcpy(target, bytes, used); }
  unsigned char* target;
  size_t used;
  alignas(16) unsigned char bytes[kStep * kUnit] = {};
};

template <size_t kUnit> RowIn<kUnit> Advance(RowIn<kUnit> p, size_t units) {
  return {p.data + units * kUnit};
}
template <size_t kUnit> RowInOut<kUnit> Advance(RowInOut<kUnit> p, size_t units) {
  return {p.data + units * kUnit};
}
template <size_t kUnit> RowOut<kUnit> Advance(RowOut<kUnit> p, size_t units) {
  return {p.data + units * kUnit};
}

template <size_t kStep, typename Body, typename Copies>
void CallOnCopies(Body& body, size_t, Copies copies) {
  std::apply([&body](auto... pointers) { body(pointers..., kStep); }, copies);
}

// One padded copy per plane, each written back once the body has run on all of them.
template <size_t kStep, typename Body, typename Copies, typename Plane, typename... Rest>
void CallOnCopies(Body& body, size_t units, Copies copies, Plane plane, Rest... rest) {
  Padded<kStep, Plane> copy(plane, units);
  CallOnCopies<kStep>(body, units, std::tuple_cat(copies, std::make_tuple(copy.Pointer())),
                      rest...);
  copy.Finish();
}

}  // namespace simd_row_detail

// Runs body(pointers..., n) with n a multiple of kStep: once over the whole steps in
// place, then, if units remain, once with n = kStep on padded copies of the rest. The
// body may read and write every byte of its n units and may use unaligned loads only
// (a copy is 16-byte aligned at most: 64-bit Windows gives no more on the stack).
template <size_t kStep, typename Body, typename... Planes>
void RunRowInSteps(Body body, size_t count, Planes... planes) {
  static_assert(kStep > 0, "a step of at least one unit");
  const size_t whole = count - count % kStep;
  if (whole) body(planes.data..., whole);
  if (whole == count) return;
  simd_row_detail::CallOnCopies<kStep>(body, count - whole, std::tuple<>(),
                                       simd_row_detail::Advance(planes, whole)...);
}
