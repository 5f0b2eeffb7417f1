// The overlay build a picture change costs (scale and planes), at 4K and 8K and smaller
// sizes, in 1, 2, 4 and 8 bands side by side; "new size" builds every buffer afresh, as a
// frame-size change does, "same size" writes over the planes of the last build.
#include <string>
#include <vector>

#include "blend/overlay_planes.h"
#include "compare.h"
#include "image/image_utility.h"
#include "scale/stretch_image.h"
#include "simd/parallel_bands.h"

namespace {

enum Family { RGB, YUY2, YUV420 };

struct Build {
  CImageUtility& utility;
  const ImageRecord* picture;
  LONG fw, fh;
  Family family;
  int bands;
  ImageRecord* overlay = nullptr;
  OverlayPlanes planes;

  void Run(bool fresh) {
    if (fresh) ReleaseOverlayPlanes(&planes);
    if (family != RGB) {
      BuildOverlayPlanes(picture, fw, fh, family == YUV420, &planes, bands);
      return;
    }
    if (fresh || !overlay) {
      if (overlay) utility.FreeImage(overlay);
      overlay = utility.CreateImage(fw, fh, 32);
      if (!overlay) return;
    }
    StretchWholeImage(overlay, picture, bands);
  }
  ~Build() {
    if (overlay) utility.FreeImage(overlay);
    ReleaseOverlayPlanes(&planes);
  }
};

void CompareBands(BenchRunner& runner, CImageUtility& utility, const ImageRecord* picture,
                  LONG fw, LONG fh, bool fresh) {
  const char* names[] = {"RGB", "YUY2", "4:2:0"};
  std::vector<Build*> builds;
  std::vector<BenchCase> cases;
  for (Family family : {RGB, YUY2, YUV420}) {
    for (int bands : {1, 2, 4, 8}) {
      if (bands > LogicalProcessorCount()) continue;
      auto* build = new Build{utility, picture, fw, fh, family, bands};
      builds.push_back(build);
      cases.push_back({std::string(names[family]) + ", " + std::to_string(bands) + " band" +
                           (bands > 1 ? "s" : ""),
                       [build, fresh] { build->Run(fresh); }});
    }
  }
  const LONG pw = picture->info.bmiHeader.biWidth, ph = -picture->info.bmiHeader.biHeight;
  runner.Compare("Overlay build " + std::to_string(pw) + "x" + std::to_string(ph) + " -> " +
                     std::to_string(fw) + "x" + std::to_string(fh) +
                     (fresh ? ", new size" : ", same size") + " (bands chosen here: " +
                     std::to_string(OverlayBandCount(size_t(fw) * fh)) + ")",
                 cases, {"RGB, 1 band", "YUY2, 1 band", "4:2:0, 1 band"});
  for (Build* build : builds) delete build;
}

}  // namespace

KV_BENCH_SUITE(BuildBands) {
  CImageUtility utility;
  ImageRecord* small = utility.CreateImage(640, -480, 32);
  ImageRecord* large = utility.CreateImage(1920, -1080, 32);
  if (!small || !large) return;
  FillLogoPixels(small->bits, 640, 480);
  FillLogoPixels(large->bits, 1920, 1080);
  CompareBands(runner, utility, small, 720, 576, false);
  CompareBands(runner, utility, small, 1280, 720, false);
  CompareBands(runner, utility, small, 1920, 1080, false);
  for (bool fresh : {false, true}) {
    CompareBands(runner, utility, large, 3840, 2160, fresh);
    CompareBands(runner, utility, large, 7680, 4320, fresh);
  }
  utility.FreeImage(large);
  utility.FreeImage(small);
}
