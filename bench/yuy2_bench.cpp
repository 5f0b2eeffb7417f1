// The YUY2 path's once-per-overlay work at video sizes: conversion and alpha fill, with
// and without the allocation (the per-frame blend is timed in blend_compare.cpp).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "blend/yuy2_convert.h"
#include "blend/yuy2_overlay.h"
#include "image/image_utility.h"
#include "subtitle_pixels.h"
#include "tests/support/whole_image_planes.h"

namespace {

void BM_ConvertToYuy2(benchmark::State& state) {
  const LONG w = static_cast<LONG>(state.range(0)), h = static_cast<LONG>(state.range(1));
  std::vector<BYTE> src(static_cast<size_t>(4) * w * h), dst(static_cast<size_t>(2) * w * h);
  FillSubtitlePixels(src.data(), src.size() / 4, 12345);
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
  FillSubtitlePixels(overlay->bits, overlay->info.bmiHeader.biSizeImage / 4, 12345);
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
