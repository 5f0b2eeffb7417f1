// The YUY2 blend row for SSE2, the baseline of both builds.
#include <emmintrin.h>

#include "alpha_level_simd.h"
#include "byte_blend_simd.h"
#include "simd/simd_row.h"
#include "yuy2_overlay.h"

namespace {

// Four macropixels at a time: each byte's weight formed in 16-bit lanes, then the bytes
// blended by them. kScaled: the alphas scaled by level as they are widened.
template <PackedYuvOrder kOrder, bool kScaled>
void BlendPackedSteps(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs,
                      int level) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lowWords = _mm_set1_epi32(0xFFFF);
  const __m128i level16 = _mm_set1_epi16(static_cast<short>(level));
  for (size_t k = 0; k < pairs; k += 4) {
    __m128i a = _mm_unpacklo_epi8(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha + 2 * k)), zero);
    if (kScaled) a = ScaleAlphaWords(a, level16);
    // Pair weight in the low word of each 32-bit lane, then twice over: p0 p0 p1 p1 ...
    __m128i p = _mm_srli_epi32(_mm_add_epi32(_mm_and_si128(a, lowWords), _mm_srli_epi32(a, 16)), 1);
    p = _mm_or_si128(p, _mm_slli_epi32(p, 16));
    // Byte weights in the frame's macropixel order: a0 p0 a1 p0 | a2 p1 a3 p1 | ... for
    // YUY2, p0 a0 p0 a1 | ... for UYVY, whose overlay bytes swap within each 16-bit word.
    const bool uyvy = kOrder == PACKED_UYVY;
    const __m128i wLo = uyvy ? _mm_unpacklo_epi16(p, a) : _mm_unpacklo_epi16(a, p);
    const __m128i wHi = uyvy ? _mm_unpackhi_epi16(p, a) : _mm_unpackhi_epi16(a, p);

    __m128i* f = reinterpret_cast<__m128i*>(frame + 4 * k);
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + 4 * k));
    if (uyvy) s = _mm_or_si128(_mm_slli_epi16(s, 8), _mm_srli_epi16(s, 8));
    _mm_storeu_si128(f, BlendBytes16(_mm_loadu_si128(f), s, wLo, wHi));
  }
}

template <PackedYuvOrder kOrder, bool kScaled>
void BlendPackedRow(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs, int level) {
  RunRowInSteps<4>(
      [level](BYTE* f, const BYTE* p, const BYTE* a, size_t n) {
        BlendPackedSteps<kOrder, kScaled>(f, p, a, n, level);
      },
      pairs, RowInOut<4>{frame}, RowIn<4>{packed}, RowIn<2>{alpha});
}

}  // namespace

void BlendYuy2Row_SSE2(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs) {
  BlendPackedRow<PACKED_YUY2, false>(frame, packed, alpha, pairs, 0);
}

void BlendUyvyRow_SSE2(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs) {
  BlendPackedRow<PACKED_UYVY, false>(frame, packed, alpha, pairs, 0);
}

void BlendYuy2LevelRow_SSE2(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs,
                            int level) {
  BlendPackedRow<PACKED_YUY2, true>(frame, packed, alpha, pairs, level);
}

void BlendUyvyLevelRow_SSE2(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs,
                            int level) {
  BlendPackedRow<PACKED_UYVY, true>(frame, packed, alpha, pairs, level);
}
