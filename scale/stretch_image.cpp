/*
 * Checks the image records, then hands each request to a plain copy when the sizes match or to a
 * resampling kernel otherwise. StretchWholeImage sets up a StretchImageBands once and lets the
 * band runner call Band for separate row ranges. Band is const and writes only through its out
 * pointer, so bands can run at once. Begin keeps pointers into the source pixels, which must stay
 * in place until the last Band returns.
 */
#include "stretch_image.h"

#include <cstring>
#include <functional>

#include "simd/parallel_bands.h"

HRESULT StretchImage(CImageUtility* /*utility*/, ImageRecord* dst, LONG dx, LONG dy, LONG dw,
                     LONG dh, const ImageRecord* src, LONG sx, LONG sy, LONG sw, LONG sh,
                     LONG mode, DWORD /*reserved*/) {
  if (!src || !dst) return E_INVALIDARG;
  if (dw == sw && dh == sh) return CopyPixels32(dst->bits, dst, dx, dy, dw, dh, src->bits, src, sx, sy);
  switch (mode) {
    case STRETCH_NEAREST:
      return StretchNearest32(dst->bits, dst, dx, dy, dw, dh, src->bits, src, sx, sy, sw, sh);
    case STRETCH_BILINEAR:
      return StretchBilinear32(dst->bits, dst, dx, dy, dw, dh, src->bits, src, sx, sy, sw, sh);
    default:
      return E_INVALIDARG;
  }
}

HRESULT CopyImage(CImageUtility* /*utility*/, ImageRecord* dst, LONG dx, LONG dy, LONG w, LONG h,
                  const ImageRecord* src, LONG sx, LONG sy) {
  if (!src || !dst) return E_INVALIDARG;
  return CopyPixels32(dst->bits, dst, dx, dy, w, h, src->bits, src, sx, sy);
}

HRESULT StretchWholeImage(ImageRecord* dst, const ImageRecord* src, int bands,
                          const std::function<void()>& beside) {
  // Each return before the bands start goes through here, otherwise beside would be skipped on
  // that path.
  const auto unbanded = [&](HRESULT hr) {
    if (beside) beside();
    return hr;
  };
  if (!src || !dst) return unbanded(E_INVALIDARG);
  const int64_t rows = AbsRows(dst->info.bmiHeader.biHeight);
  const int64_t srcRows = AbsRows(src->info.bmiHeader.biHeight);
  // A height of INT32_MIN gives 2147483648 rows, which the cast to LONG below could not hold. The
  // destination's rows get the same test inside Begin.
  if (srcRows > INT32_MAX) return unbanded(E_INVALIDARG);
  StretchImageBands scaled;
  const HRESULT hr =
      scaled.Begin(src, 0, 0, src->info.bmiHeader.biWidth, static_cast<LONG>(srcRows), dst);
  if (FAILED(hr) || rows == 0) return unbanded(hr);
  if (bands <= 0) bands = OverlayBandCount(static_cast<size_t>(rows) * dst->info.bmiHeader.biWidth);
  // Bands of memory rows, as the image lies; each within the image, so none fails.
  const auto rowsOfBand = [&](int, long first, long count) {
    scaled.Band(first, count, dst->bits + first * ptrdiff_t{dst->stride}, dst->stride);
  };
  if (beside)
    RunRowBandsBeside(static_cast<long>(rows), bands, 1, rowsOfBand, beside);
  else
    RunRowBands(static_cast<long>(rows), bands, 1, rowsOfBand);
  return S_OK;
}

HRESULT StretchImageBands::Begin(const ImageRecord* src, LONG sx, LONG sy, LONG sw, LONG sh,
                                 const ImageRecord* whole) {
  if (m_begun) return E_UNEXPECTED;
  if (!src || !whole) return E_INVALIDARG;
  const LONG width = whole->info.bmiHeader.biWidth;
  const int64_t rows = AbsRows(whole->info.bmiHeader.biHeight);
  if (rows > INT32_MAX) return E_INVALIDARG;
  const LONG height = static_cast<LONG>(rows);
  // The signs count: height is never negative here, so an sh of -480 against 480 rows takes the
  // scaling path.
  if (width == sw && height == sh) {
    // The copy's checks, but for the pixels the image does not have.
    const HRESULT hr =
        CheckRectanglesWithoutPixels(whole, 0, 0, width, height, src->bits, src, sx, sy, sw, sh);
    if (FAILED(hr)) return hr;
    m_walk = WalkRectangles(nullptr, whole, 0, 0, width, height, src->bits, src, sx, sy, sh);
    m_copy = true;
  } else {
    const HRESULT hr = m_bilinear.Begin(src->bits, src, sx, sy, sw, sh, whole);
    if (FAILED(hr)) return hr;
    m_walk = m_bilinear.Walk();
  }
  // Set last, so Band keeps refusing after a failed Begin.
  m_begun = true;
  return S_OK;
}

HRESULT StretchImageBands::Band(LONG first, LONG count, BYTE* out, ptrdiff_t stride) const {
  // Subtracting count, which is positive by now, avoids the overflow that first + count could hit.
  if (!m_begun || !out || first < 0 || count <= 0 || first > m_walk.rows - count)
    return E_INVALIDARG;
  // Walked row i lies at memory row i, or at rows - 1 - i for opposite orientations.
  const bool opposite = m_walk.dstRowStep < 0;
  // With 10 rows, first 2 and count 3, walked rows 5, 6 and 7 belong at memory rows 4, 3 and 2. So
  // start is two strides past out and the step goes backwards.
  const LONG walked = opposite ? m_walk.rows - first - count : first;
  BYTE* const start = opposite ? out + (count - 1) * stride : out;
  const ptrdiff_t step = opposite ? -stride : stride;
  if (!m_copy) {
    m_bilinear.Run(walked, count, start, step);
    return S_OK;
  }
  const size_t rowBytes = 4 * static_cast<size_t>(m_walk.cols);
  for (LONG i = 0; i < count; ++i)
    std::memcpy(start + i * step, m_walk.srcRow + (walked + i) * m_walk.srcRowBytes, rowBytes);
  return S_OK;
}
