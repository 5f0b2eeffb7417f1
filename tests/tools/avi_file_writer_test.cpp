// The AVI layout written chunk by chunk into memory, with RIFF limits small enough that a
// few chunks spill into AVIX RIFFs: every chunk must be found, with its bytes, by walking
// the 'movi' lists, through the OpenDML indexes and (first RIFF) through idx1.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "avi_file_reader.h"
#include "avi_file_writer.h"
#include "avi_header.h"
#include "wave_format.h"

namespace {

using avi_test::Found;
using avi_test::U16;
using avi_test::U32;

class MemoryOutput : public AviOutput {
 public:
  // The append numbered failAt (from 1) and all after it fail with failure.
  explicit MemoryOutput(int failAt = 0, HRESULT failure = S_OK)
      : m_failAt(failAt), m_failure(failure) {}
  HRESULT Append(const void* data, DWORD size) override {
    if (m_failAt > 0 && ++m_appends >= m_failAt) return m_failure;
    const BYTE* p = static_cast<const BYTE*>(data);
    bytes.insert(bytes.end(), p, p + size);
    return S_OK;
  }
  HRESULT Patch(ULONGLONG offset, const void* data, DWORD size) override {
    if (offset + size > bytes.size()) return E_INVALIDARG;
    std::memcpy(bytes.data() + offset, data, size);
    return S_OK;
  }
  std::vector<BYTE> bytes;

 private:
  int m_failAt;
  HRESULT m_failure;
  int m_appends = 0;
};

std::vector<BYTE> BitmapHeader(LONG width, LONG height, WORD bits, DWORD compression = BI_RGB) {
  BITMAPINFOHEADER h = {};
  h.biSize = sizeof(h);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = bits;
  h.biCompression = compression;
  const BYTE* p = reinterpret_cast<const BYTE*>(&h);
  return std::vector<BYTE>(p, p + sizeof(h));
}

int AddVideo(AviFileWriter* w, const std::vector<BYTE>& header, LONGLONG frameTime = 400000) {
  int stream = -1;
  EXPECT_EQ(w->AddVideoStream(header.data(), static_cast<DWORD>(header.size()), frameTime, &stream),
            S_OK);
  return stream;
}

int AddAudio(AviFileWriter* w, const std::vector<BYTE>& format) {
  int stream = -1;
  EXPECT_EQ(w->AddAudioStream(format.data(), static_cast<DWORD>(format.size()), &stream), S_OK);
  return stream;
}

// A chunk's bytes: all of them the same value, so that each chunk can be told apart.
struct Written {
  DWORD size;
  BYTE fill;
  bool keyFrame;
};

HRESULT Write(AviFileWriter* w, int stream, const Written& c) {
  std::vector<BYTE> data(c.size, c.fill);
  return w->WriteChunk(stream, data.data(), c.size, c.keyFrame);
}

// The three ways of finding a stream's chunks agree with what was written.
void ExpectChunks(const std::vector<BYTE>& file, const avi_test::StreamIndex& s,
                  const std::vector<Written>& written, size_t inFirstRiff) {
  ASSERT_EQ(s.byMovi.size(), written.size());
  ASSERT_EQ(s.byOpenDml.size(), written.size());
  ASSERT_EQ(s.byIdx1.size(), inFirstRiff);
  for (size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE("chunk " + std::to_string(i));
    const Found& movi = s.byMovi[i];
    EXPECT_EQ(movi.size, written[i].size);
    EXPECT_EQ(s.byOpenDml[i].data, movi.data);
    EXPECT_EQ(s.byOpenDml[i].size, movi.size);
    EXPECT_EQ(s.byOpenDml[i].keyFrame, written[i].keyFrame);
    if (i < inFirstRiff) EXPECT_EQ(s.byIdx1[i], s.byOpenDml[i]);
    bool same = true;
    for (DWORD k = 0; k < movi.size; ++k) same = same && file[movi.data + k] == written[i].fill;
    EXPECT_TRUE(same) << "the chunk's bytes";
  }
}

TEST(AviFileWriter, OneVideoStreamSpillsIntoAvixRiffsAtTheHandWorkedPlaces) {
  AviFileLimits limits;
  limits.riffBytes = 1200;
  limits.superIndexEntries = 4;
  MemoryOutput out;
  AviFileWriter w(&out, limits);
  // 5x5 pixels of 32 bits: 100-byte frames, chunks of 108 bytes.
  int video = AddVideo(&w, BitmapHeader(5, 5, 32));
  ASSERT_EQ(w.Begin(), S_OK);
  std::vector<Written> frames;
  for (int i = 0; i < 20; ++i) {
    frames.push_back(Written{100, static_cast<BYTE>(i + 1), true});
    ASSERT_EQ(Write(&w, video, frames.back()), S_OK) << i;
  }
  ASSERT_EQ(w.Finish(), S_OK);

  // Headers: RIFF and hdrl 12 + 12, avih 8 + 56 = 88; strl 12 + strh 64 + strf 8 + 40 +
  // indx 8 + 24 + 4 * 16 = 220; odml 12 + dmlh 8 + 248 = 268: 576 bytes, then the movi
  // list header (12): the first chunk's header at 588, its data at 596.
  // First RIFF with n frames: 588 + 108 n + ix00 (32 + 8 n) + idx1 (8 + 16 n)
  //   = 628 + 132 n <= 1200: n = 4, 1156 bytes.
  // An AVIX with n frames: RIFF 12 + movi 12 + 108 n + ix00 (32 + 8 n) = 56 + 116 n <= 1200:
  //   n = 9 (1100 bytes); the last one holds the other 7 (868 bytes).
  const std::vector<BYTE>& f = out.bytes;
  EXPECT_EQ(f.size(), 1156u + 1100u + 868u);
  avi_test::File file = avi_test::Read(f);
  ASSERT_EQ(file.riffs.size(), 3u);
  EXPECT_EQ(file.riffs[0].size, 1156u - 8);
  EXPECT_EQ(file.riffs[1].size, 1100u - 8);
  EXPECT_EQ(file.riffs[2].size, 868u - 8);
  ASSERT_EQ(file.streams.size(), 1u);
  EXPECT_EQ(file.streams[0].chunkCode, "00db");
  EXPECT_EQ(file.streams[0].byMovi.at(0).data, 596u);
  EXPECT_EQ(file.streams[0].durations, (std::vector<DWORD>{4, 9, 7}));
  ExpectChunks(f, file.streams[0], frames, 4);

  // avih counts the first RIFF's frames, dmlh and strh all of them.
  const avi_test::Chunk* avih = avi_test::Find(file.headers, "avih");
  ASSERT_NE(avih, nullptr);
  EXPECT_EQ(U32(f, avih->data() + 16), 4u);
  EXPECT_EQ(U32(f, file.strh[0].data() + 32), 20u);
  AviHeaderInfo info;
  ASSERT_TRUE(ParseAviHeader(f.data(), f.size(), &info));
  EXPECT_EQ(info.frames, 20);
}

TEST(AviFileWriter, InterleavedVideoAndAudioAreFoundInOrderAtEveryLimit) {
  // The first RIFF holds the headers too (902 bytes here), so limits start above them.
  const ULONGLONG limits[] = {1ull << 30, 1100, 2500};
  for (ULONGLONG riffBytes : limits) {
    SCOPED_TRACE("RIFF limit " + std::to_string(riffBytes));
    AviFileLimits limitsHere;
    limitsHere.riffBytes = riffBytes;
    limitsHere.superIndexEntries = 8;
    MemoryOutput out;
    AviFileWriter w(&out, limitsHere);
    int video = AddVideo(&w, BitmapHeader(8, 4, 24));  // 96-byte frames
    int audio = AddAudio(&w, WaveFormat(WAVE_FORMAT_PCM, 1, 8000, 8));   // one byte a block
    ASSERT_EQ(w.Begin(), S_OK);
    std::vector<Written> frames, sound;
    for (int i = 0; i < 12; ++i) {
      // Every third frame is not a key frame; audio chunks of an odd size need a pad byte.
      frames.push_back(Written{96, static_cast<BYTE>(0x10 + i), i % 3 == 0});
      sound.push_back(Written{33, static_cast<BYTE>(0x80 + i), true});
      ASSERT_EQ(Write(&w, video, frames.back()), S_OK);
      ASSERT_EQ(Write(&w, audio, sound.back()), S_OK);
    }
    ASSERT_EQ(w.Finish(), S_OK);

    const std::vector<BYTE>& f = out.bytes;
    avi_test::File file = avi_test::Read(f);
    ASSERT_EQ(file.streams.size(), 2u);
    EXPECT_EQ(file.streams[1].chunkCode, "01wb");
    for (const avi_test::Chunk& riff : file.riffs) EXPECT_LE(riff.size + 8ull, riffBytes);
    size_t videoInFirst = 0, audioInFirst = 0;
    for (const Found& c : file.streams[0].byMovi) videoInFirst += c.data < file.riffMoviDataEnd[0];
    for (const Found& c : file.streams[1].byMovi) audioInFirst += c.data < file.riffMoviDataEnd[0];
    ExpectChunks(f, file.streams[0], frames, videoInFirst);
    ExpectChunks(f, file.streams[1], sound, audioInFirst);
    if (riffBytes < 2000) EXPECT_GE(file.riffs.size(), 3u) << "the small limit spreads the file";

    // The audio's length and durations are in blocks: 12 * 33 bytes of one byte each.
    EXPECT_EQ(U32(f, file.strh[1].data() + 32), 396u);
    DWORD audioTicks = 0, videoTicks = 0;
    for (DWORD d : file.streams[1].durations) audioTicks += d;
    for (DWORD d : file.streams[0].durations) videoTicks += d;
    EXPECT_EQ(audioTicks, 396u);
    EXPECT_EQ(videoTicks, 12u);
    EXPECT_EQ(w.Chunks(video), 12);
    EXPECT_EQ(w.DataBytes(audio), 396u);
    EXPECT_EQ(w.Duration(audio), 396 * 10000000LL / 8000);
    EXPECT_EQ(w.Duration(video), 12 * 400000LL);
  }
}

TEST(AviFileWriter, AChunkLargerThanTheLimitStandsAloneInItsRiff) {
  AviFileLimits limits;
  limits.riffBytes = 700;
  limits.superIndexEntries = 8;
  MemoryOutput out;
  AviFileWriter w(&out, limits);
  int video = AddVideo(&w, BitmapHeader(10, 25, 32));  // 1000-byte frames
  ASSERT_EQ(w.Begin(), S_OK);
  std::vector<Written> frames;
  for (int i = 0; i < 3; ++i) {
    frames.push_back(Written{1000, static_cast<BYTE>(0x40 + i), true});
    ASSERT_EQ(Write(&w, video, frames.back()), S_OK);
  }
  ASSERT_EQ(w.Finish(), S_OK);
  avi_test::File file = avi_test::Read(out.bytes);
  EXPECT_EQ(file.riffs.size(), 3u);
  ASSERT_EQ(file.streams.size(), 1u);
  EXPECT_EQ(file.streams[0].durations, (std::vector<DWORD>{1, 1, 1}));
  ExpectChunks(out.bytes, file.streams[0], frames, 1);
}

TEST(AviFileWriter, HeadersCarryRatesSizesAndFormats) {
  MemoryOutput out;
  AviFileWriter w(&out, AviFileLimits());
  // NTSC's 29.97 frames a second: 333667 units of 100 ns share no factor with 10^7.
  std::vector<BYTE> yuy2 = BitmapHeader(6, -4, 16, MAKEFOURCC('Y', 'U', 'Y', '2'));
  int video = AddVideo(&w, yuy2, 333667);
  std::vector<BYTE> wave = WaveFormat(WAVE_FORMAT_PCM, 2, 44100, 16);
  int audio = AddAudio(&w, wave);
  // A frame time learnt later, from the samples: 400000 / 10^7 is 1 / 25.
  std::vector<BYTE> rgb = BitmapHeader(2, 2, 32);
  int second = AddVideo(&w, rgb, 0);
  w.SetFrameTime(second, 400000);
  ASSERT_EQ(w.Begin(), S_OK);
  ASSERT_EQ(Write(&w, video, Written{48, 1, true}), S_OK);
  ASSERT_EQ(Write(&w, audio, Written{4410 * 4, 2, true}), S_OK);
  ASSERT_EQ(Write(&w, second, Written{16, 3, true}), S_OK);
  ASSERT_EQ(w.Finish(), S_OK);

  const std::vector<BYTE>& f = out.bytes;
  avi_test::File file = avi_test::Read(f);
  ASSERT_EQ(file.streams.size(), 3u);
  const avi_test::Chunk* avih = avi_test::Find(file.headers, "avih");
  ASSERT_NE(avih, nullptr);
  EXPECT_EQ(U32(f, avih->data()), 33367u) << "microseconds a frame, rounded";
  EXPECT_EQ(U32(f, avih->data() + 24), 3u) << "streams";
  EXPECT_EQ(U32(f, avih->data() + 28), 4410u * 4) << "the largest chunk";
  EXPECT_EQ(U32(f, avih->data() + 32), 6u);
  EXPECT_EQ(U32(f, avih->data() + 36), 4u) << "height without its sign";

  struct Expected {
    const char* type;
    const char* code;
    DWORD handler, scale, rate, length, sampleSize;
    WORD right, bottom;
    const std::vector<BYTE>* format;
  };
  const Expected expected[] = {
      // 333667 is 29.97 frames a second, kept as 30000/1001 (see NominalFrameRate).
      {"vids", "00dc", MAKEFOURCC('Y', 'U', 'Y', '2'), 1001, 30000, 1, 0, 6, 4, &yuy2},
      {"auds", "01wb", 0, 4, 176400, 4410, 4, 0, 0, &wave},
      {"vids", "02db", 0, 1, 25, 1, 0, 2, 2, &rgb},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Expected& e = expected[i];
    ULONGLONG h = file.strh[i].data();
    EXPECT_EQ(avi_test::CodeAt(f, h), e.type);
    EXPECT_EQ(file.streams[i].chunkCode, e.code);
    EXPECT_EQ(U32(f, h + 4), e.handler);
    EXPECT_EQ(U32(f, h + 20), e.scale);
    EXPECT_EQ(U32(f, h + 24), e.rate);
    EXPECT_EQ(U32(f, h + 32), e.length);
    EXPECT_EQ(U32(f, h + 44), e.sampleSize);
    EXPECT_EQ(U16(f, h + 52), e.right);
    EXPECT_EQ(U16(f, h + 54), e.bottom);
    ASSERT_EQ(file.strf[i].size, e.format->size());
    EXPECT_EQ(0, std::memcmp(&f[file.strf[i].data()], e.format->data(), e.format->size()));
  }
}

TEST(AviFileWriter, RefusesCallsOutOfOrderAndFormatsItCannotTime) {
  MemoryOutput out;
  AviFileWriter w(&out, AviFileLimits());
  int stream = -1;
  std::vector<BYTE> header = BitmapHeader(4, 4, 24);
  EXPECT_EQ(w.AddVideoStream(header.data(), 39, 400000, &stream), E_INVALIDARG) << "short header";
  std::vector<BYTE> claimsMore = header;
  claimsMore[0] = 44;  // biSize beyond the bytes given
  EXPECT_EQ(w.AddVideoStream(claimsMore.data(), 40, 400000, &stream), E_INVALIDARG);
  std::vector<BYTE> wave = WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 16);
  wave[12] = wave[13] = 0;  // nBlockAlign 0: no way to count blocks
  EXPECT_EQ(w.AddAudioStream(wave.data(), 18, &stream), E_INVALIDARG);
  EXPECT_EQ(w.AddAudioStream(wave.data(), 15, &stream), E_INVALIDARG) << "short format";
  EXPECT_EQ(w.Begin(), E_UNEXPECTED) << "no stream yet";
  BYTE byte = 0;
  EXPECT_EQ(w.WriteChunk(0, &byte, 1, true), E_UNEXPECTED) << "before Begin";
  EXPECT_TRUE(out.bytes.empty());

  int video = AddVideo(&w, header);
  ASSERT_EQ(w.Begin(), S_OK);
  EXPECT_EQ(w.AddVideoStream(header.data(), 40, 400000, &stream), E_UNEXPECTED) << "after Begin";
  EXPECT_EQ(w.WriteChunk(video + 1, &byte, 1, true), E_UNEXPECTED) << "no such stream";
  EXPECT_EQ(w.WriteChunk(video, nullptr, 1, true), E_POINTER);
  ASSERT_EQ(w.Finish(), S_OK);
  EXPECT_EQ(w.WriteChunk(video, &byte, 1, true), E_UNEXPECTED) << "after Finish";
  EXPECT_EQ(w.Finish(), E_UNEXPECTED);
}

TEST(AviFileWriter, AFailedWriteIsReturnedByEveryLaterCall) {
  const HRESULT full = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
  // Appends: 1 the headers' room and the movi list, 2 and 3 a chunk's header and data.
  MemoryOutput out(3, full);
  AviFileWriter w(&out, AviFileLimits());
  int video = AddVideo(&w, BitmapHeader(4, 4, 24));
  ASSERT_EQ(w.Begin(), S_OK);
  EXPECT_EQ(Write(&w, video, Written{48, 1, true}), full);
  EXPECT_EQ(Write(&w, video, Written{48, 2, true}), full);
  EXPECT_EQ(w.Finish(), full);
}

TEST(AviFileWriter, AFileBeyondTheSuperIndexRoomFailsInsteadOfLosingFrames) {
  AviFileLimits limits;
  limits.riffBytes = 700;
  limits.superIndexEntries = 2;
  MemoryOutput out;
  AviFileWriter w(&out, limits);
  int video = AddVideo(&w, BitmapHeader(10, 25, 32));
  ASSERT_EQ(w.Begin(), S_OK);
  // Each 1000-byte frame takes a RIFF of its own; the third has no index entry left.
  ASSERT_EQ(Write(&w, video, Written{1000, 1, true}), S_OK);
  ASSERT_EQ(Write(&w, video, Written{1000, 2, true}), S_OK);
  EXPECT_EQ(Write(&w, video, Written{1000, 3, true}), HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
  EXPECT_EQ(w.Finish(), HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
}

TEST(NominalFrameRate, TakesTheRationalPeopleUseForAFrameTime) {
  // A frame time is whole 100 ns units: 10^7 / 30 = 333333.3 and 10^7 * 1001 / 30000 =
  // 333666.7 are written rounded either way, and both mean the usual rate.
  const struct {
    LONGLONG frameTime;
    DWORD rate, scale;
  } cases[] = {
      {333333, 30, 1},        {333334, 30, 1},        {333667, 30000, 1001},
      {333666, 30000, 1001},  {400000, 25, 1},        {416667, 24, 1},
      {417083, 24000, 1001},  {166667, 60, 1},        {166833, 60000, 1001},
      {200000, 50, 1},        {1000000, 10, 1},       {10000, 1000, 1},
      // No usual rate: the frame time itself, reduced (266166 = 2 * 133083).
      {266166, 5000000, 133083},
      {1, 10000000, 1},
      // No frame time: the writer's default of 25.
      {0, 25, 1},
  };
  for (const auto& c : cases) {
    DWORD rate = 0, scale = 0;
    NominalFrameRate(c.frameTime, &rate, &scale);
    EXPECT_EQ(rate, c.rate) << c.frameTime;
    EXPECT_EQ(scale, c.scale) << c.frameTime;
  }
}

}  // namespace
