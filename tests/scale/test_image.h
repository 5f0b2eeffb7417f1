// Test images for the scaling kernels: pixels in a GuardedBuffer, so that a stray read or
// write just past either end faults, wrapped as an image record the way a host's bitmap
// is.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <vector>

#include "image/image_utility.h"
#include "support/guarded_buffer.h"

struct Pixel {
  BYTE b, g, r, a;
  bool operator==(const Pixel& o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
  bool operator!=(const Pixel& o) const { return !(*this == o); }
  // Channels in memory order: 0 blue, 1 green, 2 red, 3 alpha.
  int Channel(int i) const { return i == 0 ? b : i == 1 ? g : i == 2 ? r : a; }
  void SetChannel(int i, int v) {
    BYTE* c[4] = {&b, &g, &r, &a};
    *c[i] = static_cast<BYTE>(v);
  }
};

inline std::ostream& operator<<(std::ostream& os, const Pixel& p) {
  return os << "(" << int{p.b} << "," << int{p.g} << "," << int{p.r} << "," << int{p.a} << ")";
}

// An opaque grey: the worked values of a single channel land in all three colours.
inline Pixel Grey(int v, int a = 255) {
  return {static_cast<BYTE>(v), static_cast<BYTE>(v), static_cast<BYTE>(v), static_cast<BYTE>(a)};
}

class TestImage {
 public:
  TestImage(CImageUtility& utility, LONG width, LONG height, GuardSide side = GuardSide::After,
            WORD bitCount = 32, BYTE fill = 0)
      : m_utility(utility),
        m_width(width),
        m_rows(height < 0 ? -height : height),
        m_rowBytes(static_cast<size_t>(ImageRowBytes(width, bitCount))),
        m_buffer(m_rowBytes * static_cast<size_t>(m_rows), fill, side) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bitCount;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = static_cast<DWORD>(m_buffer.size());
    // Wrapping records never use the handle; any non-null value will do.
    m_record = utility.CreateImageFromDib(reinterpret_cast<HBITMAP>(uintptr_t{1}),
                                          m_buffer.data(), &info);
  }
  ~TestImage() { m_utility.FreeImageFromDib(m_record); }
  TestImage(const TestImage&) = delete;
  TestImage& operator=(const TestImage&) = delete;

  ImageRecord* record() const { return m_record; }
  BYTE* bits() { return m_buffer.data(); }
  LONG width() const { return m_width; }
  LONG rows() const { return m_rows; }

  Pixel At(LONG col, LONG memoryRow) const {
    Pixel p;
    std::memcpy(&p, m_buffer.data() + Offset(col, memoryRow), 4);
    return p;
  }
  void Set(LONG col, LONG memoryRow, Pixel p) {
    std::memcpy(m_buffer.data() + Offset(col, memoryRow), &p, 4);
  }
  std::vector<Pixel> MemoryRow(LONG memoryRow) const {
    std::vector<Pixel> row;
    for (LONG x = 0; x < m_width; ++x) row.push_back(At(x, memoryRow));
    return row;
  }
  void SetMemoryRow(LONG memoryRow, std::initializer_list<Pixel> pixels) {
    LONG x = 0;
    for (const Pixel& p : pixels) Set(x++, memoryRow, p);
  }
  // Every byte, for checking that nothing changed.
  std::vector<BYTE> Bytes() const {
    return std::vector<BYTE>(m_buffer.data(), m_buffer.data() + m_buffer.size());
  }

 private:
  size_t Offset(LONG col, LONG memoryRow) const {
    return static_cast<size_t>(memoryRow) * m_rowBytes + 4 * static_cast<size_t>(col);
  }

  CImageUtility& m_utility;
  LONG m_width;
  LONG m_rows;
  size_t m_rowBytes;
  GuardedBuffer m_buffer;
  ImageRecord* m_record = nullptr;
};

// Pixels whose bytes lean toward 0 and 255, where alpha shortcuts and rounding go wrong.
class PixelSource {
 public:
  explicit PixelSource(uint32_t seed) : m_state(seed ? seed : 1) {}
  uint32_t Next() {  // xorshift32
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return m_state;
  }
  BYTE Byte() {
    const uint32_t r = Next();
    switch (r & 7) {
      case 0: return 0;
      case 1: return 255;
      case 2: return static_cast<BYTE>((r >> 8) % 3 == 2 ? 254 : 1 + (r >> 8) % 3);  // 1, 2, 254
      default: return static_cast<BYTE>(r >> 8);
    }
  }
  void Fill(TestImage& image) {
    for (LONG y = 0; y < image.rows(); ++y)
      for (LONG x = 0; x < image.width(); ++x) image.Set(x, y, {Byte(), Byte(), Byte(), Byte()});
  }

 private:
  uint32_t m_state;
};
