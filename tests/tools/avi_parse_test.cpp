// The AVI parser on bytes laid out by hand: the chunk walker's three ways to stop, the
// layout of a file's headers, and the checks that tell a stream the tool reads from one
// no reader plays. Natively and under Wine alike.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "avi_parse.h"
#include "riff_builder.h"
#include "support/guarded_buffer.h"

namespace {

using riff_test::AviFile;
using riff_test::MainHeader;
using riff_test::Riff;
using riff_test::StreamHeader;
using riff_test::VideoFormat;

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The bytes at the end of a guarded buffer, so that a read past them faults.
class Bytes {
 public:
  explicit Bytes(const std::vector<uint8_t>& bytes) : m_buffer(bytes.size()) {
    if (!bytes.empty()) std::memcpy(m_buffer.data(), bytes.data(), bytes.size());
  }
  const uint8_t* data() { return m_buffer.data(); }
  size_t size() const { return m_buffer.size(); }

 private:
  GuardedBuffer m_buffer;
};

// The codes a walk over [0, end) finds, and how it stopped.
std::string Walk(const std::vector<uint8_t>& file, uint64_t end, RiffWalker::Stop* stop) {
  Bytes bytes(file);
  RiffWalker walker(MemoryRiffReader(bytes.data(), bytes.size()), 0, end);
  std::string codes;
  RiffChunk chunk;
  while (walker.Next(&chunk)) codes += Narrow(FourCCText(chunk.code)) + " ";
  *stop = walker.Stopped();
  return codes;
}

TEST(RiffWalker, StopsAtTheEndAtACutHeaderAndAtAChunkThatClaimsTooMuch) {
  // "abcd" of 3 bytes (and its pad byte), then "efgh" of 4: 12 + 12 bytes.
  Riff two;
  two.Chunk("abcd", Riff().Zeros(3)).Chunk("efgh", Riff().Zeros(4));
  const std::vector<uint8_t>& file = two.Bytes();
  ASSERT_EQ(file.size(), 24u);
  RiffWalker::Stop stop;
  EXPECT_EQ(Walk(file, 24, &stop), "abcd efgh ");
  EXPECT_EQ(stop, RiffWalker::END);
  // The range ends inside the second chunk: it claims more than the range holds.
  EXPECT_EQ(Walk(file, 20, &stop), "abcd ");
  EXPECT_EQ(stop, RiffWalker::OVERRUN);
  // The file ends inside the second chunk's header, though the range goes on.
  std::vector<uint8_t> cut(file.begin(), file.begin() + 16);
  EXPECT_EQ(Walk(cut, 24, &stop), "abcd ");
  EXPECT_EQ(stop, RiffWalker::CUT);
  // Fewer than 8 bytes left in the range: no header fits, the walk is over.
  EXPECT_EQ(Walk(file, 19, &stop), "abcd ");
  EXPECT_EQ(stop, RiffWalker::END);
}

TEST(RiffWalker, ASizeNear4GiBDoesNotWrapThePosition) {
  Riff one;
  one.Chunk("abcd", Riff().Zeros(4));
  std::vector<uint8_t> file = one.Bytes();
  file[4] = 0xff, file[5] = 0xff, file[6] = 0xff, file[7] = 0xff;
  RiffWalker::Stop stop;
  EXPECT_EQ(Walk(file, file.size(), &stop), "");
  EXPECT_EQ(stop, RiffWalker::OVERRUN);
  // Within a range that large it is a chunk, and the next one is past the file: cut.
  EXPECT_EQ(Walk(file, 1ull << 40, &stop), "abcd ");
  EXPECT_EQ(stop, RiffWalker::CUT);
}

TEST(ParseAviLayout, FindsTheStreamsTheCountsAndTheFrames) {
  Riff headers;
  headers.Chunk("avih", MainHeader(7))
      .List("strl", Riff().Chunk("strh", StreamHeader("auds", 44100)).Chunk("strf", Riff().Zeros(16)))
      .List("strl", Riff().Chunk("strh", StreamHeader("vids", 75)).Chunk("strf", VideoFormat(24, 0)));
  std::vector<uint8_t> file = AviFile(headers);
  Bytes bytes(file);
  AviLayout layout;
  std::wstring problem;
  ASSERT_EQ(ParseAviLayout(bytes.data(), bytes.size(), &layout, &problem), AviParse::OK)
      << Narrow(problem);
  ASSERT_EQ(layout.streams.size(), 2u);
  EXPECT_EQ(layout.streams[0].type, FourCC("auds"));
  EXPECT_EQ(layout.streams[1].length, 75u);
  EXPECT_EQ(layout.streams[1].rate, 25u);
  EXPECT_EQ(layout.streams[1].format.size(), 40u);
  EXPECT_EQ(layout.FirstVideo(), 1);
  EXPECT_EQ(layout.Frames(), 75);  // the video's length, not the audio's or avih's
  // The movi list is the file's last 12 + 14 bytes: its code, then one chunk of 6.
  EXPECT_EQ(layout.moviStart, file.size() - 14);
  EXPECT_EQ(layout.moviEnd, file.size());
  EXPECT_EQ(layout.riffEnd, file.size());
}

TEST(ParseAviLayout, TellsNoAviFromADamagedOne) {
  Riff good;
  good.Chunk("avih", MainHeader(3)).List("strl", Riff().Chunk("strh", StreamHeader("vids", 3)));
  std::vector<uint8_t> file = AviFile(good);
  std::vector<uint8_t> wave = file;
  wave[8] = 'W';
  std::vector<uint8_t> lyingStrl = file;
  // The strl list's size, 4 bytes before its type, set near 4 GiB.
  size_t strl = 0;
  for (size_t i = 0; i + 4 <= file.size() && strl == 0; ++i)
    if (std::memcmp(&file[i], "strl", 4) == 0) strl = i;
  ASSERT_NE(strl, 0u);
  lyingStrl[strl - 4] = 0xf8, lyingStrl[strl - 3] = 0xff, lyingStrl[strl - 2] = 0xff,
  lyingStrl[strl - 1] = 0xff;
  Riff shortHeader;
  shortHeader.List("strl", Riff().Chunk("strh", Riff().Zeros(20)));
  Riff noHeader;
  noHeader.List("strl", Riff().Chunk("strf", VideoFormat(24, 0)));
  Riff noMovi;
  noMovi.Code("AVI ").List("hdrl", good);
  Riff noMoviFile;
  noMoviFile.Chunk("RIFF", noMovi);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    AviParse result;
    const wchar_t* problem;
  };
  const Case cases[] = {
      {"good", file, AviParse::OK, L""},
      {"wave", wave, AviParse::NOT_AVI, L""},
      {"eleven bytes", std::vector<uint8_t>(file.begin(), file.begin() + 11), AviParse::NOT_AVI, L""},
      {"lying strl", lyingStrl, AviParse::DAMAGED, L"claims 4294967288 bytes, more than the 'hdrl' list"},
      {"short strh", AviFile(shortHeader), AviParse::DAMAGED, L"stream 0's header (strh) is 20 bytes"},
      {"no strh", AviFile(noHeader), AviParse::DAMAGED, L"stream 0 has no header (strh)"},
      {"no movi", noMoviFile.Bytes(), AviParse::DAMAGED, L"no frame list (movi)"},
      {"cut in hdrl", std::vector<uint8_t>(file.begin(), file.begin() + 40), AviParse::DAMAGED,
       L"the file ends inside the 'hdrl' list at byte 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes(c.bytes);
    AviLayout layout;
    std::wstring problem;
    EXPECT_EQ(ParseAviLayout(bytes.data(), bytes.size(), &layout, &problem), c.result);
    EXPECT_NE(problem.find(c.problem), std::wstring::npos) << Narrow(problem);
  }
}

AviStream Video(int32_t width, int32_t height, uint16_t bits, const char* compression,
                uint32_t scale = 1, uint32_t rate = 25) {
  AviStream s;
  s.type = FourCC("vids");
  s.scale = scale;
  s.rate = rate;
  Riff f;
  f.U32(40).U32(static_cast<uint32_t>(width)).U32(static_cast<uint32_t>(height)).Word(1).Word(bits);
  if (compression == nullptr)
    f.U32(0);
  else
    f.Code(compression);
  f.Zeros(20);
  s.format = f.Bytes();
  return s;
}

TEST(CheckAviVideo, GivesEachRawLayoutsFrameBytesAndTheFrameTime) {
  struct Case {
    AviStream stream;
    bool raw;
    uint64_t frameBytes;
    int64_t frameTime;
  };
  const Case cases[] = {
      // RGB rows are padded to 4 bytes: 5 pixels of 3 bytes take 16.
      {Video(16, 8, 24, nullptr), true, 16 * 3 * 8, 400000},
      {Video(5, -3, 24, nullptr), true, 16 * 3, 400000},
      {Video(5, 3, 32, nullptr), true, 20 * 3, 400000},
      {Video(16, 8, 16, "YUY2"), true, 16 * 8 * 2, 400000},
      {Video(16, 8, 16, "UYVY"), true, 16 * 8 * 2, 400000},
      {Video(16, 8, 12, "NV12"), true, 16 * 8 * 3 / 2, 400000},
      {Video(16, 8, 12, "YV12"), true, 192, 400000},
      {Video(16, 8, 12, "I420"), true, 192, 400000},
      // 30000/1001 frames a second: 10^7 * 1001 / 30000 = 333666.67, taken down.
      {Video(16, 8, 24, nullptr, 1001, 30000), true, 384, 333666},
      // Compressed, or RGB the filter does not take: for the system's decoders.
      {Video(16, 8, 24, "MJPG"), false, 0, 400000},
      {Video(16, 8, 16, nullptr), false, 16 * 2 * 8, 400000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frameBytes);
    AviVideo video;
    std::wstring problem;
    ASSERT_TRUE(CheckAviVideo(c.stream, &video, &problem)) << Narrow(problem);
    EXPECT_EQ(video.raw, c.raw);
    if (c.raw || c.frameBytes != 0) EXPECT_EQ(video.frameBytes, c.frameBytes);
    EXPECT_EQ(video.frameTime, c.frameTime);
  }
}

TEST(CheckAviVideo, RefusesWhatNoReaderPlaysAndSaysWhy) {
  AviStream shortFormat = Video(16, 8, 24, nullptr);
  shortFormat.format.resize(39);
  AviStream bigHeader = Video(16, 8, 24, nullptr);
  bigHeader.format[0] = 41;
  struct Case {
    AviStream stream;
    const wchar_t* problem;
  };
  const Case cases[] = {
      {shortFormat, L"the video format is 39 bytes, less than a BITMAPINFOHEADER"},
      {bigHeader, L"biSize of 41 does not fit its 40 bytes"},
      {Video(0, 8, 24, nullptr), L"a frame size of 0x8 pixels"},
      {Video(-16, 8, 24, nullptr), L"a frame size of -16x8 pixels"},
      {Video(65537, 8, 24, nullptr), L"a frame size of 65537x8 pixels"},
      {Video(16, 0, 24, nullptr), L"a frame size of 16x0 pixels"},
      {Video(16, -65537, 24, nullptr), L"a frame size of 16x-65537 pixels"},
      {Video(16, 8, 24, nullptr, 0, 25), L"a frame rate of 25/0"},
      {Video(16, 8, 24, nullptr, 1, 0), L"a frame rate of 0/1"},
      {Video(16, 8, 24, nullptr, 1, 0xffffffffu), L"which gives no usable frame time"},
      {Video(16, 8, 24, nullptr, 0xffffffffu, 1), L"which gives no usable frame time"},
      {Video(16, 8, 7, nullptr), L"RGB video of 7 bits a pixel"},
      {Video(16, 8, 12, "YUY2"), L"YUY2 video of 12 bits a pixel; YUY2 has 16"},
      {Video(16, 8, 16, "NV12"), L"NV12 video of 16 bits a pixel; NV12 has 12"},
      // 16384 x 16384 x 4 bytes = 1 GiB: more than a RIFF of the output holds.
      {Video(16384, 16384, 32, nullptr), L"frames of 1073741824 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.problem));
    AviVideo video;
    std::wstring problem;
    EXPECT_FALSE(CheckAviVideo(c.stream, &video, &problem));
    EXPECT_NE(problem.find(c.problem), std::wstring::npos) << Narrow(problem);
  }
}

AviStream Audio(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t bytesPerSecond,
                uint16_t blockAlign, uint16_t bits, size_t extra = 0) {
  AviStream s;
  s.type = FourCC("auds");
  Riff f;
  f.Word(tag).Word(channels).U32(rate).U32(bytesPerSecond).Word(blockAlign).Word(bits);
  if (extra > 0) f.Word(static_cast<uint16_t>(extra)).Zeros(extra);
  s.format = f.Bytes();
  return s;
}

TEST(CheckAviAudio, TakesConsistentFormatsAndRefusesTheRest) {
  struct Case {
    AviStream stream;
    bool ok;
    bool linear;
    const wchar_t* problem;
  };
  const Case cases[] = {
      {Audio(1, 2, 44100, 176400, 4, 16), true, true, L""},
      {Audio(1, 1, 8000, 8000, 1, 8), true, true, L""},
      {Audio(3, 2, 48000, 384000, 8, 32), true, true, L""},
      {Audio(0x55, 2, 44100, 16000, 1, 0), true, false, L""},  // MP3: for the decoders
      {Audio(2, 1, 22050, 11155, 512, 4, 32), true, false, L""},  // ADPCM with its table
      {Audio(1, 0, 44100, 176400, 4, 16), false, false, L"audio of 0 channels"},
      {Audio(1, 65535, 44100, 176400, 4, 16), false, false, L"audio of 65535 channels"},
      {Audio(1, 2, 0, 176400, 4, 16), false, false, L"audio of 0 samples"},
      {Audio(1, 2, 44100, 0, 4, 16), false, false, L"0 bytes a second"},
      {Audio(1, 2, 44100, 176400, 0, 16), false, false, L"in blocks of 0"},
      {Audio(1, 1, 8000, 2, 2, 16), false, false, L"these do not fit together"},
      {Audio(1, 2, 44100, 176400, 2, 16), false, false, L"these do not fit together"},
      {Audio(1, 2, 44100, 132300, 3, 12), false, false, L"these do not fit together"},
      {Audio(3, 1, 8000, 16000, 2, 16), false, false, L"float audio of 1 channels, 16 bits"},
      {Audio(2, 1, 8000, 16000, 2, 16), false, false, L"an ADPCM audio format without"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.problem));
    AviAudio audio;
    std::wstring problem;
    EXPECT_EQ(CheckAviAudio(c.stream, &audio, &problem), c.ok) << Narrow(problem);
    if (c.ok) EXPECT_EQ(audio.linear, c.linear);
    EXPECT_NE(problem.find(c.problem), std::wstring::npos) << Narrow(problem);
  }
}

}  // namespace
