// The overlay build a picture change or a frame-size change costs (scale and planes), in
// 1, 2, 4 and 8 bands side by side, for RGB32 (the 32-bit overlay), YUY2 (packed and
// alpha planes) and NV12 (alpha and 4:2:0 planes) frames.
// BuildBands: at 4K and 8K, each as three starts: "same size" writes over the planes of
// the last build (a frame's build over the planes it replaces); "new buffers" makes every
// buffer afresh (a host's build for a new picture, beside the overlay frames still blend
// from); "from WxH" first releases the buffers of a frame of that size (a frame's build
// after the frame size changed: 4K from 1080p and from 8K, 8K from 4K). BandThreshold: sizes from 320x240 to 1920x1080 in 1 to 8
// bands (the count the build takes among them), to show where bands start to pay.
#include <string>
#include <vector>

#include "blend/overlay_planes.h"
#include "compare.h"
#include "image/image_utility.h"
#include "scale/stretch_image.h"
#include "simd/parallel_bands.h"

namespace {

enum Family { RGB32, YUY2, NV12 };
const char* const kFamilyNames[] = {"RGB32", "YUY2", "NV12"};

enum Start { SAME_SIZE, NEW_BUFFERS, SIZE_CHANGE };

struct Size {
  LONG width, height;
};

std::string SizeName(Size size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

struct Build {
  CImageUtility& utility;
  const ImageRecord* picture;
  Family family;
  int bands;
  ImageRecord* overlay = nullptr;
  OverlayPlanes planes;

  // Over what is held: planes of another size are released by the build itself, as a
  // frame's build leaves them to it; an RGB overlay of another size is freed first.
  void At(Size size) {
    if (family != RGB32) {
      BuildOverlayPlanes(picture, size.width, size.height, family == NV12, &planes, bands);
      return;
    }
    if (overlay && (overlay->info.bmiHeader.biWidth != size.width ||
                    AbsRows(overlay->info.bmiHeader.biHeight) != size.height))
      Release();
    ImageRecord* displaced = nullptr;
    if (!overlay) overlay = utility.CreateImageToOverwrite(size.width, size.height, 32, &displaced);
    const auto release = [this, &displaced] {
      if (displaced) utility.ReleaseImage(displaced);
    };
    if (overlay)
      StretchWholeImage(overlay, picture, bands, release);
    else
      release();
  }
  void Release() {
    if (overlay) utility.FreeImage(overlay);
    overlay = nullptr;
    ReleaseOverlayPlanes(&planes);
  }
  // Released, and the record the utility keeps for reuse made another one, so that the
  // next build gets a fresh section as a host's build does (the compositor releases the
  // old picture after the old overlay, which is then the one kept).
  void Fresh() {
    Release();
    utility.FreeImage(utility.CreateImage(1, 1, 32));
  }
  ~Build() { Release(); }
};

std::string StartName(Start start, Size other) {
  switch (start) {
    case SAME_SIZE:
      return "same size";
    case NEW_BUFFERS:
      return "new buffers";
    default:
      return "from " + SizeName(other);
  }
}

// One table: each family at each band count in `bandCounts` (counts above the
// processors left out), against each family's one band.
void CompareBands(BenchRunner& runner, CImageUtility& utility, const ImageRecord* picture,
                  Size size, Start start, Size other, const std::vector<int>& bandCounts) {
  std::vector<Build*> builds;
  std::vector<BenchCase> cases;
  std::vector<std::string> baselines;
  for (Family family : {RGB32, YUY2, NV12}) {
    std::vector<int> counts;
    for (int bands : bandCounts) {
      if (bands > LogicalProcessorCount() || bands > kMaxBands) continue;
      bool seen = false;
      for (int c : counts) seen = seen || c == bands;
      if (!seen) counts.push_back(bands);
    }
    for (int bands : counts) {
      auto* build = new Build{utility, picture, family, bands};
      builds.push_back(build);
      const std::string name = std::string(kFamilyNames[family]) + ", " + std::to_string(bands) +
                               " band" + (bands > 1 ? "s" : "");
      if (bands == 1) baselines.push_back(name);
      std::function<void()> before;
      if (start == NEW_BUFFERS) before = [build] { build->Fresh(); };
      if (start == SIZE_CHANGE) before = [build, other] { build->At(other); };
      cases.push_back({name, [build, size] { build->At(size); }, before});
    }
  }
  const LONG pw = picture->info.bmiHeader.biWidth;
  const LONG ph = static_cast<LONG>(AbsRows(picture->info.bmiHeader.biHeight));
  runner.Compare("Overlay build " + SizeName({pw, ph}) + " -> " + SizeName(size) + ", " +
                     StartName(start, other) + " (bands taken: " +
                     std::to_string(OverlayBandCount(size_t(size.width) * size.height)) + ")",
                 cases, baselines);
  for (Build* build : builds) delete build;
}

}  // namespace

KV_BENCH_SUITE(BuildBands) {
  CImageUtility utility;
  ImageRecord* large = utility.CreateImage(1920, -1080, 32);
  if (!large) return;
  FillLogoPixels(large->bits, 1920, 1080);
  const Size k2 = {1920, 1080}, k4 = {3840, 2160}, k8 = {7680, 4320};
  for (Start start : {SAME_SIZE, NEW_BUFFERS}) {
    CompareBands(runner, utility, large, k4, start, k4, {1, 2, 4, 8});
    CompareBands(runner, utility, large, k8, start, k8, {1, 2, 4, 8});
  }
  CompareBands(runner, utility, large, k4, SIZE_CHANGE, k2, {1, 2, 4, 8});
  CompareBands(runner, utility, large, k4, SIZE_CHANGE, k8, {1, 2, 4, 8});
  CompareBands(runner, utility, large, k8, SIZE_CHANGE, k4, {1, 2, 4, 8});
  utility.FreeImage(large);
}

KV_BENCH_SUITE(BandThreshold) {
  CImageUtility utility;
  ImageRecord* picture = utility.CreateImage(640, -480, 32);
  if (!picture) return;
  FillLogoPixels(picture->bits, 640, 480);
  for (Size size : {Size{320, 240}, Size{640, 360}, Size{640, 480}, Size{720, 576},
                    Size{960, 540}, Size{1280, 720}, Size{1920, 1080}}) {
    const int taken = OverlayBandCount(size_t(size.width) * size.height);
    for (Start start : {SAME_SIZE, NEW_BUFFERS})
      CompareBands(runner, utility, picture, size, start, size, {1, 2, 3, 4, 6, 8, taken});
  }
  utility.FreeImage(picture);
}
