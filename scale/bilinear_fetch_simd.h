// The fetch of the SSE2 and AVX2 bilinear rows, the same at both levels: baseline code
// they inline (the AVX512 rows load whole windows or gather, and take EntryAt only).
// Included only by the kernel files.
#pragma once

#include <emmintrin.h>
#include <windows.h>

#include <cstddef>
#include <cstring>

// Entry i of a table of T, read through bytes (a row's tail comes as a padded byte copy).
template <typename T>
inline T EntryAt(const BYTE* entries, size_t i) {
  T v;
  std::memcpy(&v, entries + i * sizeof(T), sizeof(T));
  return v;
}

// The blocks' two columns of positions pos0 and pos1, in the low and high half.
inline __m128 LoadPairs(const BYTE* row, LONG pos0, LONG pos1) {
  const __m128 lo = _mm_castsi128_ps(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * ptrdiff_t{pos0})));
  return _mm_loadh_pi(lo, reinterpret_cast<const __m64*>(row + 4 * ptrdiff_t{pos1}));
}
