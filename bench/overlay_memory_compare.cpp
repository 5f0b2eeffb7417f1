// Memory of the YUV overlay at 1080p and 8K: what stays held once built, and the peak
// while building, for the planes made from a frame-sized 32-bit overlay (the image kept
// beside its planes) and for the banded build (the planes alone, each band through a
// small scratch), also as a host's build beside the planes it replaces and as a frame's
// after a size change, and for a whole compositor. Natively on Linux only: each figure comes from a child process of its
// own (no heap history), heap bytes from mallinfo2 and the peak from the resident set's
// high-water mark, reset just before the build.
#include <cstdio>

#include "compare.h"

#if defined(__linux__)
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "blend/overlay_planes.h"
#include "compositor/frame_compositor.h"
#include "image/image_utility.h"
#include "scale/stretch_image.h"
#include "simd/parallel_bands.h"
#include "tests/support/whole_image_planes.h"

namespace {

long StatusKb(const char* field) {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kb = -1;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, field, length) == 0) {
      kb = std::atol(line + length);
      break;
    }
  }
  std::fclose(status);
  return kb;
}

bool ResetPeak() {
  FILE* refs = std::fopen("/proc/self/clear_refs", "w");
  if (!refs) return false;
  const bool done = std::fputs("5", refs) >= 0;
  return std::fclose(refs) == 0 && done;
}

size_t HeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

struct Figures {
  double heldMb = -1, peakMb = -1;
};

// Runs make() in a child process, every block above 64 KiB its own mapping (returned on
// release, as on Windows); held: the heap bytes make() leaves; peak: the resident
// high-water mark above the resident set before make().
Figures Measure(const std::function<void()>& setUp, const std::function<void()>& make) {
  int pipeEnds[2];
  Figures figures;
  if (pipe(pipeEnds) != 0) return figures;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024);
    setUp();
    const size_t heapBefore = HeapBytes();
    Figures out;
    if (ResetPeak()) {
      const long rssBefore = StatusKb("VmRSS:");
      make();
      out.heldMb = (static_cast<double>(HeapBytes()) - heapBefore) / 1e6;
      out.peakMb = (StatusKb("VmHWM:") - rssBefore) * 1024.0 / 1e6;
    }
    if (write(pipeEnds[1], &out, sizeof out) != sizeof out) _exit(1);
    _exit(0);
  }
  close(pipeEnds[1]);
  if (child > 0) {
    if (read(pipeEnds[0], &figures, sizeof figures) != sizeof figures) figures = Figures{};
    waitpid(child, nullptr, 0);
  }
  close(pipeEnds[0]);
  return figures;
}

}  // namespace

KV_BENCH_SUITE(OverlayMemory) {
  (void)runner;
  std::printf("\nYUV overlay memory, picture 1920x1080 (MB = 10^6 bytes; held: heap bytes kept; "
              "peak: resident high-water mark while building)\n");
  std::printf("  %-10s %-6s %-40s %9s %9s\n", "frame", "format", "build", "held MB", "peak MB");
  const int taken = std::min(LogicalProcessorCount(), kMaxBands);
  const LONG sizes[][2] = {{1920, 1080}, {7680, 4320}};
  for (const auto& size : sizes) {
    const LONG fw = size[0], fh = size[1];
    for (bool yuv420 : {false, true}) {
      CImageUtility* utility = nullptr;
      ImageRecord* picture = nullptr;
      // The picture every build but the filter's scales, made before the count starts.
      const auto setUp = [&] {
        utility = new CImageUtility();
        picture = utility->CreateImage(1920, -1080, 32);
        if (picture) FillLogoPixels(picture->bits, 1920, 1080);
      };
      // The whole overlay kept with its planes, as blending from it needed.
      const auto whole = [&] {
        ImageRecord* overlay = utility->CreateImage(fw, -fh, 32);
        if (!picture || !overlay) return;
        StretchImage(utility, overlay, 0, 0, fw, fh, picture, 0, 0, 1920, 1080,
                     STRETCH_BILINEAR, 0);
        BYTE *packed = nullptr, *alpha = nullptr, *planes = nullptr;
        BuildYuy2Planes(utility, overlay, &packed, &alpha);
        if (yuv420) BuildYuv420Planes(overlay->bits, overlay->stride, fw, fh, packed, &planes);
      };
      const auto banded = [&] {
        OverlayPlanes* planes = new OverlayPlanes;
        if (picture) BuildOverlayPlanes(picture, fw, fh, yuv420, planes, taken);
      };
      // A frame's build after the frame size changed: the planes of the other size are
      // released beside the bands that make the new ones.
      const LONG ow = fw == 1920 ? 7680 : 1920, oh = fh == 1080 ? 4320 : 1080;
      const auto replacing = [&] {
        OverlayPlanes* planes = new OverlayPlanes;
        if (!picture) return;
        BuildOverlayPlanes(picture, ow, oh, yuv420, planes, taken);
        BuildOverlayPlanes(picture, fw, fh, yuv420, planes, taken);
      };
      // A host's build: the new planes made while frames still blend from the old ones.
      const auto beside = [&] {
        OverlayPlanes* old = new OverlayPlanes;
        OverlayPlanes* fresh = new OverlayPlanes;
        if (!picture) return;
        BuildOverlayPlanes(picture, fw, fh, yuv420, old, taken);
        BuildOverlayPlanes(picture, fw, fh, yuv420, fresh, taken);
      };
      // A whole filter's compositor, connected, after two pictures (each a logo of
      // 1920x1080, built by the host's call beside the overlay of the one before):
      // the picture, its planes, and the record the utility keeps for reuse (the first
      // picture) stay.
      const auto filter = [&] {
        FrameCompositor* compositor = new FrameCompositor;
        if (!compositor->Utility()) return;
        FrameType type;
        type.format = yuv420 ? FRAME_NV12 : FRAME_YUY2;
        type.rcFrame = {0, 0, fw, fh};
        type.bihFrame.biSize = sizeof(BITMAPINFOHEADER);
        type.bihFrame.biWidth = fw;
        type.bihFrame.biHeight = fh;
        type.bihFrame.biPlanes = 1;
        type.bihFrame.biBitCount = yuv420 ? 12 : 16;
        type.bihFrame.biCompression =
            yuv420 ? MAKEFOURCC('N', 'V', '1', '2') : MAKEFOURCC('Y', 'U', 'Y', '2');
        compositor->SetFrameType(type);
        for (int i = 0; i < 2; ++i) {
          ImageRecord* next = compositor->Utility()->CreateImage(1920, 1080, 32);
          if (!next) return;
          FillLogoPixels(next->bits, 1920, 1080);
          compositor->SetPicture(next, nullptr, true);
        }
      };
      const std::string frame = std::to_string(fw) + "x" + std::to_string(fh);
      const char* format = yuv420 ? "NV12" : "YUY2";
      const std::string bandsText = std::to_string(taken) + " band" + (taken > 1 ? "s" : "");
      const struct {
        std::string name;
        std::function<void()> make;
      } builds[] = {
          {"32-bit overlay, then its planes", whole},
          {"banded, " + bandsText, banded},
          {"banded, " + bandsText + ", beside the old planes", beside},
          {"banded, " + bandsText + ", after " + std::to_string(ow) + "x" + std::to_string(oh),
           replacing},
          {"a filter after two pictures", filter},
      };
      for (const auto& build : builds) {
        const Figures f = Measure(setUp, build.make);
        std::printf("  %-10s %-6s %-40s %9.1f %9.1f\n", frame.c_str(), format,
                    build.name.c_str(), f.heldMb, f.peakMb);
      }
    }
  }
  std::fflush(stdout);
}

#endif
