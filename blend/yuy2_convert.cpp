#include "yuy2_convert.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>

#include "simd/simd_row.h"

// The chroma means are defined in single precision, truncated: x87's wider registers
// would round them differently (255 and 255 at alphas 1 and 24 must give 254). The
// 32-bit build uses SSE arithmetic; the conversion's files are built without fused
// multiply-adds, and the vector rows run the same operations in the same order.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "ConvertToYuy2 needs single-precision float evaluation (build with -msse2 -mfpmath=sse)"
#endif

// The shifts of signed sums round toward minus infinity: (-1) >> 16 is -1.
static_assert((-1 >> 16) == -1 && (-65537 >> 16) == -2, "arithmetic right shift expected");

namespace {

inline BYTE Luma(int32_t r, int32_t g, int32_t b) {
  return static_cast<BYTE>(((16763 * r + 32910 * g + 6391 * b) >> 16) + 16);
}

// Alpha-weighted mean of one channel: each product and the sum rounded to float, then
// truncated toward zero.
inline int32_t WeightedMean(BYTE c0, BYTE c1, float w0, float w1) {
  const float p1 = static_cast<float>(c1) * w1;
  const float p0 = static_cast<float>(c0) * w0;
  const float sum = p1 + p0;
  return static_cast<int32_t>(sum);
}

void ConvertPair(BYTE* out, const BYTE* px0, const BYTE* px1) {
  const int a0 = px0[3], a1 = px1[3];
  const int s = a0 + a1;
  float w0 = 0.5f, w1 = 0.5f;
  if (s > 0) {
    w0 = static_cast<float>(a0) / static_cast<float>(s);
    w1 = static_cast<float>(a1) / static_cast<float>(s);
  }
  const int32_t bm = WeightedMean(px0[0], px1[0], w0, w1);
  const int32_t gm = WeightedMean(px0[1], px1[1], w0, w1);
  const int32_t rm = WeightedMean(px0[2], px1[2], w0, w1);

  // A transparent pixel beside a visible one shows its partner's colour in its luma, so
  // the colour hidden under alpha 0 never bleeds into the frame.
  const BYTE* luma0 = (a0 == 0 && a1 > 0) ? px1 : px0;
  const BYTE* luma1 = (a1 == 0 && a0 > 0) ? px0 : px1;

  out[0] = Luma(luma0[2], luma0[1], luma0[0]);
  out[1] = ChromaU(rm, gm, bm);
  out[2] = Luma(luma1[2], luma1[1], luma1[0]);
  out[3] = ChromaV(rm, gm, bm);
}

}  // namespace

BYTE ChromaU(int32_t rm, int32_t gm, int32_t bm) {
  return static_cast<BYTE>(((28672 * bm - 9691 * rm - 18981 * gm) >> 16) + 128);
}

BYTE ChromaV(int32_t rm, int32_t gm, int32_t bm) {
  return static_cast<BYTE>(((28672 * rm - 24027 * gm - 4645 * bm) >> 16) + 128);
}

void ConvertToYuy2Row_C(BYTE* packed, const BYTE* src, size_t pairs) {
  for (size_t k = 0; k < pairs; ++k) ConvertPair(packed + 4 * k, src + 8 * k, src + 8 * k + 4);
}

void ConvertToYuy2AlphaRow_C(BYTE* packed, BYTE* alpha, const BYTE* src, size_t pairs) {
  ConvertToYuy2Row_C(packed, src, pairs);
  for (size_t x = 0; x < 2 * pairs; ++x) alpha[x] = src[4 * x + 3];
}

ConvertToYuy2RowFunction PickConvertToYuy2Row() {
  return PickRow<ConvertToYuy2RowFunction>(ConvertToYuy2Row_C, ConvertToYuy2Row_SSE2, nullptr,
                                           ConvertToYuy2Row_AVX2, ConvertToYuy2Row_AVX512);
}

ConvertToYuy2AlphaRowFunction PickConvertToYuy2AlphaRow() {
  return PickRow<ConvertToYuy2AlphaRowFunction>(ConvertToYuy2AlphaRow_C, ConvertToYuy2AlphaRow_SSE2,
                                                nullptr, ConvertToYuy2AlphaRow_AVX2,
                                                ConvertToYuy2AlphaRow_AVX512);
}

void ConvertToYuy2(BYTE* dst, const BYTE* src, LONG width, LONG height, LONG dstStride,
                   LONG srcStride) {
  if (!dst || !src || width <= 0 || height <= 0) return;
  const size_t pairs = static_cast<size_t>(width / 2);
  const ConvertToYuy2RowFunction row = PickConvertToYuy2Row();
  // Rows of whole pairs with no gap between them are one long row: one start-up.
  if (width % 2 == 0 && srcStride == 4 * static_cast<int64_t>(width) &&
      dstStride == 2 * static_cast<int64_t>(width)) {
    row(dst, src, pairs * static_cast<size_t>(height));
    return;
  }
  for (LONG r = 0; r < height; ++r) {
    const BYTE* in = src + static_cast<ptrdiff_t>(static_cast<int64_t>(r) * srcStride);
    BYTE* out = dst + static_cast<ptrdiff_t>(static_cast<int64_t>(r) * dstStride);
    row(out, in, pairs);
  }
}
