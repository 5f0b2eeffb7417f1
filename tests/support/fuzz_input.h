// Reads a fuzzer's bytes as numbers; past the end every byte reads as 0, so any input,
// however short, drives a whole case.
#pragma once

#include <cstddef>
#include <cstdint>

struct FuzzInput {
  const uint8_t* data;
  size_t size;

  uint32_t Take(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      v = (v << 8) | (size ? *data : 0);
      if (size) ++data, --size;
    }
    return v;
  }
  // Mostly small values around the pictures' edges, now and then anything at all.
  int32_t Coordinate() {
    const uint32_t pick = Take(1);
    if (pick < 200) return static_cast<int32_t>(pick % 48) - 16;
    return static_cast<int32_t>(Take(4));
  }
};
