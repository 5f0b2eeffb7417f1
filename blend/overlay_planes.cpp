#include "overlay_planes.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "scale/stretch_image.h"
#include "simd/parallel_bands.h"
#include "yuv420_overlay.h"
#include "yuy2_overlay.h"

namespace {

// A plane that is there, or a new one of `bytes`; false when it cannot be made.
bool MakePlane(BYTE** plane, size_t bytes) {
  // An existing plane is taken without a look at its length, so planes of another size must be
  // released before this is called.
  if (!*plane) *plane = new (std::nothrow) BYTE[bytes];
  return *plane != nullptr;
}

}  // namespace

void ReleaseOverlayPlanes(OverlayPlanes* planes) {
  if (!planes) return;
  ReleasePlane(&planes->packed);
  ReleasePlane(&planes->alpha);
  ReleasePlane(&planes->yuv420);
  planes->width = 0;
  planes->height = 0;
}

HRESULT BuildOverlayPlanes(const ImageRecord* picture, LONG width, LONG height, bool yuv420,
                           OverlayPlanes* planes, int bands) {
  if (!picture || !planes) return E_POINTER;
  // Planes of another size leave the record first, whatever follows: none may be read
  // with this size. Their memory (and a plane this family does not read) is released
  // beside the bands, not before them: releasing 8K planes costs about as long as
  // building 4K ones.
  OverlayPlanes replaced;
  if (planes->width != width || planes->height != height) {
    std::swap(replaced, *planes);
  } else if (yuv420) {
    std::swap(replaced.packed, planes->packed);
  } else {
    std::swap(replaced.yuv420, planes->yuv420);
  }
  struct ReleasedOnReturn {
    OverlayPlanes* planes;
    ~ReleasedOnReturn() { ReleaseOverlayPlanes(planes); }
  } releaseReplaced = {&replaced};

  size_t packedBytes = 0, alphaBytes = 0, yuv420Bytes = 0;
  const bool fits = Yuy2PlaneBytes(width, height, &packedBytes, &alphaBytes) &&
                    (!yuv420 || Yuv420PlaneBytes(width, height, &yuv420Bytes));
  if (bands <= 0) bands = OverlayBandCount(fits ? alphaBytes : 0);
  // Bands start on even rows, so that no 4:2:0 block straddles two.
  const int bandCount = fits ? RowBandCount(height, bands, 2) : 0;
  const LONG bandRows = std::min(kOverlayBandRows, height);
  // Each band's buffers: rows of the 32-bit overlay, and for 4:2:0 frames their packed
  // rows, which only pass on their luma.
  const size_t bandStride = 4 * static_cast<size_t>(width);
  const size_t bandBytes = bandStride * static_cast<size_t>(bandRows);
  const size_t packedBandBytes = yuv420 ? packedBytes / static_cast<size_t>(height) * bandRows : 0;
  std::unique_ptr<BYTE[]> bandsRows, bandsPacked;
  const auto make = [&] {
    if (!bandsRows) bandsRows.reset(new (std::nothrow) BYTE[bandBytes * bandCount]);
    if (yuv420 && !bandsPacked)
      bandsPacked.reset(new (std::nothrow) BYTE[packedBandBytes * bandCount]);
    return bandsRows && (!yuv420 || bandsPacked) &&
           (yuv420 ? MakePlane(&planes->yuv420, yuv420Bytes)
                   : MakePlane(&planes->packed, packedBytes)) &&
           MakePlane(&planes->alpha, alphaBytes);
  };
  // Short of memory while the replaced planes are held: once more without them.
  bool made = fits && make();
  if (fits && !made && (replaced.packed || replaced.alpha || replaced.yuv420)) {
    ReleaseOverlayPlanes(&replaced);
    made = make();
  }
  if (!made) {
    ReleaseOverlayPlanes(planes);
    return E_OUTOFMEMORY;
  }
  planes->width = width;
  planes->height = height;

  const LONG pw = picture->info.bmiHeader.biWidth;
  const int64_t ph = AbsRows(picture->info.bmiHeader.biHeight);
  ImageRecord whole = {};
  whole.info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  whole.info.bmiHeader.biWidth = width;
  whole.info.bmiHeader.biHeight = -height;  // the planes' rows are top-down
  whole.info.bmiHeader.biPlanes = 1;
  whole.info.bmiHeader.biBitCount = 32;
  StretchImageBands scaled;
  if (ph > INT32_MAX || FAILED(scaled.Begin(picture, 0, 0, pw, static_cast<LONG>(ph), &whole)))
    return S_FALSE;

  const size_t w = static_cast<size_t>(width);
  const bool anyReplaced = replaced.packed || replaced.alpha || replaced.yuv420;
  const auto rowsOfBand = [&](int band, long start, long rows) {
    BYTE* const scratch = bandsRows.get() + bandBytes * band;
    BYTE* const packedScratch = yuv420 ? bandsPacked.get() + packedBandBytes * band : nullptr;
    for (LONG first = start; first < start + rows; first += bandRows) {
      const LONG count = std::min<LONG>(bandRows, start + rows - first);
      scaled.Band(first, count, scratch, static_cast<ptrdiff_t>(bandStride));
      BYTE* packed = yuv420 ? packedScratch : planes->packed + 2 * w * static_cast<size_t>(first);
      Yuy2PlaneRows(scratch, bandStride, width, count, packed,
                    planes->alpha + w * static_cast<size_t>(first));
      if (yuv420)
        Yuv420PlaneRows(scratch, bandStride, packed, width, height, first, count, planes->yuv420);
    }
  };
  if (anyReplaced)
    RunRowBandsBeside(height, bands, 2, rowsOfBand, [&] { ReleaseOverlayPlanes(&replaced); });
  else
    RunRowBands(height, bands, 2, rowsOfBand);
  return S_OK;
}
