// Overlay pixels for the benchmarks, shared by kv_compare and the Google Benchmark programs.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes leaning to alpha 0 and 255, as subtitles do, with colours all over: BGRA pixels.
inline void FillSubtitlePixels(uint8_t* bgra, size_t pixels, uint32_t seed) {
  uint32_t state = seed;
  for (size_t i = 0; i < pixels; ++i, bgra += 4) {
    state = state * 1664525u + 1013904223u;
    bgra[0] = static_cast<uint8_t>(state >> 8);
    bgra[1] = static_cast<uint8_t>(state >> 16);
    bgra[2] = static_cast<uint8_t>(state >> 24);
    const unsigned pick = (state >> 4) & 7;
    bgra[3] = pick < 3 ? 0 : pick < 6 ? 255 : static_cast<uint8_t>(state);
  }
}
