// Drives StretchImage, CopyImage and the two resampling kernels with random geometry,
// modes and small random images in exactly sized heap blocks, so that AddressSanitizer
// sees any byte read or written outside either image. Beyond memory safety it checks what
// every call promises: a refusal writes nothing, a success writes only the clipped
// destination rectangle, every written value comes from the source rectangle, and the
// bilinear kernel gives the same bytes at every processor level.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "scale/stretch_image.h"
#include "support/cpu_levels.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  // Mostly small values around an image's size; now and then one that overflows sums.
  LONG Coordinate(bool allowHugePositive) {
    const uint8_t b = Byte();
    if (b < 240) return static_cast<LONG>(b % 18) - 3;
    switch (b & 3) {
      case 0: return INT_MIN;
      case 1: return allowHugePositive ? INT_MAX : -1;
      case 2: return allowHugePositive ? INT_MAX - 1 : 40;
      default: return INT_MIN + 1;
    }
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

struct Image {
  ImageRecord record;
  std::vector<uint8_t> pixels;  // exactly the bytes the header describes
  int64_t rows;
};

void MakeImage(Input& in, Image* image) {
  const uint8_t shape = in.Byte();
  const LONG width = static_cast<LONG>(shape % 11) - 1;
  const LONG height = static_cast<LONG>((shape / 11) % 21) - 10;
  const WORD bitCount = (in.Byte() & 15) == 0 ? 24 : 32;
  std::memset(&image->record, 0, sizeof(image->record));
  BITMAPINFOHEADER& h = image->record.info.bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = bitCount;
  image->rows = height < 0 ? -int64_t{height} : height;
  const size_t rowBytes = width > 0 ? static_cast<size_t>(ImageRowBytes(width, bitCount)) : 0;
  // A heap block of exactly the image: ASan guards both ends; never empty so the pointer
  // is real.
  image->pixels.assign(std::max<size_t>(rowBytes * static_cast<size_t>(image->rows), 1), 0);
  uint32_t state = 0x9E3779B9u ^ (uint32_t{in.Byte()} << 8 | in.Byte());
  for (uint8_t& b : image->pixels) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const uint32_t r = state & 7;
    b = r == 0 ? 0 : r == 1 ? 255 : static_cast<uint8_t>(state >> 8);
  }
  image->record.bits = image->pixels.data();
  image->record.stride = static_cast<LONG>(rowBytes);
}

[[noreturn]] void Fail() { __builtin_trap(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  Image src, dst;
  MakeImage(in, &src);
  MakeImage(in, &dst);
  const uint8_t op = in.Byte() % 4;
  LONG mode = in.Byte() % 4;
  if (mode == 3) mode = 7;
  const LONG dx = in.Coordinate(true), dy = in.Coordinate(true);
  // A huge positive destination size would only make a huge ScaleMap.
  const LONG dw = in.Coordinate(false), dh = in.Coordinate(false);
  const LONG sx = in.Coordinate(true), sy = in.Coordinate(true);
  LONG sw = in.Coordinate(true), sh = in.Coordinate(true);
  if (op == 0) {
    sw = dw;
    sh = dh;
  }

  const std::vector<uint8_t> before = dst.pixels;
  HRESULT hr = E_FAIL;
  switch (op) {
    case 0:
      hr = CopyImage(nullptr, &dst.record, dx, dy, dw, dh, &src.record, sx, sy);
      break;
    case 1:
      hr = StretchImage(nullptr, &dst.record, dx, dy, dw, dh, &src.record, sx, sy, sw, sh, mode, 0);
      break;
    case 2:
      hr = StretchBilinear32(dst.record.bits, &dst.record, dx, dy, dw, dh, src.record.bits,
                             &src.record, sx, sy, sw, sh);
      break;
    default:
      hr = StretchNearest32(dst.record.bits, &dst.record, dx, dy, dw, dh, src.record.bits,
                            &src.record, sx, sy, sw, sh);
      break;
  }
  const bool negative = dx < 0 || dy < 0 || dw < 0 || dh < 0 || sw < 0 || sh < 0;
  if (negative && hr != E_INVALIDARG) Fail();
  if (hr != S_OK) {
    if (hr != E_INVALIDARG || dst.pixels != before) Fail();
    return 0;
  }
  // Every processor level gives the bytes of the top one.
  if (op == 2) {
    const std::vector<uint8_t> top = dst.pixels;
    ForEachCpuLevel([&](CpuLevel) {
      dst.pixels = before;
      dst.record.bits = dst.pixels.data();
      if (StretchBilinear32(dst.record.bits, &dst.record, dx, dy, dw, dh, src.record.bits,
                            &src.record, sx, sy, sw, sh) != S_OK ||
          dst.pixels != top)
        Fail();
    });
  }
  const bool copies = op == 0 || (op == 1 && dw == sw && dh == sh);
  const bool nearest = op == 3 || (op == 1 && !copies && mode == STRETCH_NEAREST);

  // The visible part of the destination rectangle, in memory rows.
  const LONG dstWidth = dst.record.info.bmiHeader.biWidth;
  const int64_t cols = std::min<int64_t>(int64_t{dx} + dw, dstWidth) - dx;
  const int64_t rows = std::min<int64_t>(int64_t{dy} + dh, dst.rows) - dy;
  const LONG srcHeight = src.record.info.bmiHeader.biHeight;
  const LONG dstHeight = dst.record.info.bmiHeader.biHeight;
  const bool opposite = (srcHeight > 0 && dstHeight < 0) || (srcHeight < 0 && dstHeight > 0);
  const int64_t firstRow = opposite ? dy : dst.rows - dy - rows;

  // Source rectangle statistics: the values any written pixel may take.
  const int64_t srcFirst = src.rows - sy - sh;
  const LONG srcWidth = src.record.info.bmiHeader.biWidth;
  auto srcPixel = [&](int64_t x, int64_t row) {
    return src.pixels.data() + (row * srcWidth + x) * 4;
  };
  uint8_t lo[4] = {255, 255, 255, 255}, hi[4] = {0, 0, 0, 0};
  for (int64_t r = srcFirst; r < srcFirst + sh; ++r)
    for (int64_t x = sx; x < int64_t{sx} + sw; ++x)
      for (int c = 0; c < 4; ++c) {
        lo[c] = std::min(lo[c], srcPixel(x, r)[c]);
        hi[c] = std::max(hi[c], srcPixel(x, r)[c]);
      }

  for (int64_t row = 0; row < dst.rows; ++row) {
    for (int64_t x = 0; x < dstWidth; ++x) {
      const uint8_t* p = dst.pixels.data() + (row * dstWidth + x) * 4;
      const bool inside = cols > 0 && rows > 0 && x >= dx && x < dx + cols && row >= firstRow &&
                          row < firstRow + rows;
      if (!inside) {
        if (std::memcmp(p, before.data() + (p - dst.pixels.data()), 4) != 0) Fail();
        continue;
      }
      if (copies || nearest) {
        bool found = false;
        for (int64_t r = srcFirst; r < srcFirst + sh && !found; ++r)
          for (int64_t sxi = sx; sxi < int64_t{sx} + sw && !found; ++sxi)
            found = std::memcmp(p, srcPixel(sxi, r), 4) == 0;
        if (!found) Fail();
      } else {
        for (int c = 0; c < 4; ++c)
          if (p[c] < lo[c] || p[c] > hi[c]) Fail();
      }
    }
  }
  return 0;
}
