// Overlay pixels for the benchmarks, shared by kv_compare and the Google Benchmark programs.
#pragma once

#include <cstddef>
#include <algorithm>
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

// A logo as a host hands one over: a clear background, an opaque disc and an opaque bar
// with lettering cut out of it, edges smoothed over about two pixels. Most pixels and
// most pairs of neighbours are wholly clear or wholly opaque. BGRA, top row first.
inline void FillLogoPixels(uint8_t* bgra, int width, int height) {
  const auto ramp = [](double distance) {  // alpha of a pixel `distance` inside an edge
    const double a = 128 + 64 * distance;
    return a <= 0 ? 0 : a >= 255 ? 255 : static_cast<int>(a);
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x, bgra += 4) {
      const double dx = x - 0.25 * width, dy = y - 0.4 * height;
      const double disc = 0.2 * height - __builtin_sqrt(dx * dx + dy * dy);
      const double barX = std::min(x - 0.35 * width, 0.95 * width - x);
      const double barY = std::min(y - 0.3 * height, 0.5 * height - y);
      double bar = std::min(barX, barY);
      // Lettering: vertical strokes cut out of the bar.
      const int stroke = (x / 12) % 3;
      if (stroke == 1 && y > 0.34 * height && y < 0.46 * height)
        bar = std::min(bar, -std::min(x % 12 - 0.0, 11.0 - x % 12) + 1.0);
      const int alpha = std::max(ramp(disc), ramp(bar));
      bgra[0] = static_cast<uint8_t>(40 + x % 200);
      bgra[1] = static_cast<uint8_t>(90 + y % 150);
      bgra[2] = static_cast<uint8_t>(200 - (x + y) % 180);
      bgra[3] = static_cast<uint8_t>(alpha);
    }
  }
}
