// The YUY2 path at video sizes: the per-frame blend over the whole frame, and the
// once-per-overlay work (conversion and alpha fill, with and without the allocation).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "blend/yuy2_convert.h"
#include "blend/yuy2_overlay.h"
#include "image/image_utility.h"

namespace {

// Pixels leaning to alpha 0 and 255, as real subtitles do, with colours all over.
void FillOverlay(BYTE* bits, size_t bytes) {
  uint32_t state = 12345;
  for (size_t i = 0; i < bytes; i += 4) {
    state = state * 1664525u + 1013904223u;
    bits[i] = static_cast<BYTE>(state >> 8);
    bits[i + 1] = static_cast<BYTE>(state >> 16);
    bits[i + 2] = static_cast<BYTE>(state >> 24);
    const unsigned pick = (state >> 4) & 7;
    bits[i + 3] = pick < 3 ? 0 : pick < 6 ? 255 : static_cast<BYTE>(state);
  }
}

void BM_BlendYuy2Regions(benchmark::State& state) {
  const LONG w = static_cast<LONG>(state.range(0)), h = static_cast<LONG>(state.range(1));
  CImageUtility utility;
  ImageRecord* overlay = utility.CreateImage(w, -h, 32);
  FillOverlay(overlay->bits, overlay->info.bmiHeader.biSizeImage);
  BYTE* packed = nullptr;
  BYTE* alpha = nullptr;
  if (BuildYuy2Planes(&utility, overlay, &packed, &alpha) != S_OK) {
    state.SkipWithError("BuildYuy2Planes failed");
    return;
  }
  std::vector<BYTE> frame(static_cast<size_t>(2) * w * h, 128);
  BITMAPINFOHEADER header = {};
  header.biHeight = -h;
  header.biSizeImage = static_cast<DWORD>(frame.size());
  const RECT whole = {0, 0, w, h};
  for (auto _ : state) {
    BlendYuy2Regions(frame.data(), &header, w, h, &whole, 1, packed, alpha);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * w * h);
  delete[] packed;
  delete[] alpha;
  utility.FreeImage(overlay);
}
BENCHMARK(BM_BlendYuy2Regions)->Args({1920, 1080})->Args({720, 576})->Unit(benchmark::kMillisecond);

// The C reference row kernel over the same whole frame, for comparison with the blend
// above (which runs the SSE2 kernel where the build has it).
void BM_BlendYuy2RowsReference(benchmark::State& state) {
  const LONG w = static_cast<LONG>(state.range(0)), h = static_cast<LONG>(state.range(1));
  const size_t pixels = static_cast<size_t>(w) * h;
  std::vector<BYTE> frame(2 * pixels, 128), packed(2 * pixels), alpha(pixels);
  std::vector<BYTE> overlay(4 * pixels);
  FillOverlay(overlay.data(), overlay.size());
  ConvertToYuy2(packed.data(), overlay.data(), w, h, 2 * w, 4 * w);
  for (size_t i = 0; i < pixels; ++i) alpha[i] = overlay[4 * i + 3];
  const size_t rowBytes = 2 * static_cast<size_t>(w);
  for (auto _ : state) {
    for (LONG r = 0; r < h; ++r)
      BlendYuy2PairsC(frame.data() + r * rowBytes, packed.data() + r * rowBytes,
                      alpha.data() + r * static_cast<size_t>(w), static_cast<size_t>(w) / 2);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_BlendYuy2RowsReference)->Args({1920, 1080})->Args({720, 576})->Unit(benchmark::kMillisecond);

void BM_ConvertToYuy2(benchmark::State& state) {
  const LONG w = static_cast<LONG>(state.range(0)), h = static_cast<LONG>(state.range(1));
  std::vector<BYTE> src(static_cast<size_t>(4) * w * h), dst(static_cast<size_t>(2) * w * h);
  FillOverlay(src.data(), src.size());
  for (auto _ : state) {
    ConvertToYuy2(dst.data(), src.data(), w, h, 2 * w, 4 * w);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_ConvertToYuy2)->Args({1920, 1080})->Unit(benchmark::kMillisecond);

// The whole step as the filter runs it: both allocations, the conversion, the alpha fill.
void BM_BuildYuy2Planes(benchmark::State& state) {
  const LONG w = static_cast<LONG>(state.range(0)), h = static_cast<LONG>(state.range(1));
  CImageUtility utility;
  ImageRecord* overlay = utility.CreateImage(w, -h, 32);
  FillOverlay(overlay->bits, overlay->info.bmiHeader.biSizeImage);
  BYTE* packed = nullptr;
  BYTE* alpha = nullptr;
  for (auto _ : state) {
    benchmark::DoNotOptimize(BuildYuy2Planes(&utility, overlay, &packed, &alpha));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * w * h);
  delete[] packed;
  delete[] alpha;
  utility.FreeImage(overlay);
}
BENCHMARK(BM_BuildYuy2Planes)->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace
