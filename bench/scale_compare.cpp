// The once-per-overlay work: bilinear resampling of the picture to the frame size, the
// conversion of the scaled overlay to packed YUY2, and the whole overlay build the
// compositor runs on the first frame after a picture or frame-size change.
#include <cstdint>
#include <string>
#include <vector>

#include "blend/overlay_planes.h"
#include "blend/yuy2_convert.h"
#include "compare.h"
#include "image/image_utility.h"
#include "region_list.h"
#include "scale/bilinear_rows.h"
#include "scale/stretch_image.h"

#if defined(KV_BENCH_PEERS)
#include <libyuv/convert_from_argb.h>
#include <libyuv/scale_argb.h>
#endif

namespace {

std::string Size(LONG w, LONG h) { return std::to_string(w) + "x" + std::to_string(h); }

void CompareBilinear(BenchRunner& runner, CImageUtility& utility, LONG sw, LONG sh, LONG dw,
                     LONG dh) {
  ImageRecord* picture = utility.CreateImage(sw, sh, 32);
  ImageRecord* overlay = utility.CreateImage(dw, dh, 32);
  if (!picture || !overlay) return;
  FillSubtitlePixels(picture->bits, static_cast<size_t>(sw) * sh, 777);
  std::vector<BenchCase> cases;
  AddLevelCases(
      cases, "StretchImage bilinear",
      [&] {
        StretchImage(&utility, overlay, 0, 0, dw, dh, picture, 0, 0, sw, sh, STRETCH_BILINEAR, 0);
      },
      [] { return reinterpret_cast<const void*>(PickBilinearRow()); });
#if defined(KV_BENCH_PEERS)
  std::vector<uint8_t> scaled(4 * static_cast<size_t>(dw) * dh);
  cases.push_back({"libyuv ARGBScale bilinear", [&] {
                     libyuv::ARGBScale(picture->bits, 4 * sw, sw, sh, scaled.data(), 4 * dw, dw,
                                       dh, libyuv::kFilterBilinear);
                   }});
#endif
  const std::string title = "Bilinear " + Size(sw, sh) + " -> " + Size(dw, dh);
  runner.Compare(title, cases, {"libyuv ARGBScale bilinear"});
  // A picture's scale starts cold.
  runner.Compare(title + ", cold", ColdCases(cases), {"libyuv ARGBScale bilinear cold"});
  utility.FreeImage(overlay);
  utility.FreeImage(picture);
}

// The overlay build as the compositor runs it when a new picture arrives or the frame
// size changes: for RGB frames the old overlay goes, a new one is made and scaled into; for
// YUY2 and 4:2:0 frames the planes are built from the picture band by band (over the
// planes of the last build); then the regions are mapped.
struct OverlayBuild {
  CImageUtility& utility;
  ImageRecord* picture;
  LONG fw, fh;
  enum Family { RGB, YUY2, YUV420 } family;
  ImageRecord* overlay = nullptr;
  OverlayPlanes planes;
  RegionList sourceRegions, frameRegions;

  // After a frame-size change nothing of the last build fits: every buffer is fresh (the
  // 1 x 1 record takes the place of the section the utility keeps).
  void RunFresh() {
    if (overlay) utility.FreeImage(overlay);
    overlay = nullptr;
    utility.FreeImage(utility.CreateImage(1, 1, 32));
    ReleaseOverlayPlanes(&planes);
    Run();
  }
  void Run() {
    const LONG pw = picture->info.bmiHeader.biWidth, ph = picture->info.bmiHeader.biHeight;
    if (family != RGB) {
      BuildOverlayPlanes(picture, fw, fh, family == YUV420, &planes);
    } else {
      if (overlay) utility.FreeImage(overlay);
      overlay = utility.CreateImage(fw, fh, 32);
      if (!overlay) return;
      StretchImage(&utility, overlay, 0, 0, fw, fh, picture, 0, 0, pw, ph, STRETCH_BILINEAR, 0);
    }
    const RECT frame = {0, 0, fw, fh};
    MapRegions(sourceRegions, frame, pw, ph, &frameRegions);
  }
  ~OverlayBuild() {
    if (overlay) utility.FreeImage(overlay);
    ReleaseOverlayPlanes(&planes);
  }
};

}  // namespace

KV_BENCH_SUITE(Bilinear) {
  CImageUtility utility;
  CompareBilinear(runner, utility, 1920, 1080, 720, 576);
  CompareBilinear(runner, utility, 640, 480, 1920, 1080);
  CompareBilinear(runner, utility, 640, 480, 720, 576);
}

// Our rows at each level against libyuv and the floor, warm (the overlay just written)
// and cold (after an eviction of the caches: a picture's build starts so).
void CompareConvertToYuy2(BenchRunner& runner, const std::string& title, const BYTE* overlay,
                          LONG w, LONG h) {
  const size_t pixels = static_cast<size_t>(w) * h;
  std::vector<BYTE> packed(2 * pixels);
  std::vector<BenchCase> cases;
  AddLevelCases(
      cases, "ConvertToYuy2", [&] { ConvertToYuy2(packed.data(), overlay, w, h, 2 * w, 4 * w); },
      [] { return reinterpret_cast<const void*>(PickConvertToYuy2Row()); });
#if defined(KV_BENCH_PEERS)
  std::vector<uint8_t> yuy2(2 * pixels);
  cases.push_back({"libyuv ARGBToYUY2", [&] {
                     libyuv::ARGBToYUY2(overlay, 4 * w, yuy2.data(), 2 * w, w, h);
                   }});
#endif
  AddMemoryFloorCase(cases, [&] {
    MemoryFloor<2, 4>(packed.data(), overlay, nullptr, pixels);
  });
  runner.Compare(title, cases, {"libyuv ARGBToYUY2", "memory floor"});
  runner.Compare(title + ", cold", ColdCases(cases),
                 {"libyuv ARGBToYUY2 cold", "memory floor cold"});
}

KV_BENCH_SUITE(Yuy2Convert) {
  const LONG w = 1920, h = 1080;
  const size_t pixels = static_cast<size_t>(w) * h;
  std::vector<BYTE> overlay(4 * pixels);
  FillSubtitlePixels(overlay.data(), pixels, 4242);
  CompareConvertToYuy2(runner, "ConvertToYuy2 " + Size(w, h) + ", random pixels", overlay.data(),
                       w, h);
  // A 640x480 logo scaled to the frame, as the compositor converts it.
  CImageUtility utility;
  ImageRecord* logo = utility.CreateImage(640, -480, 32);
  ImageRecord* scaled = utility.CreateImage(w, -h, 32);
  if (!logo || !scaled) return;
  FillLogoPixels(logo->bits, 640, 480);
  StretchImage(&utility, scaled, 0, 0, w, h, logo, 0, 0, 640, 480, STRETCH_BILINEAR, 0);
  CompareConvertToYuy2(runner, "ConvertToYuy2 " + Size(w, h) + ", a logo scaled from 640x480",
                       scaled->bits, w, h);
  utility.FreeImage(scaled);
  utility.FreeImage(logo);
}

KV_BENCH_SUITE(FirstFrame) {
  CImageUtility utility;
  const LONG pw = 640, ph = 480;
  ImageRecord* picture = utility.CreateImage(pw, ph, 32);
  if (!picture) return;
  FillSubtitlePixels(picture->bits, static_cast<size_t>(pw) * ph, 99);
  const LONG sizes[][2] = {{720, 576}, {1920, 1080}};
  std::vector<OverlayBuild*> builds;
  std::vector<BenchCase> cases;
  for (const auto& s : sizes) {
    for (auto family : {OverlayBuild::RGB, OverlayBuild::YUY2, OverlayBuild::YUV420}) {
      auto* build = new OverlayBuild{utility, picture, s[0], s[1], family};
      build->sourceRegions.push_back({0, 0, pw, ph});
      builds.push_back(build);
      const char* names[] = {"RGB ", "YUY2 ", "4:2:0 "};
      const std::string name = names[family] + Size(s[0], s[1]);
      cases.push_back({name + " new picture", [build] { build->Run(); }});
      auto* fresh = new OverlayBuild{utility, picture, s[0], s[1], family};
      fresh->sourceRegions.push_back({0, 0, pw, ph});
      builds.push_back(fresh);
      cases.push_back({name + " new size", [fresh] { fresh->RunFresh(); }});
    }
  }
  runner.Compare("First frame: overlay build for a " + Size(pw, ph) +
                     " picture (60 fps period 16.7 ms)",
                 cases, {});
  for (OverlayBuild* build : builds) delete build;
  utility.FreeImage(picture);
}
