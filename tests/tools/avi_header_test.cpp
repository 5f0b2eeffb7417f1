// Reading the frame count and video format out of the headers of an AVI file, from
// bytes laid out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "avi_header.h"
#include "support/guarded_buffer.h"

namespace {

// Builds RIFF chunks: a chunk is its code, its little-endian size, its data, a pad byte
// when the size is odd.
class Riff {
 public:
  Riff& Code(const char* code) {
    bytes_.insert(bytes_.end(), code, code + 4);
    return *this;
  }
  Riff& U32(DWORD v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<BYTE>(v >> (8 * i)));
    return *this;
  }
  Riff& Word(WORD v) {
    bytes_.push_back(static_cast<BYTE>(v));
    bytes_.push_back(static_cast<BYTE>(v >> 8));
    return *this;
  }
  Riff& Zeros(size_t n) {
    bytes_.insert(bytes_.end(), n, 0);
    return *this;
  }
  Riff& Chunk(const char* code, const Riff& data) {
    Code(code).U32(static_cast<DWORD>(data.bytes_.size()));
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
  const std::vector<BYTE>& Bytes() const { return bytes_; }

 private:
  std::vector<BYTE> bytes_;
};

Riff MainHeader(DWORD totalFrames) {
  Riff avih;
  avih.U32(100000).U32(0).U32(0).U32(0).U32(totalFrames).Zeros(36);  // 56 bytes
  return avih;
}

Riff StreamHeader(const char* type, DWORD length) {
  Riff strh;
  strh.Code(type).Code("\0\0\0\0").U32(0).U32(0).U32(0).U32(1).U32(25).U32(0).U32(length)
      .Zeros(20);  // 56 bytes; dwLength at offset 32
  return strh;
}

// RIFF "AVI " holding the header list and, after it, a movi list with one frame.
std::vector<BYTE> AviFile(const Riff& headers) {
  Riff body;
  body.Code("AVI ").List("hdrl", headers).List("movi", Riff().Chunk("00db", Riff().Zeros(6)));
  Riff file;
  file.Chunk("RIFF", body);
  return file.Bytes();
}

// A BITMAPINFOHEADER: biSize, biWidth, biHeight, biPlanes, biBitCount, biCompression,
// then 20 bytes of the rest.
Riff VideoFormat(WORD bitCount, DWORD compression) {
  Riff strf;
  strf.U32(40).U32(16).U32(8).Word(1).Word(bitCount).U32(compression).Zeros(20);
  return strf;
}

// Parses from a buffer that ends at a guard page, so a read past the bytes faults.
AviHeaderInfo Parse(const std::vector<BYTE>& bytes, bool* ok) {
  GuardedBuffer buffer(bytes.size());
  std::memcpy(buffer.data(), bytes.data(), bytes.size());
  AviHeaderInfo info;
  *ok = ParseAviHeader(buffer.data(), bytes.size(), &info);
  return info;
}

LONGLONG Count(const std::vector<BYTE>& bytes, bool* ok) { return Parse(bytes, ok).frames; }

TEST(ParseAviHeader, TakesTheVideoStreamLength) {
  // An audio stream first: its length must not be taken for the video's.
  Riff headers;
  headers.Chunk("avih", MainHeader(7))
      .List("strl", Riff().Chunk("strh", StreamHeader("auds", 44100)))
      .List("strl", Riff().Chunk("strh", StreamHeader("vids", 75)));
  bool ok = false;
  EXPECT_EQ(Count(AviFile(headers), &ok), 75);
  EXPECT_TRUE(ok);
}

TEST(ParseAviHeader, PrefersTheOpenDmlTotalOverTheFirstRiff) {
  Riff headers;
  headers.Chunk("avih", MainHeader(1000))
      .List("strl", Riff().Chunk("strh", StreamHeader("vids", 1000)))
      .List("odml", Riff().Chunk("dmlh", Riff().U32(5000).Zeros(244)));
  bool ok = false;
  EXPECT_EQ(Count(AviFile(headers), &ok), 5000);
  EXPECT_TRUE(ok);
}

TEST(ParseAviHeader, FallsBackToTheMainHeader) {
  Riff headers;
  headers.Chunk("avih", MainHeader(12));
  bool ok = false;
  EXPECT_EQ(Count(AviFile(headers), &ok), 12);
  EXPECT_TRUE(ok);
}

TEST(ParseAviHeader, RefusesWhatIsNoAviHeader) {
  Riff headers;
  headers.Chunk("avih", MainHeader(3))
      .List("strl", Riff().Chunk("strh", StreamHeader("vids", 3)));
  std::vector<BYTE> good = AviFile(headers);

  std::vector<BYTE> notRiff = good;
  notRiff[0] = 'X';
  std::vector<BYTE> wave = good;
  wave[8] = 'W';
  std::vector<BYTE> cut(good.begin(), good.begin() + 40);  // inside the hdrl list
  Riff empty;
  std::vector<BYTE> noHeaders = AviFile(empty);

  const std::vector<BYTE>* cases[] = {&notRiff, &wave, &cut, &noHeaders};
  for (const std::vector<BYTE>* bytes : cases) {
    bool ok = true;
    Count(*bytes, &ok);
    EXPECT_FALSE(ok) << bytes->size() << " bytes";
  }
  std::vector<BYTE> tooShort(good.begin(), good.begin() + 11);
  bool ok = true;
  Count(tooShort, &ok);
  EXPECT_FALSE(ok);
}

TEST(ParseAviHeader, ChunkSizesThatLieEndTheWalkInsideTheBuffer) {
  Riff headers;
  headers.Chunk("avih", MainHeader(3))
      .List("strl", Riff().Chunk("strh", StreamHeader("vids", 3)));
  std::vector<BYTE> bytes = AviFile(headers);
  // The avih chunk at byte 24 claims nearly 4 GiB; nothing past the buffer may be read.
  bytes[28] = 0xf0;
  bytes[29] = 0xff;
  bytes[30] = 0xff;
  bytes[31] = 0xff;
  bool ok = true;
  Count(bytes, &ok);
  EXPECT_FALSE(ok);
}

}  // namespace

namespace {

TEST(ParseAviHeader, GivesTheFirstVideoStreamsFormat) {
  struct FormatCase {
    WORD bitCount;
    DWORD compression;
    const wchar_t* name;
  };
  const FormatCase cases[] = {
      {24, 0, L"RGB24"},
      {16, 0, L"RGB555"},
      {16, 0x32595559, L"YUY2"},  // 'Y' 'U' 'Y' '2'
      {24, 0x47504A4D, L"MJPG"},
  };
  for (const FormatCase& c : cases) {
    // An audio stream's format first must not be taken for the video's.
    Riff headers;
    headers.Chunk("avih", MainHeader(3))
        .List("strl", Riff().Chunk("strh", StreamHeader("auds", 9)).Chunk("strf", VideoFormat(8, 1)))
        .List("strl", Riff().Chunk("strh", StreamHeader("vids", 3))
                          .Chunk("strf", VideoFormat(c.bitCount, c.compression)));
    bool ok = false;
    AviHeaderInfo info = Parse(AviFile(headers), &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(info.haveVideoFormat);
    EXPECT_EQ(info.bitCount, c.bitCount);
    EXPECT_EQ(info.compression, c.compression);
    EXPECT_EQ(AviVideoFormatName(info), c.name);
  }
}

TEST(ParseAviHeader, AStreamWithoutFormatHasNoName) {
  Riff headers;
  headers.Chunk("avih", MainHeader(3)).List("strl", Riff().Chunk("strh", StreamHeader("vids", 3)));
  bool ok = false;
  AviHeaderInfo info = Parse(AviFile(headers), &ok);
  ASSERT_TRUE(ok);
  EXPECT_FALSE(info.haveVideoFormat);
  EXPECT_EQ(AviVideoFormatName(info), L"(unknown)");
}

}  // namespace
