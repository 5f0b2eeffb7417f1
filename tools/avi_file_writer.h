// The layout of an AVI file written chunk by chunk: video and audio streams, an OpenDML
// index so that the file may grow past the 1 GB an AVI 1.0 reader indexes, and the old
// idx1 index over the first RIFF for such readers. Nothing here knows DirectShow.
//
// The file, as written:
//   RIFF 'AVI '  LIST 'hdrl' (avih, one LIST 'strl' a stream: strh, strf, [vprp,] indx;
//                LIST 'odml' dmlh)
//                LIST 'movi' (chunks '00db', '01wb', ..., then one 'ix##' a stream)
//                idx1
//   RIFF 'AVIX'  LIST 'movi' (chunks, then one 'ix##' a stream)    as many as it takes
// Each RIFF stays within AviFileLimits::riffBytes, its own index chunks included. The
// headers are written last (their space is reserved first), when every length is known.
#pragma once

#include <windows.h>

#include <vector>

// Where the bytes go. Append writes at the end; Patch rewrites bytes written before.
class AviOutput {
 public:
  virtual ~AviOutput() = default;
  virtual HRESULT Append(const void* data, DWORD size) = 0;
  virtual HRESULT Patch(ULONGLONG offset, const void* data, DWORD size) = 0;
};

// A file handle opened for writing at its start (not owned).
class AviHandleOutput : public AviOutput {
 public:
  explicit AviHandleOutput(HANDLE file) : m_file(file) {}
  HRESULT Append(const void* data, DWORD size) override;
  HRESULT Patch(ULONGLONG offset, const void* data, DWORD size) override;

 private:
  HANDLE m_file;
};

struct AviFileLimits {
  // The size of each RIFF. 1 GiB keeps the first one readable by AVI 1.0 readers and
  // each offset well inside 32 bits.
  ULONGLONG riffBytes = 1ull << 30;
  // Room reserved in the header for each stream's super index: one entry per RIFF the
  // stream has chunks in (1024 entries: 1 TiB of file).
  DWORD superIndexEntries = 1024;
};

// The frame rate a frame time in 100 ns units stands for, as rate / scale: the rational
// people use where one fits (30000/1001 for 333667, 25/1 for 400000), else the frame
// time over 10^7 reduced. A frame time cannot say 1/29.97 s exactly, so N/1 and
// N*1000/1001 are taken for one whose frame time rounds to within 100 ns of it.
void NominalFrameRate(LONGLONG frameTime, DWORD* rate, DWORD* scale);

class AviFileWriter {
 public:
  AviFileWriter(AviOutput* output, const AviFileLimits& limits);

  // Streams are numbered in the order they are added, from 0, and all come before
  // Begin. header: a BITMAPINFOHEADER and what follows it (masks, palette), as the AVI
  // stream format. frameTime in 100 ns units; 0 when not known yet (SetFrameTime).
  HRESULT AddVideoStream(const BYTE* header, DWORD headerBytes, LONGLONG frameTime, int* stream);
  // format: a WAVEFORMATEX (or the 16-byte PCMWAVEFORMAT) of fixed-size blocks.
  HRESULT AddAudioStream(const BYTE* format, DWORD formatBytes, int* stream);
  void SetFrameTime(int stream, LONGLONG frameTime);
  // The picture's aspect ratio x:y for a video stream, before Begin: written as its video
  // properties (vprp), which readers take for non-square pixels.
  HRESULT SetAspectRatio(int stream, DWORD x, DWORD y);
  // Whether the chunks come in the order of their times across streams, which the main
  // header then says (AVIF_ISINTERLEAVED); by default they do not.
  void SetInterleaved(bool interleaved) { m_interleaved = interleaved; }

  // Reserves the headers and opens the first 'movi' list.
  HRESULT Begin();
  // One frame of a video stream, or a run of whole blocks of an audio stream.
  HRESULT WriteChunk(int stream, const BYTE* data, DWORD size, bool keyFrame);
  // Writes the indexes and the headers. The writer then takes no more chunks.
  HRESULT Finish();

  int StreamCount() const { return static_cast<int>(m_streams.size()); }
  bool IsVideo(int stream) const { return m_streams[stream].video; }
  // Frames of a video stream, bytes of an audio stream, written so far.
  LONGLONG Chunks(int stream) const { return m_streams[stream].chunks; }
  ULONGLONG DataBytes(int stream) const { return m_streams[stream].bytes; }
  // In 100 ns units: frames times the frame time, or bytes over the byte rate.
  LONGLONG Duration(int stream) const;
  // Where the data of the stream's last chunk lies in the file; false before its first.
  bool LastChunk(int stream, ULONGLONG* offset, DWORD* size) const;
  ULONGLONG FileBytes() const { return m_position; }

 private:
  struct IndexEntry {
    ULONGLONG offset;  // of the chunk's data, in the file
    DWORD size;
    bool keyFrame;
  };
  struct SuperEntry {
    ULONGLONG offset;  // of the 'ix##' chunk
    DWORD size;        // of the whole 'ix##' chunk
    DWORD duration;    // frames, or audio blocks
  };
  struct OldIndexEntry {
    int stream;
    DWORD offset;  // of the chunk header, from the 'movi' code of the first RIFF
    DWORD size;
    bool keyFrame;
  };
  struct Stream {
    bool video = false;
    std::vector<BYTE> format;
    LONGLONG frameTime = 0;
    DWORD blockAlign = 1;       // audio
    DWORD bytesPerSecond = 0;   // audio
    LONG width = 0, height = 0; // video
    DWORD aspectX = 0, aspectY = 0;  // video: the picture's, reduced; 0 when not given
    DWORD chunkCode = 0;        // '00db', '01wb', ...
    LONGLONG chunks = 0;
    ULONGLONG bytes = 0;
    DWORD largestChunk = 0;
    ULONGLONG lastOffset = 0;
    DWORD lastSize = 0;
    std::vector<IndexEntry> riffEntries;  // the chunks of this stream in the current RIFF
    std::vector<SuperEntry> superIndex;
  };

  HRESULT Write(const void* data, DWORD size);
  DWORD HeaderBytes() const;
  // The size the open RIFF would have with one more chunk of the stream, its index chunks
  // and (in the first RIFF) idx1 included.
  ULONGLONG RiffBytesWith(int stream, ULONGLONG chunkBytes) const;
  int FirstVideo() const;  // -1 when there is none
  HRESULT OpenRiff();
  HRESULT CloseRiff();
  std::vector<BYTE> Headers() const;

  AviOutput* const m_output;
  const AviFileLimits m_limits;
  std::vector<Stream> m_streams;
  enum { ADDING, WRITING, FINISHED } m_state = ADDING;
  HRESULT m_failure = S_OK;      // the first write that failed; later calls return it
  ULONGLONG m_position = 0;      // bytes in the file
  ULONGLONG m_riffStart = 0;     // offset of the open RIFF's 'RIFF' code
  ULONGLONG m_moviStart = 0;     // offset of its 'movi' code
  int m_riffCount = 0;
  bool m_riffHasChunks = false;
  std::vector<OldIndexEntry> m_oldIndex;  // first RIFF only
  LONGLONG m_firstRiffFrames = 0;         // of the first video stream
  DWORD m_firstRiffSize = 0;
  bool m_interleaved = false;
};
