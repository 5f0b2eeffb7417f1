// Reads an AVI file back for the writer's tests: the RIFF chunk tree (walked by the
// tool's own walker), and each stream's chunks found three ways (walking the 'movi' lists,
// through the OpenDML indexes, through idx1), so a test can hold each way against what was
// written. Every offset and size is
// checked against the file's bytes before it is used; a broken file fails the test.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "avi_parse.h"

namespace avi_test {

inline DWORD U32(const std::vector<BYTE>& f, ULONGLONG at) {
  return static_cast<DWORD>(f[at]) | static_cast<DWORD>(f[at + 1]) << 8 |
         static_cast<DWORD>(f[at + 2]) << 16 | static_cast<DWORD>(f[at + 3]) << 24;
}
inline WORD U16(const std::vector<BYTE>& f, ULONGLONG at) {
  return static_cast<WORD>(f[at] | f[at + 1] << 8);
}
inline ULONGLONG U64(const std::vector<BYTE>& f, ULONGLONG at) {
  return U32(f, at) | static_cast<ULONGLONG>(U32(f, at + 4)) << 32;
}
inline std::string CodeAt(const std::vector<BYTE>& f, ULONGLONG at) {
  return std::string(reinterpret_cast<const char*>(&f[at]), 4);
}

struct Chunk {
  std::string code;  // "LIST", "RIFF", "00db", ...
  std::string type;  // the list type of a LIST or RIFF
  ULONGLONG at = 0;  // of the chunk header
  DWORD size = 0;    // as the header says
  ULONGLONG data() const { return at + 8; }
};

// The chunks of [begin, end), through the tool's own chunk walker, each checked to lie
// inside it and the last to end where the parent does.
inline std::vector<Chunk> Children(const std::vector<BYTE>& f, ULONGLONG begin, ULONGLONG end) {
  std::vector<Chunk> out;
  RiffWalker walker(MemoryRiffReader(f.data(), f.size()), begin, end);
  RiffChunk found;
  ULONGLONG reached = begin;
  while (walker.Next(&found)) {
    Chunk c;
    c.code = CodeAt(f, found.at);
    c.at = found.at;
    c.size = found.size;
    if (found.IsList()) c.type = CodeAt(f, found.at + 8);
    out.push_back(c);
    reached = found.Next();
  }
  EXPECT_EQ(walker.Stopped(), RiffWalker::END)
      << "the chunk at " << found.at << " overruns its parent or the file (ends at " << end << ")";
  EXPECT_EQ(reached, end) << "bytes after the last chunk of a parent";
  return out;
}

inline const Chunk* Find(const std::vector<Chunk>& chunks, const std::string& code,
                         const std::string& type = "") {
  for (const Chunk& c : chunks)
    if (c.code == code && c.type == type) return &c;
  return nullptr;
}

// One chunk of stream data as a reader finds it.
struct Found {
  ULONGLONG data;  // offset of its bytes
  DWORD size;
  bool keyFrame;
  bool operator==(const Found& o) const {
    return data == o.data && size == o.size && keyFrame == o.keyFrame;
  }
};

struct StreamIndex {
  std::string chunkCode;   // "00db"
  std::vector<Found> byMovi;  // walking every 'movi' list (key frames unknown: true)
  std::vector<Found> byOpenDml;
  std::vector<Found> byIdx1;  // the first RIFF only
  std::vector<DWORD> durations;  // the super index's durations, one a RIFF
};

struct File {
  std::vector<Chunk> riffs;
  std::vector<Chunk> headers;  // the children of 'hdrl'
  std::vector<StreamIndex> streams;
  // The strh and strf of each stream.
  std::vector<Chunk> strh, strf;
  std::vector<ULONGLONG> riffMoviDataEnd;  // end of each RIFF's 'movi' list
};

// The whole tree and every index; stream numbers come from the order of the 'strl' lists.
inline File Read(const std::vector<BYTE>& f) {
  File file;
  file.riffs = Children(f, 0, f.size());
  if (file.riffs.empty()) {
    ADD_FAILURE() << "no RIFF";
    return file;
  }
  const Chunk& first = file.riffs[0];
  EXPECT_EQ(first.type, "AVI ");
  std::vector<Chunk> top = Children(f, first.data() + 4, first.data() + first.size);
  const Chunk* hdrl = Find(top, "LIST", "hdrl");
  if (hdrl == nullptr) {
    ADD_FAILURE() << "no hdrl";
    return file;
  }
  file.headers = Children(f, hdrl->data() + 4, hdrl->data() + hdrl->size);
  for (const Chunk& h : file.headers) {
    if (h.code != "LIST" || h.type != "strl") continue;
    std::vector<Chunk> strl = Children(f, h.data() + 4, h.data() + h.size);
    const Chunk* strh = Find(strl, "strh");
    const Chunk* strf = Find(strl, "strf");
    const Chunk* indx = Find(strl, "indx");
    if (strh == nullptr || strf == nullptr || indx == nullptr) {
      ADD_FAILURE() << "a stream lacks strh, strf or indx";
      return file;
    }
    file.strh.push_back(*strh);
    file.strf.push_back(*strf);
    StreamIndex s;
    s.chunkCode = CodeAt(f, indx->data() + 8);
    // The super index: its entries point at 'ix##' chunks, whose entries point at data.
    EXPECT_EQ(U16(f, indx->data()), 4u);
    EXPECT_EQ(f[indx->data() + 3], 0u) << "an index of indexes";
    DWORD used = U32(f, indx->data() + 4);
    EXPECT_LE(24 + 16ull * used, indx->size);
    for (DWORD i = 0; i < used && 24 + 16ull * (i + 1) <= indx->size; ++i) {
      ULONGLONG entry = indx->data() + 24 + 16ull * i;
      ULONGLONG ixAt = U64(f, entry);
      DWORD ixBytes = U32(f, entry + 8);
      s.durations.push_back(U32(f, entry + 12));
      EXPECT_LE(ixAt + ixBytes, f.size());
      if (ixAt + 32 > f.size()) continue;
      EXPECT_EQ(CodeAt(f, ixAt), "ix" + s.chunkCode.substr(0, 2));
      EXPECT_EQ(U32(f, ixAt + 4) + 8, ixBytes) << "super index entry size";
      EXPECT_EQ(f[ixAt + 8 + 3], 1u) << "an index of chunks";
      EXPECT_EQ(CodeAt(f, ixAt + 8 + 8), s.chunkCode);
      DWORD n = U32(f, ixAt + 8 + 4);
      ULONGLONG base = U64(f, ixAt + 8 + 12);
      EXPECT_LE(32 + 8ull * n, ixBytes);
      for (DWORD k = 0; k < n && ixAt + 40 + 8ull * k <= f.size(); ++k) {
        DWORD off = U32(f, ixAt + 32 + 8ull * k);
        DWORD size = U32(f, ixAt + 36 + 8ull * k);
        Found c{base + off, size & 0x7fffffffu, (size & 0x80000000u) == 0};
        EXPECT_GE(c.data, 8u);
        EXPECT_LE(c.data + c.size, f.size());
        EXPECT_EQ(CodeAt(f, c.data - 8), s.chunkCode) << "the OpenDML index points at a chunk";
        EXPECT_EQ(U32(f, c.data - 4), c.size);
        s.byOpenDml.push_back(c);
      }
    }
    file.streams.push_back(s);
  }

  // Every RIFF's 'movi' list, in file order.
  for (size_t r = 0; r < file.riffs.size(); ++r) {
    const Chunk& riff = file.riffs[r];
    EXPECT_EQ(riff.code, "RIFF");
    if (r > 0) EXPECT_EQ(riff.type, "AVIX");
    std::vector<Chunk> inside =
        r == 0 ? top : Children(f, riff.data() + 4, riff.data() + riff.size);
    const Chunk* movi = Find(inside, "LIST", "movi");
    if (movi == nullptr) {
      ADD_FAILURE() << "RIFF " << r << " has no movi";
      continue;
    }
    file.riffMoviDataEnd.push_back(movi->data() + movi->size);
    for (const Chunk& c : Children(f, movi->data() + 4, movi->data() + movi->size)) {
      if (c.code.compare(0, 2, "ix") == 0) continue;
      int stream = (c.code[0] - '0') * 10 + (c.code[1] - '0');
      if (stream < 0 || stream >= static_cast<int>(file.streams.size())) {
        ADD_FAILURE() << "chunk " << c.code << " of no stream";
        continue;
      }
      EXPECT_EQ(c.code, file.streams[stream].chunkCode);
      file.streams[stream].byMovi.push_back(Found{c.data(), c.size, true});
    }
    if (r == 0) {
      const Chunk* idx1 = Find(inside, "idx1");
      if (idx1 == nullptr) {
        ADD_FAILURE() << "no idx1";
        continue;
      }
      // idx1 offsets count from the 'movi' code of the first RIFF.
      ULONGLONG moviCode = movi->data();
      for (DWORD k = 0; 16ull * (k + 1) <= idx1->size; ++k) {
        ULONGLONG e = idx1->data() + 16ull * k;
        std::string code = CodeAt(f, e);
        int stream = (code[0] - '0') * 10 + (code[1] - '0');
        Found c{moviCode + U32(f, e + 8) + 8, U32(f, e + 12), (U32(f, e + 4) & 0x10) != 0};
        if (stream < 0 || stream >= static_cast<int>(file.streams.size())) {
          ADD_FAILURE() << "idx1 entry of no stream";
          continue;
        }
        EXPECT_EQ(CodeAt(f, c.data - 8), code) << "idx1 points at a chunk";
        file.streams[stream].byIdx1.push_back(c);
      }
    }
  }
  return file;
}

}  // namespace avi_test
