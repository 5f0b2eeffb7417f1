/*
 * Builds an AVI file by appending chunks and patching a few earlier places. Streams are added
 * first, Begin reserves zeroed header space, WriteChunk appends data and notes where it went, and
 * Finish writes the last indexes and fills in the headers. CloseRiff turns each stream's
 * riffEntries into an index chunk and a superIndex entry, which Headers writes out at the end.
 * m_state enforces this order of calls, m_position tracks the file's length, and m_failure stops
 * further writing after an error. HeaderBytes and Headers describe the same bytes, so a change to
 * one needs a matching change to the other.
 */
#include "avi_file_writer.h"

#include <cstring>

namespace {

// Fields of AVIMAINHEADER and AVISTREAMHEADER, and index entry flags (OpenDML 1.02).
const DWORD AVIF_HASINDEX = 0x10;
const DWORD AVIF_ISINTERLEAVED = 0x100;
const DWORD AVIIF_KEYFRAME = 0x10;
// The sense is the reverse of AVIIF_KEYFRAME: idx1 flags the key frames, while an ix## entry flags
// the other frames, in the top bit of its size field.
const DWORD STD_INDEX_NOT_KEY = 0x80000000u;
const BYTE AVI_INDEX_OF_INDEXES = 0;
const BYTE AVI_INDEX_OF_CHUNKS = 1;

const DWORD MAIN_HEADER_BYTES = 56;
const DWORD STREAM_HEADER_BYTES = 56;
const DWORD EXTENDED_HEADER_BYTES = 248;  // dmlh: the total frame count, the rest reserved
const DWORD SUPER_INDEX_HEAD = 24;        // indx before its entries
const DWORD SUPER_INDEX_ENTRY = 16;
const DWORD STD_INDEX_HEAD = 24;          // ix## before its entries
const DWORD STD_INDEX_ENTRY = 8;
const DWORD OLD_INDEX_ENTRY = 16;
const DWORD VIDEO_PROPERTIES_BYTES = 9 * 4 + 8 * 4;  // vprp with one field
const LONGLONG UNITS_PER_SECOND = 10000000;  // of a frame time
// For a stream that never said how long a frame lasts.
const LONGLONG FALLBACK_FRAME_TIME = UNITS_PER_SECOND / 25;

// The first letter lands in the lowest byte, so a little-endian write puts the letters into the
// file in reading order: "RIFF" gives 0x46464952. The array length of 5 admits only four-letter
// literals with their terminating zero.
constexpr DWORD Code(const char (&c)[5]) {
  return static_cast<DWORD>(static_cast<BYTE>(c[0])) |
         static_cast<DWORD>(static_cast<BYTE>(c[1])) << 8 |
         static_cast<DWORD>(static_cast<BYTE>(c[2])) << 16 |
         static_cast<DWORD>(static_cast<BYTE>(c[3])) << 24;
}

// '00db' for stream 0 with suffix "db": the stream number in two decimal digits first.
DWORD StreamCode(int stream, char a, char b) {
  // Two digits reach from 00 to 99, which is why the Add methods refuse a stream once there are
  // 100.
  return static_cast<DWORD>('0' + stream / 10) | static_cast<DWORD>('0' + stream % 10) << 8 |
         static_cast<DWORD>(static_cast<BYTE>(a)) << 16 |
         static_cast<DWORD>(static_cast<BYTE>(b)) << 24;
}

// 'ix00': the index chunk of stream 0.
DWORD IndexCode(int stream) {
  return static_cast<DWORD>('i') | static_cast<DWORD>('x') << 8 |
         static_cast<DWORD>('0' + stream / 10) << 16 | static_cast<DWORD>('0' + stream % 10) << 24;
}

DWORD ReadU32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 |
         static_cast<DWORD>(p[2]) << 16 | static_cast<DWORD>(p[3]) << 24;
}
WORD ReadU16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

// Little-endian fields appended to a byte vector.
class Bytes {
 public:
  // The vector is borrowed and must outlive this object. The calls append in the order they are
  // chained, so a chain reads like the structure it writes.
  explicit Bytes(std::vector<BYTE>* out) : m_out(out) {}
  Bytes& U8(BYTE v) {
    m_out->push_back(v);
    return *this;
  }
  Bytes& U16(WORD v) { return U8(static_cast<BYTE>(v)).U8(static_cast<BYTE>(v >> 8)); }
  Bytes& U32(DWORD v) { return U16(static_cast<WORD>(v)).U16(static_cast<WORD>(v >> 16)); }
  Bytes& U64(ULONGLONG v) {
    return U32(static_cast<DWORD>(v)).U32(static_cast<DWORD>(v >> 32));
  }
  Bytes& Raw(const BYTE* data, size_t size) {
    m_out->insert(m_out->end(), data, data + size);
    return *this;
  }
  Bytes& Zeros(size_t n) {
    m_out->insert(m_out->end(), n, 0);
    return *this;
  }
  // A chunk header whose size is filled in by End.
  size_t Begin(DWORD code) {
    U32(code).U32(0);
    // The payload's offset is returned, not a pointer, because the vector may move its storage as
    // it grows.
    return m_out->size();
  }
  size_t BeginList(DWORD type) {
    size_t start = Begin(Code("LIST"));
    // Written after the start was taken, so End counts the type's 4 bytes in the list's size, as
    // RIFF wants.
    U32(type);
    return start;
  }
  void End(size_t start) {
    // The size field is the 4 bytes before the payload and leaves out the pad byte: a payload of 3
    // bytes gets size 3 and takes 4 bytes. Inner chunks must be ended before the list around them,
    // so that their bytes and padding count in the list's size.
    DWORD size = static_cast<DWORD>(m_out->size() - start);
    for (int i = 0; i < 4; ++i) (*m_out)[start - 4 + i] = static_cast<BYTE>(size >> (8 * i));
    if (size & 1) U8(0);
  }

 private:
  std::vector<BYTE>* m_out;
};

ULONGLONG Padded(ULONGLONG size) { return size + (size & 1); }

// Must agree with what CloseRiff writes for one stream: nothing without entries, and 8 + 24 + 8 =
// 40 bytes for one entry. The result is even, so no pad byte has to be counted.
DWORD StdIndexBytes(size_t entries) {
  return entries == 0 ? 0 : 8 + STD_INDEX_HEAD + STD_INDEX_ENTRY * static_cast<DWORD>(entries);
}

// Euclid's algorithm. If one argument is 0 the result is the other one, and two zeros give 0, so a
// caller has to rule that case out before dividing by the result.
LONGLONG Gcd(LONGLONG a, LONGLONG b) {
  while (b != 0) {
    LONGLONG t = a % b;
    a = b;
    b = t;
  }
  return a;
}

HRESULT LastError() {
  HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
  // A last error of 0 would map to S_OK; E_FAIL keeps a failed call from being reported as a
  // success.
  return FAILED(hr) ? hr : E_FAIL;
}

}  // namespace

void NominalFrameRate(LONGLONG frameTime, DWORD* rate, DWORD* scale) {
  const LONGLONG t = frameTime > 0 ? frameTime : FALLBACK_FRAME_TIME;
  for (LONGLONG n = 1; n <= 1000; ++n) {
    // Both candidates are rounded to the nearest unit. For n = 30 they are 333333 and 333667, so a
    // frame time of 333667 misses the first by 334 and is taken as 30000/1001.
    const LONGLONG whole = (UNITS_PER_SECOND + n / 2) / n;
    const LONGLONG ntsc = (UNITS_PER_SECOND * 1001 + 500 * n) / (1000 * n);
    if (whole - t <= 1 && t - whole <= 1) {
      *rate = static_cast<DWORD>(n);
      *scale = 1;
      return;
    }
    if (ntsc - t <= 1 && t - ntsc <= 1) {
      *rate = static_cast<DWORD>(n * 1000);
      *scale = 1001;
      return;
    }
  }
  // Reached by rates that fit neither form. A frame time of 800000 shares the divisor 400000 with
  // 10^7 and gives 25/2, that is 12.5 frames a second.
  const LONGLONG g = Gcd(t, UNITS_PER_SECOND);
  *rate = static_cast<DWORD>(UNITS_PER_SECOND / g);
  *scale = static_cast<DWORD>(t / g);
}

HRESULT AviHandleOutput::Append(const void* data, DWORD size) {
  DWORD written = 0;
  if (!WriteFile(m_file, data, size, &written, nullptr)) return LastError();
  // WriteFile can succeed with fewer bytes than asked for; that counts as a full disk, so a short
  // write is not mistaken for a whole one.
  return written == size ? S_OK : HRESULT_FROM_WIN32(ERROR_DISK_FULL);
}

// Append writes at the file pointer, wherever that is, so the pointer must go back to the end
// before the next chunk. The seek back is tried even when the write failed, and the first error is
// the one returned.
HRESULT AviHandleOutput::Patch(ULONGLONG offset, const void* data, DWORD size) {
  LARGE_INTEGER at, end;
  at.QuadPart = static_cast<LONGLONG>(offset);
  end.QuadPart = 0;
  if (!SetFilePointerEx(m_file, at, nullptr, FILE_BEGIN)) return LastError();
  HRESULT hr = Append(data, size);
  if (!SetFilePointerEx(m_file, end, nullptr, FILE_END) && SUCCEEDED(hr)) hr = LastError();
  return hr;
}

AviFileWriter::AviFileWriter(AviOutput* output, const AviFileLimits& limits)
    : m_output(output), m_limits(limits) {}

HRESULT AviFileWriter::AddVideoStream(const BYTE* header, DWORD headerBytes, LONGLONG frameTime,
                                      int* stream) {
  if (header == nullptr || stream == nullptr) return E_POINTER;
  if (m_state != ADDING || m_streams.size() >= 100) return E_UNEXPECTED;
  // biSize must cover at least the 40 bytes of a BITMAPINFOHEADER and stay within the bytes given,
  // since fixed offsets are read from the header below.
  if (headerBytes < sizeof(BITMAPINFOHEADER) || ReadU32(header) < sizeof(BITMAPINFOHEADER) ||
      ReadU32(header) > headerBytes)
    return E_INVALIDARG;
  Stream s;
  s.video = true;
  s.format.assign(header, header + headerBytes);
  // 0 marks an unknown frame time; Duration and Headers then use FALLBACK_FRAME_TIME until
  // SetFrameTime supplies one.
  s.frameTime = frameTime > 0 ? frameTime : 0;
  s.width = static_cast<LONG>(ReadU32(header + 4));
  s.height = static_cast<LONG>(ReadU32(header + 8));
  // A negative height means a top-down picture. The main and stream headers get the magnitude,
  // while the copied format keeps the sign.
  if (s.height < 0) s.height = -s.height;
  DWORD compression = ReadU32(header + 16);
  // Uncompressed frames get the suffix "db" and the others "dc". Raw YUV such as YUY2 has a
  // compression code of its own and so counts among the others.
  bool dib = compression == BI_RGB || compression == BI_BITFIELDS;
  *stream = static_cast<int>(m_streams.size());
  s.chunkCode = StreamCode(*stream, 'd', dib ? 'b' : 'c');
  m_streams.push_back(s);
  return S_OK;
}

HRESULT AviFileWriter::AddAudioStream(const BYTE* format, DWORD formatBytes, int* stream) {
  if (format == nullptr || stream == nullptr) return E_POINTER;
  if (m_state != ADDING || m_streams.size() >= 100) return E_UNEXPECTED;
  if (formatBytes < 16) return E_INVALIDARG;
  Stream s;
  s.bytesPerSecond = ReadU32(format + 8);
  s.blockAlign = ReadU16(format + 12);
  // Both values are divisors later, in Duration, CloseRiff and the stream header's length, so a
  // zero is refused here.
  if (s.blockAlign == 0 || s.bytesPerSecond == 0) return E_INVALIDARG;
  // A WAVEFORMATEX is followed by cbSize bytes of its own; keep no more than that.
  DWORD keep = formatBytes;
  // The 16-byte form has no cbSize to read. With 40 bytes given and a cbSize of 0, 18 are kept; a
  // cbSize that claims more than was given leaves the length at formatBytes.
  if (formatBytes >= 18) {
    DWORD declared = 18 + ReadU16(format + 16);
    if (declared < keep) keep = declared;
  }
  s.format.assign(format, format + keep);
  *stream = static_cast<int>(m_streams.size());
  s.chunkCode = StreamCode(*stream, 'w', 'b');
  m_streams.push_back(s);
  return S_OK;
}

HRESULT AviFileWriter::SetAspectRatio(int stream, DWORD x, DWORD y) {
  // Not allowed after Begin, because a ratio adds a vprp chunk and so changes the header size
  // already reserved.
  if (m_state != ADDING || stream < 0 || stream >= StreamCount() || !m_streams[stream].video)
    return E_UNEXPECTED;
  LONGLONG g = Gcd(x, y);
  // The zero tests come first because two zeros make g 0. Each part must fit 16 bits, as Headers
  // packs both into one DWORD: 1920:1080 reduces to 16:9 and is stored as 0x00100009.
  if (x == 0 || y == 0 || x / g > 0xffff || y / g > 0xffff) return E_INVALIDARG;
  m_streams[stream].aspectX = static_cast<DWORD>(x / g);
  m_streams[stream].aspectY = static_cast<DWORD>(y / g);
  return S_OK;
}

void AviFileWriter::SetFrameTime(int stream, LONGLONG frameTime) {
  // There is no state check: the frame time changes header values but not their size, so it may
  // still be set while chunks are being written. A bad stream number or time is ignored.
  if (stream >= 0 && stream < StreamCount() && frameTime > 0) m_streams[stream].frameTime = frameTime;
}

// The stream number must be valid; it is not checked here. For audio of 192000 bytes a second,
// 96000 bytes give 5000000 units, half a second.
LONGLONG AviFileWriter::Duration(int stream) const {
  const Stream& s = m_streams[stream];
  if (s.video) return s.chunks * (s.frameTime > 0 ? s.frameTime : FALLBACK_FRAME_TIME);
  return static_cast<LONGLONG>(s.bytes * UNITS_PER_SECOND / s.bytesPerSecond);
}

bool AviFileWriter::LastChunk(int stream, ULONGLONG* offset, DWORD* size) const {
  if (stream < 0 || stream >= StreamCount() || m_streams[stream].chunks == 0) return false;
  *offset = m_streams[stream].lastOffset;
  *size = m_streams[stream].lastSize;
  return true;
}

// Counts the bytes Headers will produce, before a chunk is written. That works because the super
// index is counted at its full reserved length. One video stream with a 40-byte format, no aspect
// ratio and 1024 entries needs 16896 bytes.
DWORD AviFileWriter::HeaderBytes() const {
  DWORD bytes = 12 + 12 + 8 + MAIN_HEADER_BYTES;
  for (const Stream& s : m_streams)
    bytes += 12 + 8 + STREAM_HEADER_BYTES + 8 + static_cast<DWORD>(Padded(s.format.size())) +
             (s.aspectX != 0 ? 8 + VIDEO_PROPERTIES_BYTES : 0) + 8 + SUPER_INDEX_HEAD +
             SUPER_INDEX_ENTRY * m_limits.superIndexEntries;
  return bytes + 12 + 8 + EXTENDED_HEADER_BYTES;
}

int AviFileWriter::FirstVideo() const {
  for (int i = 0; i < StreamCount(); ++i)
    if (m_streams[i].video) return i;
  return -1;
}

HRESULT AviFileWriter::Write(const void* data, DWORD size) {
  // The first failure sticks: m_position no longer matches the file after a partial write, so
  // offsets computed from it would be wrong.
  if (FAILED(m_failure)) return m_failure;
  HRESULT hr = m_output->Append(data, size);
  if (FAILED(hr)) {
    m_failure = hr;
    return hr;
  }
  m_position += size;
  return S_OK;
}

HRESULT AviFileWriter::Begin() {
  if (m_state != ADDING || m_streams.empty()) return E_UNEXPECTED;
  // Set before the write, so Begin cannot be repeated even if OpenRiff fails; later calls then get
  // the stored failure.
  m_state = WRITING;
  return OpenRiff();
}

// Sizes are written as 0 here and patched by CloseRiff. m_riffStart and m_moviStart are set from
// m_position before Write advances it.
HRESULT AviFileWriter::OpenRiff() {
  std::vector<BYTE> head;
  Bytes bytes(&head);
  if (m_riffCount == 0) {
    // Room for the headers, written by Finish.
    bytes.Zeros(HeaderBytes());
  } else {
    bytes.U32(Code("RIFF")).U32(0).U32(Code("AVIX"));
  }
  m_riffStart = m_position;
  bytes.U32(Code("LIST")).U32(0).U32(Code("movi"));
  // Points at the 'movi' code, the last 4 bytes of head, so the list's size field lies 4 bytes
  // before it. With 16896 header bytes, head is 16908 long and 'movi' is at 16904.
  m_moviStart = m_position + head.size() - 4;
  ++m_riffCount;
  m_riffHasChunks = false;
  return Write(head.data(), static_cast<DWORD>(head.size()));
}

// Counts from the 'RIFF' code. The stream about to get the chunk is charged one more entry, which
// for its first chunk in this RIFF means a whole new index chunk of 40 bytes. Splitting on this
// sum leaves room for the indexes CloseRiff adds.
ULONGLONG AviFileWriter::RiffBytesWith(int stream, ULONGLONG chunkBytes) const {
  ULONGLONG size = m_position - m_riffStart + chunkBytes;
  for (int i = 0; i < StreamCount(); ++i)
    size += StdIndexBytes(m_streams[i].riffEntries.size() + (i == stream ? 1 : 0));
  if (m_riffCount == 1) size += 8 + OLD_INDEX_ENTRY * (m_oldIndex.size() + 1);
  return size;
}

// The order matters: the ix## chunks belong to the movi list and are written before its size is
// taken, while idx1 lies outside the list but inside the RIFF, so it comes between the two
// patches.
HRESULT AviFileWriter::CloseRiff() {
  for (Stream& s : m_streams) {
    // A stream silent in this RIFF gets no index chunk and uses up no super index slot.
    if (s.riffEntries.empty()) continue;
    std::vector<BYTE> index;
    Bytes bytes(&index);
    size_t start = bytes.Begin(IndexCode(static_cast<int>(&s - m_streams.data())));
    // Entries are two DWORDs each, with offsets relative to the base given here, the start of this
    // RIFF. That keeps them within 32 bits however far into the file the RIFF lies.
    bytes.U16(2).U8(0).U8(AVI_INDEX_OF_CHUNKS).U32(static_cast<DWORD>(s.riffEntries.size()))
        .U32(s.chunkCode).U64(m_riffStart).U32(0);
    ULONGLONG dataBytes = 0;
    for (const IndexEntry& e : s.riffEntries) {
      bytes.U32(static_cast<DWORD>(e.offset - m_riffStart))
          .U32(e.size | (e.keyFrame ? 0 : STD_INDEX_NOT_KEY));
      dataBytes += e.size;
    }
    bytes.End(start);
    SuperEntry entry;
    // Taken before Write moves m_position, so that it points at the index chunk's own header.
    entry.offset = m_position;
    entry.size = static_cast<DWORD>(index.size());
    // Counted in the units of the stream header's length: frames for video, blocks for audio.
    // 19200 bytes in 4-byte blocks last 4800.
    entry.duration = s.video ? static_cast<DWORD>(s.riffEntries.size())
                             : static_cast<DWORD>(dataBytes / s.blockAlign);
    HRESULT hr = Write(index.data(), static_cast<DWORD>(index.size()));
    if (FAILED(hr)) return hr;
    s.superIndex.push_back(entry);
    s.riffEntries.clear();
  }
  DWORD moviSize = static_cast<DWORD>(m_position - m_moviStart);
  HRESULT hr = m_output->Patch(m_moviStart - 4, &moviSize, 4);
  if (FAILED(hr)) return m_failure = hr;

  if (m_riffCount == 1) {
    std::vector<BYTE> index;
    Bytes bytes(&index);
    size_t start = bytes.Begin(Code("idx1"));
    for (const OldIndexEntry& e : m_oldIndex)
      bytes.U32(m_streams[e.stream].chunkCode).U32(e.keyFrame ? AVIIF_KEYFRAME : 0).U32(e.offset)
          .U32(e.size);
    bytes.End(start);
    hr = Write(index.data(), static_cast<DWORD>(index.size()));
    if (FAILED(hr)) return hr;
    m_oldIndex.clear();
    m_oldIndex.shrink_to_fit();
  }
  DWORD riffSize = static_cast<DWORD>(m_position - m_riffStart - 8);
  // Kept because Finish rewrites the file from offset 0 and would otherwise lose the size patched
  // just below.
  if (m_riffCount == 1) m_firstRiffSize = riffSize;
  hr = m_output->Patch(m_riffStart + 4, &riffSize, 4);
  if (FAILED(hr)) return m_failure = hr;
  return S_OK;
}

HRESULT AviFileWriter::WriteChunk(int stream, const BYTE* data, DWORD size, bool keyFrame) {
  if (m_state != WRITING || stream < 0 || stream >= StreamCount()) return E_UNEXPECTED;
  if (data == nullptr && size != 0) return E_POINTER;
  if (FAILED(m_failure)) return m_failure;
  ULONGLONG chunkBytes = 8 + Padded(size);
  HRESULT hr;
  // Without the m_riffHasChunks test, a chunk larger than the limit would close a RIFF that is
  // still empty. An oversized chunk goes into a fresh RIFF instead.
  if (m_riffHasChunks && RiffBytesWith(stream, chunkBytes) > m_limits.riffBytes) {
    hr = CloseRiff();
    if (SUCCEEDED(hr)) hr = OpenRiff();
    if (FAILED(hr)) return hr;
  }
  Stream& s = m_streams[stream];
  // The stream's first chunk in a RIFF will need a super index slot when the RIFF closes. Checking
  // before the data is written keeps superIndex within the room reserved in the header.
  if (s.riffEntries.empty() && s.superIndex.size() >= m_limits.superIndexEntries)
    return m_failure = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
  // A chunk larger than the limit goes alone into a RIFF, whose sizes and offsets must
  // still fit in 32 bits.
  if (RiffBytesWith(stream, chunkBytes) > 0xffffffffull)
    return m_failure = HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);

  // The size field holds the unpadded size; the zero byte that follows odd data keeps the next
  // chunk on an even offset.
  DWORD header[2] = {s.chunkCode, size};
  ULONGLONG headerAt = m_position;
  hr = Write(header, sizeof(header));
  if (SUCCEEDED(hr) && size != 0) hr = Write(data, size);
  if (SUCCEEDED(hr) && (size & 1)) {
    const BYTE pad = 0;
    hr = Write(&pad, 1);
  }
  if (FAILED(hr)) return hr;

  // Bookkeeping starts after the writes have succeeded, so the indexes never list a chunk that
  // failed. This entry points at the data, 8 bytes past the header, while the idx1 entry points at
  // the header: the first chunk's idx1 offset is 4.
  s.riffEntries.push_back(IndexEntry{headerAt + 8, size, keyFrame});
  if (m_riffCount == 1)
    m_oldIndex.push_back(
        OldIndexEntry{stream, static_cast<DWORD>(headerAt - m_moviStart), size, keyFrame});
  // The main header counts the frames of the first RIFF, the part idx1 covers; dmlh carries the
  // total over the whole file.
  if (m_riffCount == 1 && stream == FirstVideo()) ++m_firstRiffFrames;
  ++s.chunks;
  s.lastOffset = headerAt + 8;
  s.lastSize = size;
  s.bytes += size;
  if (size > s.largestChunk) s.largestChunk = size;
  m_riffHasChunks = true;
  return S_OK;
}

// Must run after the last CloseRiff, which supplies the final superIndex entries and
// m_firstRiffSize.
std::vector<BYTE> AviFileWriter::Headers() const {
  const Stream* firstVideo = FirstVideo() >= 0 ? &m_streams[FirstVideo()] : nullptr;
  DWORD largest = 0;
  ULONGLONG bytesPerSecond = 0;
  for (const Stream& s : m_streams) {
    if (s.largestChunk > largest) largest = s.largestChunk;
    LONGLONG frameTime = s.frameTime > 0 ? s.frameTime : FALLBACK_FRAME_TIME;
    // An upper estimate for video, as if each frame were as large as the largest: 100000 bytes at
    // a frame time of 400000 give 2500000 bytes a second. The sum is capped at 32 bits when
    // written.
    bytesPerSecond += s.video ? s.largestChunk * static_cast<ULONGLONG>(UNITS_PER_SECOND) / frameTime
                              : s.bytesPerSecond;
  }

  std::vector<BYTE> out;
  Bytes bytes(&out);
  bytes.U32(Code("RIFF")).U32(0).U32(Code("AVI "));
  size_t hdrl = bytes.BeginList(Code("hdrl"));
  size_t avih = bytes.Begin(Code("avih"));
  LONGLONG frameTime = firstVideo != nullptr && firstVideo->frameTime > 0 ? firstVideo->frameTime
                                                                            : FALLBACK_FRAME_TIME;
  // The main header wants microseconds, so 100 ns units are divided by 10 with rounding: 333667
  // becomes 33367.
  bytes.U32(static_cast<DWORD>((frameTime + 5) / 10))
      .U32(bytesPerSecond > 0xffffffffull ? 0xffffffffu : static_cast<DWORD>(bytesPerSecond))
      .U32(0)
      .U32(AVIF_HASINDEX | (m_interleaved && m_streams.size() > 1 ? AVIF_ISINTERLEAVED : 0))
      .U32(static_cast<DWORD>(m_firstRiffFrames))
      .U32(0)
      .U32(static_cast<DWORD>(m_streams.size()))
      .U32(largest)
      .U32(firstVideo != nullptr ? static_cast<DWORD>(firstVideo->width) : 0)
      .U32(firstVideo != nullptr ? static_cast<DWORD>(firstVideo->height) : 0)
      .Zeros(16);
  bytes.End(avih);

  for (const Stream& s : m_streams) {
    size_t strl = bytes.BeginList(Code("strl"));
    size_t strh = bytes.Begin(Code("strh"));
    DWORD scale, rate, length;
    if (s.video) {
      NominalFrameRate(s.frameTime, &rate, &scale);
      length = static_cast<DWORD>(s.chunks);
    } else {
      // Rate over scale gives blocks a second, for example 192000 / 4 = 48000, and the length is
      // counted in those blocks.
      scale = s.blockAlign;
      rate = s.bytesPerSecond;
      length = static_cast<DWORD>(s.bytes / s.blockAlign);
    }
    DWORD compression = s.video ? ReadU32(s.format.data() + 16) : 0;
    bytes.U32(s.video ? Code("vids") : Code("auds"))
        .U32(compression == BI_RGB || compression == BI_BITFIELDS ? 0 : compression)
        .U32(0)            // dwFlags
        .U16(0).U16(0)     // wPriority, wLanguage
        .U32(0)            // dwInitialFrames
        .U32(scale).U32(rate)
        .U32(0)            // dwStart
        .U32(length)
        .U32(s.largestChunk)
        .U32(0xffffffffu)  // dwQuality: the default
        .U32(s.video ? 0 : s.blockAlign)
        .U16(0).U16(0)
        .U16(static_cast<WORD>(s.video ? s.width : 0))
        .U16(static_cast<WORD>(s.video ? s.height : 0));
    bytes.End(strh);
    size_t strf = bytes.Begin(Code("strf"));
    bytes.Raw(s.format.data(), s.format.size());
    bytes.End(strf);
    if (s.aspectX != 0) {
      // The picture's aspect ratio (OpenDML's video properties, one progressive field).
      LONGLONG t = s.frameTime > 0 ? s.frameTime : FALLBACK_FRAME_TIME;
      size_t vprp = bytes.Begin(Code("vprp"));
      bytes.U32(0).U32(0)  // VideoFormatToken, VideoStandard: unknown
          .U32(static_cast<DWORD>((UNITS_PER_SECOND + t / 2) / t))  // dwVerticalRefreshRate
          .U32(static_cast<DWORD>(s.width)).U32(static_cast<DWORD>(s.height))  // totals
          .U32(s.aspectX << 16 | s.aspectY)
          .U32(static_cast<DWORD>(s.width)).U32(static_cast<DWORD>(s.height))
          .U32(1)  // nbFieldPerFrame
          .U32(static_cast<DWORD>(s.height)).U32(static_cast<DWORD>(s.width))  // compressed
          .U32(static_cast<DWORD>(s.height)).U32(static_cast<DWORD>(s.width))  // valid
          .Zeros(16);  // the valid area's offsets
      bytes.End(vprp);
    }
    size_t indx = bytes.Begin(Code("indx"));
    bytes.U16(4).U8(0).U8(AVI_INDEX_OF_INDEXES).U32(static_cast<DWORD>(s.superIndex.size()))
        .U32(s.chunkCode).Zeros(12);
    for (const SuperEntry& e : s.superIndex) bytes.U64(e.offset).U32(e.size).U32(e.duration);
    // Zeros fill the unused slots so that the chunk keeps its reserved size however many RIFFs
    // were written. The subtraction cannot wrap, because WriteChunk stops a stream at
    // superIndexEntries.
    bytes.Zeros(SUPER_INDEX_ENTRY * (m_limits.superIndexEntries - s.superIndex.size()));
    bytes.End(indx);
    bytes.End(strl);
  }

  size_t odml = bytes.BeginList(Code("odml"));
  size_t dmlh = bytes.Begin(Code("dmlh"));
  bytes.U32(firstVideo != nullptr ? static_cast<DWORD>(firstVideo->chunks) : 0)
      .Zeros(EXTENDED_HEADER_BYTES - 4);
  bytes.End(dmlh);
  bytes.End(odml);
  bytes.End(hdrl);
  // The first RIFF's size as CloseRiff patched it.
  std::memcpy(out.data() + 4, &m_firstRiffSize, 4);
  return out;
}

HRESULT AviFileWriter::Finish() {
  if (m_state != WRITING) return E_UNEXPECTED;
  // Set first, so a second Finish or a late WriteChunk is refused whatever happens below.
  m_state = FINISHED;
  if (FAILED(m_failure)) return m_failure;
  HRESULT hr = CloseRiff();
  if (FAILED(hr)) return hr;
  std::vector<BYTE> headers = Headers();
  // The patch has to fill the reserved space exactly: a longer one would overwrite the first movi
  // list and a shorter one would leave a gap before it.
  if (headers.size() != HeaderBytes()) return m_failure = E_UNEXPECTED;
  hr = m_output->Patch(0, headers.data(), static_cast<DWORD>(headers.size()));
  if (FAILED(hr)) m_failure = hr;
  return hr;
}
