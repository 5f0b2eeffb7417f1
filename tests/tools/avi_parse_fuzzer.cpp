// Fuzzes the AVI parser with whole files: the layout of the headers, each stream's checks,
// and a walk of the frames the way the tool's source walks them ('rec ' lists entered,
// AVIX RIFFs after the first). The bytes sit in a heap block of exactly their size, so
// AddressSanitizer reports any read past them; the checks below abort on a result that
// breaks the parser's contracts. Every walk must end: a walker that does not advance
// would run until libFuzzer's timeout.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "avi_parse.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Every chunk found lies inside [begin, end) and after the one before.
void WalkFrames(const RiffReader& read, uint64_t begin, uint64_t end) {
  RiffWalker walker(read, begin, end);
  RiffChunk chunk;
  uint64_t last = begin;
  while (walker.Next(&chunk)) {
    Check(chunk.at >= last && chunk.End() <= end && chunk.Next() > chunk.at);
    last = chunk.Next();
    if (chunk.IsList() && chunk.type == FourCC("rec ")) {
      walker.Enter(chunk);
      last = chunk.Children();
      continue;
    }
    std::vector<uint8_t> data;
    if (walker.Read(chunk, 64, &data)) Check(data.size() == (chunk.size < 64 ? chunk.size : 64));
  }
  Check(walker.Stopped() != RiffWalker::MORE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
  // The input is the body of a RIFF 'AVI ' file, its size as the first byte says (the
  // real size, or one that lies): every case gets past the file's first check.
  if (inputSize == 0) return 0;
  const size_t size = inputSize - 1 + 12;
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
  uint8_t* data = copy.get();
  std::memcpy(data, "RIFF", 4);
  uint32_t riffSize = input[0] < 128 ? static_cast<uint32_t>(size - 8)
                                     : static_cast<uint32_t>(input[0]) << 24;
  for (int i = 0; i < 4; ++i) data[4 + i] = static_cast<uint8_t>(riffSize >> (8 * i));
  std::memcpy(data + 8, "AVI ", 4);
  std::memcpy(data + 12, input + 1, inputSize - 1);
  AviLayout layout;
  std::wstring problem;
  AviParse parsed = ParseAviLayout(copy.get(), size, &layout, &problem);
  Check((parsed == AviParse::DAMAGED) == !problem.empty());
  if (parsed != AviParse::OK) return 0;
  Check(layout.moviStart >= 12 && layout.moviStart <= layout.moviEnd);
  Check(layout.streams.size() <= 100);
  for (const AviStream& stream : layout.streams) {
    AviVideo video;
    AviAudio audio;
    std::wstring why;
    if (stream.type == FourCC("vids") && CheckAviVideo(stream, &video, &why)) {
      Check(video.width > 0 && video.width <= 65536 && video.height != 0);
      Check(video.frameTime > 0 && video.frameTime <= 0x7fffffff);
      if (video.raw) Check(video.frameBytes > 0 && video.frameBytes < (1ull << 30));
    }
    if (stream.type == FourCC("auds") && CheckAviAudio(stream, &audio, &why) && audio.linear)
      Check(audio.blockAlign > 0 && audio.bytesPerSecond ==
                                        static_cast<uint64_t>(audio.samplesPerSecond) * audio.blockAlign);
  }
  RiffReader read = MemoryRiffReader(copy.get(), size);
  WalkFrames(read, layout.moviStart, layout.moviEnd);
  RiffWalker riffs(read, layout.riffEnd, ~0ull);
  RiffChunk riff;
  for (int n = 0; n < 64 && riffs.Next(&riff); ++n)
    if (riff.IsList()) WalkFrames(read, riff.Children(), riff.End());
  return 0;
}
