#include "mp4_track_starts.h"

#include <cstdint>

namespace {

const LONGLONG UNITS_PER_SECOND = 10000000;
// A 'moov' box larger than this is taken for a damaged file.
const uint64_t MAX_MOOV_BYTES = 256ull << 20;

uint32_t U32(const BYTE* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint64_t U64(const BYTE* p) { return static_cast<uint64_t>(U32(p)) << 32 | U32(p + 4); }

bool IsType(const BYTE* p, const char* type) {
  return p[0] == type[0] && p[1] == type[1] && p[2] == type[2] && p[3] == type[3];
}

// Calls visit(type, contents, size) for each box of [begin, begin + size); a box that
// claims more bytes than there are ends the walk.
template <class Visit>
void ForEachBox(const BYTE* begin, size_t size, Visit visit) {
  size_t at = 0;
  while (size - at >= 8) {
    uint64_t boxSize = U32(begin + at);
    size_t head = 8;
    if (boxSize == 1) {
      if (size - at < 16) return;
      boxSize = U64(begin + at + 8);
      head = 16;
    } else if (boxSize == 0) {
      boxSize = size - at;
    }
    if (boxSize < head || boxSize > size - at) return;
    visit(begin + at + 4, begin + at + head, static_cast<size_t>(boxSize - head));
    at += static_cast<size_t>(boxSize);
  }
}

// The timescale of an mvhd or mdhd box (version 0: 32-bit times, version 1: 64-bit).
uint32_t Timescale(const BYTE* box, size_t size) {
  if (size == 0) return 0;  // an empty box: no version byte to read
  const size_t at = box[0] == 1 ? 20 : 12;
  return size >= at + 4 ? U32(box + at) : 0;
}

struct Track {
  Mp4TrackStart start;
  uint32_t mediaScale = 0;
  bool haveEdits = false;
  uint64_t emptyMovie = 0;  // movie timescale: the empty edits before the first one shown
  int64_t firstMedia = 0;   // media timescale: where the first edit shown starts
};

void ReadEditList(const BYTE* elst, size_t size, Track* track) {
  if (size < 8) return;
  const bool wide = elst[0] == 1;
  const size_t entry = wide ? 20 : 12;
  const uint32_t count = U32(elst + 4);
  for (uint32_t i = 0; i < count && 8 + (i + 1) * static_cast<uint64_t>(entry) <= size; ++i) {
    const BYTE* e = elst + 8 + i * entry;
    const uint64_t duration = wide ? U64(e) : U32(e);
    const int64_t media = wide ? static_cast<int64_t>(U64(e + 8))
                               : static_cast<int32_t>(U32(e + 4));
    track->haveEdits = true;
    if (media == -1) {
      track->emptyMovie += duration;
      continue;
    }
    track->firstMedia = media;
    return;
  }
}

// minf / stbl / stsd: the first sample entry of a sound track: after its 8-byte head, 8
// bytes of reserved and reference index, 8 of version and vendor, then channels (16 bits),
// sample size, 4 more, and the rate in 16.16.
void ReadSoundEntry(const BYTE* minf, size_t size, Mp4TrackStart* start) {
  ForEachBox(minf, size, [&](const BYTE* t, const BYTE* stbl, size_t stblSize) {
    if (!IsType(t, "stbl")) return;
    ForEachBox(stbl, stblSize, [&](const BYTE* type, const BYTE* stsd, size_t stsdSize) {
      if (!IsType(type, "stsd") || stsdSize < 8 + 36) return;
      const BYTE* entry = stsd + 8;
      start->channels = static_cast<WORD>(entry[24] << 8 | entry[25]);
      start->sampleRate = U32(entry + 32) >> 16;
    });
  });
}

void ReadTrack(const BYTE* trak, size_t size, Track* track) {
  ForEachBox(trak, size, [&](const BYTE* type, const BYTE* box, size_t boxSize) {
    if (IsType(type, "edts")) {
      ForEachBox(box, boxSize, [&](const BYTE* t, const BYTE* b, size_t s) {
        if (IsType(t, "elst")) ReadEditList(b, s, track);
      });
    } else if (IsType(type, "mdia")) {
      ForEachBox(box, boxSize, [&](const BYTE* t, const BYTE* b, size_t s) {
        if (IsType(t, "mdhd")) track->mediaScale = Timescale(b, s);
        if (IsType(t, "minf")) ReadSoundEntry(b, s, &track->start);
        if (IsType(t, "hdlr") && s >= 12) {
          track->start.video = IsType(b + 8, "vide");
          track->start.audio = IsType(b + 8, "soun");
        }
      });
    }
  });
}

}  // namespace

bool ParseMp4TrackStarts(const BYTE* moov, size_t size, std::vector<Mp4TrackStart>* tracks) {
  tracks->clear();
  uint32_t movieScale = 0;
  std::vector<Track> found;
  ForEachBox(moov, size, [&](const BYTE* type, const BYTE* box, size_t boxSize) {
    if (IsType(type, "mvhd")) movieScale = Timescale(box, boxSize);
    if (!IsType(type, "trak")) return;
    Track track;
    ReadTrack(box, boxSize, &track);
    found.push_back(track);
  });
  for (Track& t : found) {
    if (t.haveEdits && movieScale > 0 && t.mediaScale > 0 && t.emptyMovie < (1ull << 40) &&
        t.firstMedia >= 0 && t.firstMedia < (1ll << 40)) {
      t.start.offset = static_cast<LONGLONG>(t.emptyMovie) * UNITS_PER_SECOND / movieScale -
                       static_cast<LONGLONG>(t.firstMedia) * UNITS_PER_SECOND / t.mediaScale;
    }
    tracks->push_back(t.start);
  }
  return !tracks->empty();
}

bool ReadMp4TrackStarts(const std::wstring& path, std::vector<Mp4TrackStart>* tracks) {
  tracks->clear();
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = false;
  LARGE_INTEGER at;
  at.QuadPart = 0;
  // The top-level boxes, read by their headers alone until 'moov'; the first must be one
  // an ISO media file starts with.
  for (int box = 0; box < 64; ++box) {
    BYTE head[16];
    DWORD got = 0;
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) ||
        !ReadFile(file, head, sizeof(head), &got, nullptr) || got < 8)
      break;
    uint64_t size = U32(head);
    size_t headBytes = 8;
    if (size == 1 && got == 16) {
      size = U64(head + 8);
      headBytes = 16;
    }
    if (box == 0 && !IsType(head + 4, "ftyp") && !IsType(head + 4, "moov") &&
        !IsType(head + 4, "wide") && !IsType(head + 4, "mdat") && !IsType(head + 4, "free"))
      break;
    if (size < headBytes) break;
    if (IsType(head + 4, "moov")) {
      if (size - headBytes > MAX_MOOV_BYTES) break;
      std::vector<BYTE> moov(static_cast<size_t>(size - headBytes));
      LARGE_INTEGER contents;
      contents.QuadPart = at.QuadPart + static_cast<LONGLONG>(headBytes);
      DWORD read = 0;
      ok = SetFilePointerEx(file, contents, nullptr, FILE_BEGIN) &&
           ReadFile(file, moov.data(), static_cast<DWORD>(moov.size()), &read, nullptr) &&
           read == moov.size() && ParseMp4TrackStarts(moov.data(), moov.size(), tracks);
      break;
    }
    at.QuadPart += static_cast<LONGLONG>(size);
  }
  CloseHandle(file);
  return ok;
}
