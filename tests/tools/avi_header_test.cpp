// Reading the frame count and video format out of the headers of an AVI file, from
// bytes laid out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "avi_header.h"
#include "riff_builder.h"
#include "support/guarded_buffer.h"

namespace {

using riff_test::AviFile;
using riff_test::MainHeader;
using riff_test::Riff;
using riff_test::StreamHeader;
using riff_test::VideoFormat;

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

TEST(ParseAviHeader, ListsEachAudioStreamsFormatTagInOrder) {
  // IMA ADPCM (0x11), then PCM (1), then a stream without a format; the video between.
  Riff headers;
  headers.Chunk("avih", MainHeader(3))
      .List("strl", Riff().Chunk("strh", StreamHeader("auds", 9)).Chunk("strf", Riff().Word(0x11).Zeros(14)))
      .List("strl", Riff().Chunk("strh", StreamHeader("vids", 3)).Chunk("strf", VideoFormat(24, 0)))
      .List("strl", Riff().Chunk("strh", StreamHeader("auds", 9)).Chunk("strf", Riff().Word(1).Zeros(14)))
      .List("strl", Riff().Chunk("strh", StreamHeader("auds", 9)));
  bool ok = false;
  AviHeaderInfo info = Parse(AviFile(headers), &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(info.audioTags, (std::vector<WORD>{0x11, 1, 0}));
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
