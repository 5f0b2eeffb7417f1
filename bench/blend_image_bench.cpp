// The per-frame RGB blend at 1920 x 1080 over the whole frame, as the compositor runs it for
// one region covering the frame, and the 32-bit row alone in its C and SSE2 versions.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "blend/blend_image.h"
#include "blend/blend_rgb_kernels.h"
#include "image/image_utility.h"

namespace {

const LONG kWidth = 1920;
const LONG kHeight = 1080;

// Alpha leaning to 0 and 255, as subtitles do, with colours all over.
void FillOverlay(BYTE* bits, size_t bytes) {
  // The fixed seed gives each run the same pixels, so timings can be compared.
  uint32_t state = 12345;
  for (size_t i = 0; i + 3 < bytes; i += 4) {
    state = state * 1664525u + 1013904223u;
    bits[i] = static_cast<BYTE>(state >> 8);
    bits[i + 1] = static_cast<BYTE>(state >> 16);
    bits[i + 2] = static_cast<BYTE>(state >> 24);
    // Picks 0 to 2 give alpha 0, 3 to 5 give 255, and 6 and 7 keep the low byte of the state.
    // Those two picks mean bits 5 and 6 of that byte are set, so the alpha then lies in 96 to 127
    // or 224 to 255.
    const unsigned pick = (state >> 4) & 7;
    bits[i + 3] = pick < 3 ? 0 : pick < 6 ? 255 : static_cast<BYTE>(state);
  }
}

void BM_BlendImage(benchmark::State& state) {
  const WORD frameBits = static_cast<WORD>(state.range(0));
  CImageUtility utility;
  ImageRecord* overlay = utility.CreateImage(kWidth, kHeight, 32);
  if (!overlay) {
    state.SkipWithError("CreateImage failed");
    return;
  }
  // Relies on CreateImage having set biSizeImage: with 0 there the fill loop would not run at all.
  FillOverlay(overlay->bits, overlay->info.bmiHeader.biSizeImage);
  // DIB rows are padded to 4 bytes. At this width 24-bit rows need no padding: (5760 + 3) & ~3 is
  // 5760.
  const size_t stride = frameBits == 32 ? kWidth * 4 : (kWidth * 3 + 3) & ~3;
  std::vector<BYTE> frame(stride * kHeight, 128);
  BITMAPINFOHEADER header = {};
  header.biSize = sizeof(header);
  header.biWidth = kWidth;
  header.biHeight = kHeight;
  header.biPlanes = 1;
  header.biBitCount = frameBits;
  for (auto _ : state) {
    benchmark::DoNotOptimize(BlendImage(&utility, frame.data(), &header, 0, 0, kWidth, kHeight,
                                        overlay, 0, 0));
    benchmark::ClobberMemory();
  }
  // The 64-bit iteration count comes first, so the pixel product is not computed in 32-bit LONG.
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  utility.FreeImage(overlay);
}
BENCHMARK(BM_BlendImage)->ArgName("frameBits")->Arg(32)->Arg(24)->Unit(benchmark::kMillisecond);

// The row function is a template argument, so each version becomes a benchmark of its own, timed
// without the work BlendImage does around the rows.
template <void (*Row)(BYTE*, const BYTE*, size_t)>
void BM_BlendRow32From32(benchmark::State& state) {
  std::vector<BYTE> overlay(static_cast<size_t>(kWidth) * kHeight * 4);
  FillOverlay(overlay.data(), overlay.size());
  std::vector<BYTE> frame(overlay.size(), 128);
  for (auto _ : state) {
    for (LONG row = 0; row < kHeight; ++row) {
      const size_t offset = static_cast<size_t>(row) * kWidth * 4;
      Row(frame.data() + offset, overlay.data() + offset, kWidth);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK_TEMPLATE(BM_BlendRow32From32, BlendRow32From32_C)->Unit(benchmark::kMillisecond);
#if defined(KV_HAVE_SSE2_BLEND)
BENCHMARK_TEMPLATE(BM_BlendRow32From32, BlendRow32From32_SSE2)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
