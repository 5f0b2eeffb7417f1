// The shuffles behind the RGB24 rows that blend one colour channel a 16-bit word: the
// frame's bytes widened against zero are channels c, c + 1, ... in order, and the
// overlay's colour and alpha for each come from a 16-byte window of four 32-bit pixels.
// Channel c is byte c % 3 of pixel c / 3; a window starts at pixel q, so the eight
// channels c0 .. c0 + 7 of a 128-bit lane sit in it at places that depend only on
// t = c0 - 3q (0 to 4 when the eight fit the window).
#pragma once

#include <cstddef>

struct ChannelShuffle {
  alignas(16) signed char bytes[16];
};

// Word i takes byte 4 ((t + i) / 3) + (t + i) % 3 of the window, its high byte zero.
constexpr ChannelShuffle ChannelColours(int t) {
  ChannelShuffle m = {};
  for (int i = 0; i < 8; ++i) {
    m.bytes[2 * i] = static_cast<signed char>(4 * ((t + i) / 3) + (t + i) % 3);
    m.bytes[2 * i + 1] = -1;
  }
  return m;
}

// Word i takes the alpha of the same pixel, byte 4 ((t + i) / 3) + 3.
constexpr ChannelShuffle ChannelAlphas(int t) {
  ChannelShuffle m = {};
  for (int i = 0; i < 8; ++i) {
    m.bytes[2 * i] = static_cast<signed char>(4 * ((t + i) / 3) + 3);
    m.bytes[2 * i + 1] = -1;
  }
  return m;
}

inline constexpr ChannelShuffle kChannelColours[5] = {ChannelColours(0), ChannelColours(1),
                                                      ChannelColours(2), ChannelColours(3),
                                                      ChannelColours(4)};
inline constexpr ChannelShuffle kChannelAlphas[5] = {ChannelAlphas(0), ChannelAlphas(1),
                                                     ChannelAlphas(2), ChannelAlphas(3),
                                                     ChannelAlphas(4)};
