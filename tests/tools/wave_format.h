// Linear audio formats for the tools' tests: 8 kHz mono 16-bit unless a test says otherwise.
#pragma once

#include <windows.h>
#include <mmreg.h>

#include <vector>

inline WAVEFORMATEX LinearWave(WORD tag, WORD channels = 1, DWORD rate = 8000, WORD bits = 16) {
  WAVEFORMATEX w = {};
  w.wFormatTag = tag;
  w.nChannels = channels;
  w.nSamplesPerSec = rate;
  w.wBitsPerSample = bits;
  w.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  w.nAvgBytesPerSec = rate * w.nBlockAlign;
  return w;
}

// The same format as the bytes of an AVI strf chunk.
inline std::vector<BYTE> WaveFormat(WORD tag, WORD channels = 1, DWORD rate = 8000,
                                    WORD bits = 16) {
  WAVEFORMATEX w = LinearWave(tag, channels, rate, bits);
  const BYTE* p = reinterpret_cast<const BYTE*>(&w);
  return std::vector<BYTE>(p, p + sizeof(w));
}
