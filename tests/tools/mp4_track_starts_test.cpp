// When an MP4's tracks start, from a 'moov' box laid out by hand: the edit list's offset,
// the handler's kind and the sound entry's rate and channels, read from a buffer that ends
// at a guard page.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mp4_track_starts.h"
#include "support/guarded_buffer.h"

namespace {

using Bytes = std::vector<BYTE>;

void Put32(Bytes* b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b->push_back(static_cast<BYTE>(v >> shift));
}

Bytes Box(const char* type, const Bytes& contents) {
  Bytes box;
  Put32(&box, static_cast<uint32_t>(8 + contents.size()));
  box.insert(box.end(), type, type + 4);
  box.insert(box.end(), contents.begin(), contents.end());
  return box;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// mvhd or mdhd, version 0: version and flags, two times, the timescale, a duration.
Bytes Header(const char* type, uint32_t timescale) {
  Bytes b;
  for (uint32_t v : {0u, 0u, 0u, timescale, 0u}) Put32(&b, v);
  return Box(type, b);
}

Bytes Handler(const char* kind) {
  Bytes b(8, 0);
  b.insert(b.end(), kind, kind + 4);
  b.resize(24, 0);
  return Box("hdlr", b);
}

// Version 0 entries of (segment duration, media time); media time -1 is an empty edit.
Bytes EditList(std::initializer_list<std::pair<uint32_t, int32_t>> entries) {
  Bytes b;
  Put32(&b, 0);
  Put32(&b, static_cast<uint32_t>(entries.size()));
  for (const auto& e : entries) {
    Put32(&b, e.first);
    Put32(&b, static_cast<uint32_t>(e.second));
    Put32(&b, 0x10000);  // rate 1.0
  }
  return Box("edts", Box("elst", b));
}

// An stsd of one sound entry: channels at 24 bytes into the entry, the 16.16 rate at 32.
Bytes SoundTable(uint16_t channels, uint32_t rate) {
  Bytes entry(36, 0);
  entry[3] = 36;  // its size
  std::memcpy(&entry[4], "mp4a", 4);
  entry[24] = static_cast<BYTE>(channels >> 8);
  entry[25] = static_cast<BYTE>(channels);
  entry[32] = static_cast<BYTE>(rate >> 8);
  entry[33] = static_cast<BYTE>(rate);
  Bytes stsd;
  Put32(&stsd, 0);
  Put32(&stsd, 1);
  stsd.insert(stsd.end(), entry.begin(), entry.end());
  return Box("minf", Box("stbl", Box("stsd", stsd)));
}

std::vector<Mp4TrackStart> Parse(const Bytes& moov, bool* ok) {
  GuardedBuffer buffer(moov.size());
  std::memcpy(buffer.data(), moov.data(), moov.size());
  std::vector<Mp4TrackStart> tracks;
  *ok = ParseMp4TrackStarts(buffer.data(), moov.size(), &tracks);
  return tracks;
}

TEST(Mp4TrackStarts, OffsetFromTheEditListKindAndSoundEntryPerTrack) {
  // Movie timescale 1000, video media timescale 12800: an empty edit of 500 (0.5 s), then
  // media from 1024 (0.08 s): 5000000 - 800000 = 4200000 in 100 ns units. The sound has
  // no edit list: offset 0.
  const Bytes video = Box("trak", Join({EditList({{500, -1}, {2000, 1024}}),
                                        Box("mdia", Join({Header("mdhd", 12800), Handler("vide")}))}));
  const Bytes sound = Box("trak", Box("mdia", Join({Header("mdhd", 48000), Handler("soun"),
                                                    SoundTable(6, 48000)})));
  bool ok = false;
  const std::vector<Mp4TrackStart> tracks = Parse(Join({Header("mvhd", 1000), video, sound}), &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(2u, tracks.size());
  EXPECT_TRUE(tracks[0].video);
  EXPECT_FALSE(tracks[0].audio);
  EXPECT_EQ(4200000, tracks[0].offset);
  EXPECT_TRUE(tracks[1].audio);
  EXPECT_EQ(0, tracks[1].offset);
  EXPECT_EQ(48000u, tracks[1].sampleRate);
  EXPECT_EQ(6, tracks[1].channels);
}

TEST(Mp4TrackStarts, EmptyHeaderBoxesAtTheEndAreNotReadPast) {
  // An mdhd and an mvhd of no contents, the mvhd the buffer's last bytes: no timescale,
  // so no offset, and nothing read beyond the buffer.
  const Bytes track = Box("trak", Join({EditList({{500, -1}, {2000, 0}}),
                                        Box("mdia", Join({Handler("vide"), Box("mdhd", {})}))}));
  bool ok = false;
  const std::vector<Mp4TrackStart> tracks = Parse(Join({track, Box("mvhd", {})}), &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(1u, tracks.size());
  EXPECT_TRUE(tracks[0].video);
  EXPECT_EQ(0, tracks[0].offset);
}

}  // namespace
