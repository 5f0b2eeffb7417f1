/*
 * Reads the structure of an AVI file from memory and judges whether its streams can be used.
 * ParseAviLayout walks the top-level chunks with a RiffWalker and hands the header list to
 * ReadHeaderList, which calls ReadStreamList for each stream; the result is an AviLayout.
 * CheckAviVideo and CheckAviAudio then take single streams from it and decode and test their
 * formats. Sizes in the file are not believed until they fit the list around them, and a refusal
 * comes with a sentence for the user when the caller passes a string.
 */
#include "avi_parse.h"

#include <cstring>
#include <cwchar>

namespace {

const int64_t UNITS_PER_SECOND = 10000000;
const uint32_t BITMAP_HEADER_BYTES = 40;
const uint16_t TAG_PCM = 1;
const uint16_t TAG_ADPCM = 2;
const uint16_t TAG_IEEE_FLOAT = 3;
const uint16_t TAG_EXTENSIBLE = 0xfffe;
// Sizes beyond these are no video anyone made: the platform's own limits.
const int32_t MAX_DIMENSION = 65536;
const uint16_t MAX_CHANNELS = 64;
// The writer keeps each RIFF within 1 GiB, a frame's chunk and its indexes included.
const uint64_t MAX_FRAME_BYTES = (1ull << 30) - (1ull << 20);

std::wstring Number(uint64_t n) { return std::to_wstring(n); }
std::wstring Signed(int64_t n) { return std::to_wstring(n); }

// The bits a pixel of each raw YUV layout takes.
uint16_t RawYuvBits(uint32_t fourcc) {
  // Packed 4:2:2 spends 4 bytes on two pixels, 16 bits each.
  if (fourcc == FourCC("YUY2") || fourcc == FourCC("UYVY")) return 16;
  // In 4:2:0, four pixels have 4 luma and 2 chroma bytes, 48 bits, so 12 bits each.
  if (fourcc == FourCC("YV12") || fourcc == FourCC("I420") || fourcc == FourCC("IYUV") ||
      fourcc == FourCC("NV12"))
    return 12;
  // 0 tells CheckAviVideo that the code is not one of these raw layouts.
  return 0;
}

// Returns false so that a check can report and leave in one statement. problem may be null when
// the caller wants no text.
bool Fail(std::wstring* problem, const std::wstring& text) {
  if (problem != nullptr) *problem = text;
  return false;
}

std::wstring Where(const RiffChunk& chunk) {
  std::wstring name = chunk.IsList() ? L"'" + FourCCText(chunk.type) + L"' list"
                                     : L"'" + FourCCText(chunk.code) + L"' chunk";
  return L"the " + name + L" at byte " + Number(chunk.at);
}

}  // namespace

uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

std::wstring FourCCText(uint32_t code) {
  std::wstring text;
  for (int i = 0; i < 4; ++i) {
    wchar_t c = static_cast<wchar_t>((code >> (8 * i)) & 0xff);
    text += (c >= 0x20 && c < 0x7f) ? c : L'?';
  }
  return text;
}

RiffReader MemoryRiffReader(const uint8_t* data, size_t size) {
  // The lambda keeps the pointer and not a copy, so the data must outlive the reader.
  return [data, size](uint64_t offset, uint8_t* out, uint32_t count) {
    // The count is compared with what remains, because offset + count could wrap for an offset
    // near the top of the range.
    if (offset > size || count > size - offset) return false;
    std::memcpy(out, data + offset, count);
    return true;
  };
}

// Steps to the next chunk and returns false once it cannot, with the reason kept in m_stop: END at
// the end of the range, CUT when the reader has no more bytes, OVERRUN when a chunk claims more
// than its range holds. A stopped walker stays stopped.
bool RiffWalker::Next(RiffChunk* chunk) {
  if (m_stop != MORE) return false;
  // The first test keeps the subtraction from wrapping if m_pos has moved past m_end. Fewer than 8
  // bytes left cannot hold a chunk header and count as a normal end.
  if (m_pos >= m_end || m_end - m_pos < 8) {
    m_stop = END;
    return false;
  }
  uint8_t head[12];
  if (!m_read(m_pos, head, 8)) {
    m_stop = CUT;
    return false;
  }
  RiffChunk c;
  c.code = ReadLe32(head);
  c.size = ReadLe32(head + 4);
  c.at = m_pos;
  // A list's type names it in a message even when its size lies.
  if (c.IsList() && c.size >= 4 && m_read(m_pos + 8, head + 8, 4)) c.type = ReadLe32(head + 8);
  *chunk = c;
  // The chunk has already been handed out at this point, so that the caller can name the one that
  // overran. A list under 4 bytes has no room for its type.
  if (c.End() > m_end || (c.IsList() && c.size < 4)) {
    m_stop = OVERRUN;
    return false;
  }
  // A type still 0 may mean that the read above failed, so it is tried again to tell a cut file
  // from a list whose type really is 0.
  if (c.IsList() && c.type == 0 && !m_read(m_pos + 8, head + 8, 4)) {
    m_stop = CUT;
    return false;
  }
  m_pos = c.Next();
  return true;
}

int64_t AviLayout::Frames() const {
  // The OpenDML total goes first because the main header's count may cover just the first RIFF, as
  // it does in files from AviFileWriter. The first video stream's length comes next, and -1 means
  // that no header gave a count.
  if (haveExtendedTotal) return extendedTotal;
  int video = FirstVideo();
  if (video >= 0) return streams[video].length;
  if (haveMainTotal) return mainTotal;
  return -1;
}

int AviLayout::FirstVideo() const {
  for (size_t i = 0; i < streams.size(); ++i)
    if (streams[i].type == FourCC("vids")) return static_cast<int>(i);
  return -1;
}

bool RiffWalker::Read(const RiffChunk& chunk, uint32_t limit, std::vector<uint8_t>* data) const {
  // Reads a prefix of at most limit bytes, so the vector may be shorter than the chunk. An empty
  // chunk succeeds without a call to the reader.
  uint32_t size = chunk.size < limit ? chunk.size : limit;
  data->assign(size, 0);
  return size == 0 || m_read(chunk.Data(), data->data(), size);
}

namespace {

// Header chunks are small; a strf of more than this is no format anyone wrote.
const uint32_t HEADER_CHUNK_LIMIT = 1 << 16;

AviParse Damaged(std::wstring* problem, const std::wstring& text) {
  Fail(problem, text);
  return AviParse::DAMAGED;
}

// The chunks of a list walker, in which a chunk that overruns its list or a list cut short
// is damage.
AviParse Overran(const RiffWalker& walker, const RiffChunk& last, const RiffChunk& list,
                 std::wstring* problem) {
  // last must be the chunk that the final Next filled in, which on an overrun is the offending
  // one. A walker that reached its end normally gives OK.
  if (walker.Stopped() == RiffWalker::OVERRUN)
    return Damaged(problem, Where(last) + L" claims " + Number(last.size) +
                                L" bytes, more than " + Where(list) + L" holds");
  if (walker.Stopped() == RiffWalker::CUT)
    return Damaged(problem, L"the file ends inside " + Where(list));
  return AviParse::OK;
}

// Takes the first strh and the first strf in whatever order they come; repeats and other chunks
// are passed over. The index serves the messages alone.
AviParse ReadStreamList(const RiffWalker& parent, const RiffChunk& list, size_t index,
                        AviStream* stream, std::wstring* problem) {
  RiffWalker walker = parent.Inside(list);
  bool haveHeader = false, haveFormat = false;
  RiffChunk chunk;
  std::vector<uint8_t> data;
  while (walker.Next(&chunk)) {
    if (chunk.code == FourCC("strh") && !haveHeader) {
      // The fields used end at byte 40, but a header under 48 bytes is refused, and anything past
      // 64 is left unread.
      if (chunk.size < 48 || !walker.Read(chunk, 64, &data))
        return Damaged(problem, L"stream " + Number(index) + L"'s header (strh) is " +
                                    Number(chunk.size) + L" bytes, too short");
      haveHeader = true;
      stream->type = ReadLe32(&data[0]);
      stream->handler = ReadLe32(&data[4]);
      stream->scale = ReadLe32(&data[20]);
      stream->rate = ReadLe32(&data[24]);
      stream->start = ReadLe32(&data[28]);
      stream->length = ReadLe32(&data[32]);
      stream->suggestedBufferSize = ReadLe32(&data[36]);
    } else if (chunk.code == FourCC("strf") && !haveFormat) {
      // The limit is tested before Read sizes its buffer, so a false size cannot cause a huge
      // allocation.
      if (chunk.size > HEADER_CHUNK_LIMIT || !walker.Read(chunk, chunk.size, &stream->format))
        return Damaged(problem, L"stream " + Number(index) + L"'s format (strf) of " +
                                    Number(chunk.size) + L" bytes cannot be read");
      haveFormat = true;
    }
  }
  AviParse walked = Overran(walker, chunk, list, problem);
  if (walked != AviParse::OK) return walked;
  // A stream without a format is left for the checks of its kind to refuse.
  if (!haveHeader) return Damaged(problem, L"stream " + Number(index) + L" has no header (strh)");
  return AviParse::OK;
}

AviParse ReadHeaderList(const RiffWalker& parent, const RiffChunk& hdrl, AviLayout* layout,
                        std::wstring* problem) {
  RiffWalker walker = parent.Inside(hdrl);
  RiffChunk chunk;
  std::vector<uint8_t> data;
  while (walker.Next(&chunk)) {
    // 20 bytes reach the end of the frame count at offset 16. A shorter avih is passed over and
    // not treated as damage, since Frames has other sources.
    if (chunk.code == FourCC("avih") && !layout->haveMainTotal && chunk.size >= 20 &&
        walker.Read(chunk, 20, &data)) {
      layout->haveMainTotal = true;
      layout->mainTotal = ReadLe32(&data[16]);
    } else if (chunk.IsList() && chunk.type == FourCC("strl")) {
      if (layout->streams.size() >= 100)
        return Damaged(problem, L"more than 100 streams, more than AVI numbers");
      // Filled as a local and added after it has parsed, so layout->streams holds complete entries
      // even when a later stream is damaged.
      AviStream stream;
      AviParse read = ReadStreamList(walker, chunk, layout->streams.size(), &stream, problem);
      if (read != AviParse::OK) return read;
      layout->streams.push_back(stream);
    } else if (chunk.IsList() && chunk.type == FourCC("odml")) {
      // The extended header sits one list deeper and needs its own walker; an overrun in there is
      // damage like one in hdrl itself.
      RiffWalker odml = walker.Inside(chunk);
      RiffChunk inner;
      while (odml.Next(&inner))
        if (inner.code == FourCC("dmlh") && inner.size >= 4 && !layout->haveExtendedTotal &&
            odml.Read(inner, 4, &data)) {
          layout->haveExtendedTotal = true;
          layout->extendedTotal = ReadLe32(&data[0]);
        }
      AviParse walked = Overran(odml, inner, chunk, problem);
      if (walked != AviParse::OK) return walked;
    }
  }
  return Overran(walker, chunk, hdrl, problem);
}

}  // namespace

AviParse ParseAviLayout(const uint8_t* data, size_t size, AviLayout* layout,
                        std::wstring* problem) {
  *layout = AviLayout();
  if (problem != nullptr) problem->clear();
  if (data == nullptr || size < 12 || ReadLe32(data) != FourCC("RIFF") ||
      ReadLe32(data + 8) != FourCC("AVI "))
    return AviParse::NOT_AVI;
  uint32_t riffSize = ReadLe32(data + 4);
  // Chunks are padded to even length, so a size of 1001 puts the end at 8 + 1001 + 1 = 1010. The
  // sum is taken in 64 bits because a size near 4 GiB would wrap in 32.
  layout->riffEnd = 8 + static_cast<uint64_t>(riffSize) + (riffSize & 1);
  // A RIFF size that is too small (a writer that never came back to it) does not hide the
  // chunks after it.
  uint64_t end = layout->riffEnd > size ? layout->riffEnd : size;
  // Starts at 12, past 'RIFF', the size and 'AVI '. The range may reach beyond the bytes in
  // memory: given just the first 1 MiB of a long file, a movi list that runs past the buffer still
  // fits the claimed RIFF, and the walk finds it.
  RiffWalker walker(MemoryRiffReader(data, size), 12, end);
  RiffChunk chunk;
  bool haveHeaders = false;
  while (walker.Next(&chunk)) {
    if (chunk.IsList() && chunk.type == FourCC("hdrl") && !haveHeaders) {
      haveHeaders = true;
      AviParse read = ReadHeaderList(walker, chunk, layout, problem);
      if (read != AviParse::OK) return read;
    } else if (chunk.IsList() && chunk.type == FourCC("movi")) {
      layout->moviStart = chunk.Children();
      layout->moviEnd = chunk.End();
      // The walk ends at the first movi list, so an hdrl that comes after it is not seen and the
      // file is reported as having none.
      break;
    }
  }
  if (!haveHeaders) {
    if (walker.Stopped() == RiffWalker::OVERRUN)
      return Damaged(problem, Where(chunk) + L" claims " + Number(chunk.size) +
                                  L" bytes, more than the file holds");
    return Damaged(problem, L"no header list (hdrl)");
  }
  // 0 can stand for "not found", since the walk starts at byte 12 and a real list lies after that.
  if (layout->moviStart == 0) return Damaged(problem, L"no frame list (movi) after the headers");
  return AviParse::OK;
}

// Fills video while it checks, so after a failure the fields may be partly set and should not be
// used.
bool CheckAviVideo(const AviStream& stream, AviVideo* video, std::wstring* problem) {
  *video = AviVideo();
  const std::vector<uint8_t>& f = stream.format;
  if (f.size() < BITMAP_HEADER_BYTES)
    return Fail(problem, L"the video format is " + Number(f.size()) +
                             L" bytes, less than a BITMAPINFOHEADER");
  uint32_t headerSize = ReadLe32(&f[0]);
  if (headerSize < BITMAP_HEADER_BYTES || headerSize > f.size())
    return Fail(problem, L"the video format's biSize of " + Number(headerSize) +
                             L" does not fit its " + Number(f.size()) + L" bytes");
  video->width = static_cast<int32_t>(ReadLe32(&f[4]));
  video->height = static_cast<int32_t>(ReadLe32(&f[8]));
  video->bitCount = ReadLe16(&f[14]);
  video->compression = ReadLe32(&f[16]);
  // Widened before the sign is changed, because the most negative 32-bit height has no positive
  // counterpart in 32 bits.
  int64_t rows = video->height < 0 ? -static_cast<int64_t>(video->height) : video->height;
  if (video->width <= 0 || video->width > MAX_DIMENSION || rows == 0 || rows > MAX_DIMENSION)
    return Fail(problem, L"a frame size of " + Signed(video->width) + L"x" +
                             Signed(video->height) + L" pixels");
  if (stream.scale == 0 || stream.rate == 0)
    return Fail(problem, L"a frame rate of " + Number(stream.rate) + L"/" + Number(stream.scale));
  // The product fits 64 bits for any 32-bit scale. The division truncates, so 1001/30000 gives
  // 333666 and not 333667; NominalFrameRate allows a difference of 1 and still finds 30000/1001.
  video->frameTime = static_cast<int64_t>(static_cast<uint64_t>(stream.scale) * UNITS_PER_SECOND /
                                          stream.rate);
  // 0 would time every frame at 0; past 31 bits a 32-bit frame count's times overflow.
  if (video->frameTime <= 0 || video->frameTime > 0x7fffffff)
    return Fail(problem, L"a frame rate of " + Number(stream.rate) + L"/" + Number(stream.scale) +
                             L" frames a second, which gives no usable frame time");
  uint16_t yuvBits = RawYuvBits(video->compression);
  if (video->compression == 0) {
    if (video->bitCount != 1 && video->bitCount != 4 && video->bitCount != 8 &&
        video->bitCount != 16 && video->bitCount != 24 && video->bitCount != 32)
      return Fail(problem, L"RGB video of " + Number(video->bitCount) + L" bits a pixel");
    // Lower RGB depths pass the check but are not marked raw, and so escape the size limit below.
    video->raw = video->bitCount == 24 || video->bitCount == 32;
    // DIB rows are padded to 4 bytes: a row of 101 pixels at 24 bits has 303 bytes and takes 304.
    int64_t rowBytes = (static_cast<int64_t>(video->width) * video->bitCount + 31) / 32 * 4;
    video->frameBytes = static_cast<uint64_t>(rowBytes * rows);
  } else if (yuvBits != 0) {
    if (video->bitCount != yuvBits)
      return Fail(problem, FourCCText(video->compression) + L" video of " +
                               Number(video->bitCount) + L" bits a pixel; " +
                               FourCCText(video->compression) + L" has " + Number(yuvBits));
    video->raw = true;
    // No row padding is counted here: 1920x1080 at 12 bits gives 3110400 bytes.
    video->frameBytes = static_cast<uint64_t>(video->width) * rows * yuvBits / 8;
  }
  if (video->raw && video->frameBytes > MAX_FRAME_BYTES)
    return Fail(problem, L"frames of " + Number(video->frameBytes) +
                             L" bytes; the tool writes frames of up to 1 GiB");
  // Other compression codes arrive here too, with raw and frameBytes as AviVideo() set them.
  return true;
}

bool CheckAviAudio(const AviStream& stream, AviAudio* audio, std::wstring* problem) {
  *audio = AviAudio();
  const std::vector<uint8_t>& f = stream.format;
  if (f.size() < 16)
    return Fail(problem, L"the audio format is " + Number(f.size()) +
                             L" bytes, less than a WAVEFORMAT");
  audio->tag = ReadLe16(&f[0]);
  audio->channels = ReadLe16(&f[2]);
  audio->samplesPerSecond = ReadLe32(&f[4]);
  audio->bytesPerSecond = ReadLe32(&f[8]);
  audio->blockAlign = ReadLe16(&f[12]);
  audio->bitsPerSample = ReadLe16(&f[14]);
  // The 16-byte form ends before cbSize, so its extra size counts as 0.
  uint16_t extra = f.size() >= 18 ? ReadLe16(&f[16]) : 0;
  if (audio->tag == TAG_EXTENSIBLE) {
    // The extensible form adds 22 bytes to the 18 of a WAVEFORMATEX, 40 in all. Both the real
    // length and the declared one must cover them before the GUID is read.
    if (f.size() < 40 || extra < 22)
      return Fail(problem, L"an extensible audio format of " + Number(f.size()) + L" bytes");
    audio->tag = ReadLe16(&f[24]);  // the sub-format GUID's first field
  }
  if (audio->channels == 0 || audio->channels > MAX_CHANNELS)
    return Fail(problem, L"audio of " + Number(audio->channels) + L" channels");
  // Compressed sound may leave its byte rate 0: ffmpeg's AVIs with (variable-rate) MP3 do.
  const bool linearTag = audio->tag == TAG_PCM || audio->tag == TAG_IEEE_FLOAT;
  if (audio->samplesPerSecond == 0 || (linearTag && audio->bytesPerSecond == 0) ||
      audio->blockAlign == 0)
    return Fail(problem, L"audio of " + Number(audio->samplesPerSecond) + L" samples, " +
                             Number(audio->bytesPerSecond) + L" bytes a second in blocks of " +
                             Number(audio->blockAlign));
  if (audio->tag == TAG_PCM || audio->tag == TAG_IEEE_FLOAT) {
    audio->linear = true;
    uint16_t bits = audio->bitsPerSample;
    bool known = audio->tag == TAG_PCM ? (bits == 8 || bits == 16 || bits == 24 || bits == 32)
                                       : (bits == 32 || bits == 64);
    uint32_t block = static_cast<uint32_t>(audio->channels) * bits / 8;
    // The three fields depend on each other in linear sound: 2 channels of 16 bits make blocks of
    // 4 bytes, and 48000 of those a second must give 192000. The product is taken in 64 bits so
    // that a wrapped value cannot match by chance.
    if (!known || audio->blockAlign != block ||
        audio->bytesPerSecond != static_cast<uint64_t>(audio->samplesPerSecond) * block)
      return Fail(problem, std::wstring(audio->tag == TAG_PCM ? L"PCM" : L"float") + L" audio of " +
                               Number(audio->channels) + L" channels, " + Number(bits) +
                               L" bits, " + Number(audio->samplesPerSecond) + L" Hz in blocks of " +
                               Number(audio->blockAlign) + L" bytes, " +
                               Number(audio->bytesPerSecond) +
                               L" bytes a second: these do not fit together");
  } else if (audio->tag == TAG_ADPCM && (f.size() < 18 + 32 || extra < 32)) {
    // The 32 bytes after the 18-byte header are the samples per block, the coefficient count and
    // seven coefficient pairs: 2 + 2 + 7 * 4.
    return Fail(problem, L"an ADPCM audio format without its coefficients");
  }
  // Compressed formats with other tags are accepted after the general checks, with linear left as
  // AviAudio() set it.
  return true;
}
