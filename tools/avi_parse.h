// Reading AVI files, with no DirectShow and no Windows in it (it builds natively too, for
// its fuzzer): one walker over RIFF chunks, the headers it finds (the streams' strh and
// strf, the frame counts, where the frames are), and the checks that tell a stream the
// tool can read from a damaged or lying one, with the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr uint32_t FourCC(const char (&c)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(c[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(c[3])) << 24;
}

uint32_t ReadLe32(const uint8_t* p);
uint16_t ReadLe16(const uint8_t* p);
// "vids", "MJPG"; a byte that is not printable as '?'.
std::wstring FourCCText(uint32_t code);

struct RiffChunk {
  uint32_t code = 0;
  uint32_t type = 0;  // the list type of a RIFF or LIST chunk, else 0
  uint64_t at = 0;    // of its header
  uint32_t size = 0;  // as its header gives it
  bool IsList() const { return code == FourCC("RIFF") || code == FourCC("LIST"); }
  uint64_t Data() const { return at + 8; }
  // Where a list's chunks start.
  uint64_t Children() const { return at + 12; }
  uint64_t End() const { return at + 8 + static_cast<uint64_t>(size); }
  uint64_t Next() const { return End() + (size & 1); }
};

// Reads size bytes at offset into out; false when the file has fewer there.
using RiffReader = std::function<bool(uint64_t offset, uint8_t* out, uint32_t size)>;
RiffReader MemoryRiffReader(const uint8_t* data, size_t size);

// The chunks of [begin, end) one after another. Offsets are 64-bit, so a size near 4 GiB
// cannot wrap a position back into an endless walk.
class RiffWalker {
 public:
  enum Stop { MORE, END, CUT, OVERRUN };
  RiffWalker(RiffReader read, uint64_t begin, uint64_t end)
      : m_read(std::move(read)), m_pos(begin), m_end(end) {}
  // False at the end: where [begin, end) is used up (END), where the file ends inside a
  // chunk header (CUT) or where a chunk claims more bytes than [begin, end) holds
  // (OVERRUN). The walk stops there.
  bool Next(RiffChunk* chunk);
  Stop Stopped() const { return m_stop; }
  // The chunks of a list this walker found.
  RiffWalker Inside(const RiffChunk& list) const {
    return RiffWalker(m_read, list.Children(), list.End());
  }
  // Walks on inside a list this walker just found ('rec ' lists group chunks in place).
  void Enter(const RiffChunk& list) { m_pos = list.Children(); }
  // The data of a chunk this walker found (at most limit bytes of it); false when the file
  // ends first.
  bool Read(const RiffChunk& chunk, uint32_t limit, std::vector<uint8_t>* data) const;

 private:
  RiffReader m_read;
  uint64_t m_pos;
  uint64_t m_end;
  Stop m_stop = MORE;
};

struct AviStream {
  uint32_t type = 0;     // fccType: 'vids', 'auds', ...
  uint32_t handler = 0;
  uint32_t scale = 0;
  uint32_t rate = 0;
  uint32_t start = 0;
  uint32_t length = 0;
  uint32_t suggestedBufferSize = 0;
  std::vector<uint8_t> format;  // the strf chunk's bytes; none when the stream has none
};

struct AviLayout {
  std::vector<AviStream> streams;
  bool haveMainTotal = false;
  uint32_t mainTotal = 0;      // avih dwTotalFrames
  bool haveExtendedTotal = false;
  uint32_t extendedTotal = 0;  // dmlh dwTotalFrames
  uint64_t moviStart = 0;      // the first chunk of the first RIFF's movi list
  uint64_t moviEnd = 0;
  uint64_t riffEnd = 0;        // where an AVIX RIFF may follow
  // The frames the headers promise: the OpenDML total, else the first video stream's
  // length, else the main header's total; -1 when no header gives one.
  int64_t Frames() const;
  int FirstVideo() const;  // -1 when there is none
};

enum class AviParse { NOT_AVI, DAMAGED, OK };

// Over the file's first bytes, which hold an AVI file's headers. NOT_AVI for a file that
// is no RIFF AVI; DAMAGED with the reason for one whose header chunks do not fit together.
// A file cut inside its frames is OK: what the headers say is all there.
AviParse ParseAviLayout(const uint8_t* data, size_t size, AviLayout* layout,
                        std::wstring* problem);

// The raw layouts the tool's own source reads, and what a frame of each holds.
struct AviVideo {
  int32_t width = 0;
  int32_t height = 0;  // negative: top-down
  uint16_t bitCount = 0;
  uint32_t compression = 0;  // BI_RGB (0) or a FOURCC
  bool raw = false;          // 24- or 32-bit BI_RGB, or a raw YUV FOURCC
  uint64_t frameBytes = 0;   // of a raw frame
  int64_t frameTime = 0;     // 100 ns units
};

struct AviAudio {
  uint16_t tag = 0;  // wFormatTag; of the sub-format for WAVE_FORMAT_EXTENSIBLE
  bool linear = false;  // PCM or IEEE float: its time is its byte count
  uint16_t channels = 0;
  uint32_t samplesPerSecond = 0;
  uint32_t bytesPerSecond = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
};

// False, with the reason, for a video stream header no reader can play (sizes, rates,
// a format too short for what it claims, a raw layout whose bit count is not its own).
bool CheckAviVideo(const AviStream& stream, AviVideo* video, std::wstring* problem);
// The same for an audio stream: channels, rates and blocks that do not fit together.
bool CheckAviAudio(const AviStream& stream, AviAudio* audio, std::wstring* problem);
