// StretchImage per call for the frame sizes the filter meets: the picture scaled to the
// frame once per picture or frame-size change. Prints milliseconds per call.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "image/image_utility.h"
#include "scale/stretch_image.h"

namespace {

// Pictures are mostly opaque with transparent areas and soft edges; about one pixel in
// eight is clear so that the substitution path runs as it does on real overlays.
void FillPicture(ImageRecord* image) {
  const LONG w = image->info.bmiHeader.biWidth;
  const LONG h = image->info.bmiHeader.biHeight < 0 ? -image->info.bmiHeader.biHeight
                                                    : image->info.bmiHeader.biHeight;
  uint32_t state = 12345;
  for (int64_t i = 0; i < int64_t{w} * h; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    BYTE* p = image->bits + 4 * i;
    p[0] = static_cast<BYTE>(state);
    p[1] = static_cast<BYTE>(state >> 8);
    p[2] = static_cast<BYTE>(state >> 16);
    const uint32_t a = state >> 24;
    p[3] = a < 32 ? 0 : a < 224 ? 255 : static_cast<BYTE>(a);
  }
}

void BM_StretchImage(benchmark::State& state) {
  const LONG sw = static_cast<LONG>(state.range(0)), sh = static_cast<LONG>(state.range(1));
  const LONG dw = static_cast<LONG>(state.range(2)), dh = static_cast<LONG>(state.range(3));
  const LONG mode = static_cast<LONG>(state.range(4));
  CImageUtility utility;
  ImageRecord* picture = utility.CreateImage(sw, sh, 32);
  ImageRecord* overlay = utility.CreateImage(dw, dh, 32);
  if (!picture || !overlay) {
    state.SkipWithError("CreateImage failed");
    return;
  }
  FillPicture(picture);
  for (auto _ : state) {
    const HRESULT hr =
        StretchImage(&utility, overlay, 0, 0, dw, dh, picture, 0, 0, sw, sh, mode, 0);
    benchmark::DoNotOptimize(hr);
    benchmark::ClobberMemory();
  }
  state.SetLabel(mode == STRETCH_BILINEAR ? "bilinear" : "nearest");
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(dw) * dh * state.iterations() / 1e6,
                                                  benchmark::Counter::kIsRate);
  utility.FreeImage(overlay);
  utility.FreeImage(picture);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int mode : {STRETCH_BILINEAR, STRETCH_NEAREST}) {
    b->Args({1920, 1080, 720, 576, mode});
    b->Args({720, 576, 1920, 1080, mode});
    b->Args({640, 480, 720, 576, mode});
  }
  b->ArgNames({"sw", "sh", "dw", "dh", "mode"});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_StretchImage)->Apply(Sizes);

}  // namespace
