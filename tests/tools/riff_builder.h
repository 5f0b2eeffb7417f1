// Hand-laid RIFF bytes for the AVI tests: chunks, lists, the headers of a small AVI file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace riff_test {

// Builds RIFF chunks: a chunk is its code, its little-endian size, its data, a pad byte
// when the size is odd.
class Riff {
 public:
  Riff& Code(const char* code) {
    bytes_.insert(bytes_.end(), code, code + 4);
    return *this;
  }
  Riff& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Riff& Word(uint16_t v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  Riff& Zeros(size_t n) {
    bytes_.insert(bytes_.end(), n, 0);
    return *this;
  }
  Riff& Chunk(const char* code, const Riff& data) {
    Code(code).U32(static_cast<uint32_t>(data.bytes_.size()));
    bytes_.insert(bytes_.end(), data.bytes_.begin(), data.bytes_.end());
    if (data.bytes_.size() & 1) bytes_.push_back(0);
    return *this;
  }
  Riff& List(const char* type, const Riff& body) {
    Riff data;
    data.Code(type);
    data.bytes_.insert(data.bytes_.end(), body.bytes_.begin(), body.bytes_.end());
    return Chunk("LIST", data);
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

inline Riff MainHeader(uint32_t totalFrames) {
  Riff avih;
  avih.U32(100000).U32(0).U32(0).U32(0).U32(totalFrames).Zeros(36);  // 56 bytes
  return avih;
}

inline Riff StreamHeader(const char* type, uint32_t length) {
  Riff strh;
  strh.Code(type).Code("\0\0\0\0").U32(0).U32(0).U32(0).U32(1).U32(25).U32(0).U32(length)
      .Zeros(20);  // 56 bytes; dwLength at offset 32
  return strh;
}

// RIFF "AVI " holding the header list and, after it, a movi list with one frame.
inline std::vector<uint8_t> AviFile(const Riff& headers) {
  Riff body;
  body.Code("AVI ").List("hdrl", headers).List("movi", Riff().Chunk("00db", Riff().Zeros(6)));
  Riff file;
  file.Chunk("RIFF", body);
  return file.Bytes();
}

// A BITMAPINFOHEADER: biSize, biWidth, biHeight, biPlanes, biBitCount, biCompression,
// then 20 bytes of the rest.
inline Riff VideoFormat(uint16_t bitCount, uint32_t compression) {
  Riff strf;
  strf.U32(40).U32(16).U32(8).Word(1).Word(bitCount).U32(compression).Zeros(20);
  return strf;
}

}  // namespace riff_test
