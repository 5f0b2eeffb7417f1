#include "yuy2_convert.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>

// The chroma means are defined in single precision, truncated: x87's wider registers
// would round them differently (255 and 255 at alphas 1 and 24 must give 254). The
// 32-bit build uses SSE arithmetic; this file is also built without fused multiply-adds.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "ConvertToYuy2 needs single-precision float evaluation (build with -msse2 -mfpmath=sse)"
#endif

namespace {

// Right shift of a signed sum that rounds toward minus infinity on every compiler.
inline int32_t FloorShift16(int32_t v) { return v >= 0 ? v >> 16 : -((-v + 0xFFFF) >> 16); }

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
  return static_cast<BYTE>(FloorShift16(28672 * bm - 9691 * rm - 18981 * gm) + 128);
}

BYTE ChromaV(int32_t rm, int32_t gm, int32_t bm) {
  return static_cast<BYTE>(FloorShift16(28672 * rm - 24027 * gm - 4645 * bm) + 128);
}

void ConvertToYuy2(BYTE* dst, const BYTE* src, LONG width, LONG height, LONG dstStride,
                   LONG srcStride) {
  if (!dst || !src || width <= 0 || height <= 0) return;
  const LONG pairs = width / 2;
  for (LONG row = 0; row < height; ++row) {
    const BYTE* in = src + static_cast<ptrdiff_t>(static_cast<int64_t>(row) * srcStride);
    BYTE* out = dst + static_cast<ptrdiff_t>(static_cast<int64_t>(row) * dstStride);
    for (LONG k = 0; k < pairs; ++k) ConvertPair(out + 4 * static_cast<ptrdiff_t>(k),
                                                  in + 8 * static_cast<ptrdiff_t>(k),
                                                  in + 8 * static_cast<ptrdiff_t>(k) + 4);
  }
}
