// Checks a SIMD row against its C reference the way every row kernel is checked: bytes
// leaning on 0, 1, 2, 254 and 255 (where alpha rules and rounding go wrong), every count
// from 1 to 67 units, every start offset within a 64-byte vector, each plane exactly as
// long as the row with faulting memory right after it (or, every other case, right
// before it). Call it inside ForEachCpuLevel with the row picked for that level.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "simd/cpu_features.h"
#include "support/guarded_buffer.h"

inline uint8_t EdgeLeaningByte(std::mt19937& random) {
  static const uint8_t kEdges[] = {0, 1, 2, 3, 127, 128, 253, 254, 255};
  const uint32_t pick = random();
  return (pick & 1) ? kEdges[(pick >> 1) % 9] : static_cast<uint8_t>(pick >> 8);
}

namespace row_check_detail {

template <typename Row, size_t... I>
void Call(Row& row, uint8_t* const* pointers, size_t count, std::index_sequence<I...>) {
  row(pointers[I]..., count);
}

}  // namespace row_check_detail

// reference and candidate are called as row(plane pointers..., count); unitBytes gives
// each plane's bytes per unit. Every plane is compared, the read-only ones too.
template <size_t kPlanes, typename Reference, typename Candidate>
void ExpectRowMatchesReference(const size_t (&unitBytes)[kPlanes], Reference reference,
                               Candidate candidate, size_t maxCount = 67) {
  std::mt19937 random(20261223);
  for (size_t count = 1; count <= maxCount; ++count) {
    for (size_t offset = 0; offset < 64; ++offset) {
      const GuardSide side = (count + offset) % 2 ? GuardSide::Before : GuardSide::After;
      std::vector<std::unique_ptr<GuardedBuffer>> expected, actual;
      uint8_t* expectedRow[kPlanes];
      uint8_t* actualRow[kPlanes];
      for (size_t p = 0; p < kPlanes; ++p) {
        const size_t bytes = offset + count * unitBytes[p];
        expected.push_back(std::make_unique<GuardedBuffer>(bytes, 0, side));
        actual.push_back(std::make_unique<GuardedBuffer>(bytes, 0, side));
        for (size_t i = 0; i < bytes; ++i)
          (*expected[p])[i] = (*actual[p])[i] = EdgeLeaningByte(random);
        expectedRow[p] = expected[p]->data() + offset;
        actualRow[p] = actual[p]->data() + offset;
      }
      row_check_detail::Call(reference, expectedRow, count, std::make_index_sequence<kPlanes>());
      row_check_detail::Call(candidate, actualRow, count, std::make_index_sequence<kPlanes>());
      for (size_t p = 0; p < kPlanes; ++p) {
        ASSERT_EQ(std::memcmp(expected[p]->data(), actual[p]->data(), expected[p]->size()), 0)
            << CpuLevelName(GetCpuLevel()) << " row, plane " << p << ", " << count
            << " units at offset " << offset;
      }
    }
  }
}

// Which alpha values (or weights) an exhaustive sweep takes: all of them in the optimised
// builds (the win32 and win64 ones, under Wine, in a second or two); in the unoptimised
// sanitizer build, where the full sweep takes several seconds a test, every eighth and
// the values where the arithmetic turns.
inline bool InAlphaSweep(int alpha) {
#if defined(__OPTIMIZE__)
  (void)alpha;
  return true;
#else
  return alpha % 8 == 0 || alpha <= 2 || alpha >= 253 || (alpha >= 127 && alpha <= 129);
#endif
}
