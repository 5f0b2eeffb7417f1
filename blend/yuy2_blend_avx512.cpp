// The YUY2 blend row for AVX-512.
#include <immintrin.h>

#include <cstdint>

#include "alpha_level_simd.h"
#include "byte_blend_simd.h"
#include "simd/simd_row.h"
#include "yuy2_overlay.h"

namespace {

// For each frame byte of a step, the one of its 32 alpha bytes that the weight reads: a
// luma byte's own, the pair's first or (`second`) its second for a chroma byte. Indices
// below 32 only: the register above the loaded alphas is never read.
template <PackedYuvOrder kOrder>
KV_TARGET_AVX512 __m512i AlphaIndex(bool second) {
  alignas(64) int8_t index[64];
  for (int i = 0; i < 64; ++i) {
    const int pair = i / 4, byte = i % 4;
    const bool luma = kOrder == PACKED_UYVY ? byte % 2 == 1 : byte % 2 == 0;
    const int lumaAlpha = byte / 2;
    index[i] = static_cast<int8_t>(2 * pair + (luma ? lumaAlpha : second ? 1 : 0));
  }
  return _mm512_load_si512(index);
}

// Sixteen macropixels a step, the weights as in the AVX2 row: one pavgb of the
// complemented alphas, spread by vpermb across the whole register, gives 255 - w.
// kScaled: the alphas scaled by level as they are loaded.
template <PackedYuvOrder kOrder, bool kScaled>
KV_TARGET_AVX512 void BlendPackedSteps(BYTE* frame, const BYTE* packed, const BYTE* alpha,
                                       size_t pairs, int level) {
  constexpr bool uyvy = kOrder == PACKED_UYVY;
  const __m512i pickA = AlphaIndex<kOrder>(false);
  const __m512i pickB = AlphaIndex<kOrder>(true);
  const __m512i swapBytes = _mm512_broadcast_i32x4(
      _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
  const __m512i level16 = _mm512_set1_epi16(static_cast<short>(level));
  for (size_t k = 0; k < pairs; k += 16) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(alpha + 2 * k));
    if (kScaled) a = _mm512_cvtepi16_epi8(ScaleAlphaWords(_mm512_cvtepu8_epi16(a), level16));
    const __m512i notA = _mm512_castsi256_si512(_mm256_ternarylogic_epi32(a, a, a, 0x55));
    const __m512i notW = _mm512_avg_epu8(_mm512_permutexvar_epi8(pickA, notA),
                                         _mm512_permutexvar_epi8(pickB, notA));
    const __m512i w = _mm512_ternarylogic_epi32(notW, notW, notW, 0x55);
    BYTE* f = frame + 4 * k;
    __m512i s = _mm512_loadu_si512(packed + 4 * k);
    if (uyvy) s = _mm512_shuffle_epi8(s, swapBytes);
    _mm512_storeu_si512(f, BlendBytes64(_mm512_loadu_si512(f), s, w));
  }
}

template <PackedYuvOrder kOrder, bool kScaled>
void BlendPackedRow(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs, int level) {
  RunRowInSteps<16>(
      [level](BYTE* f, const BYTE* p, const BYTE* a, size_t n) {
        BlendPackedSteps<kOrder, kScaled>(f, p, a, n, level);
      },
      pairs, RowInOut<4>{frame}, RowIn<4>{packed}, RowIn<2>{alpha});
}

}  // namespace

void BlendYuy2Row_AVX512(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs) {
  BlendPackedRow<PACKED_YUY2, false>(frame, packed, alpha, pairs, 0);
}

void BlendUyvyRow_AVX512(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs) {
  BlendPackedRow<PACKED_UYVY, false>(frame, packed, alpha, pairs, 0);
}

void BlendYuy2LevelRow_AVX512(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs,
                              int level) {
  BlendPackedRow<PACKED_YUY2, true>(frame, packed, alpha, pairs, level);
}

void BlendUyvyLevelRow_AVX512(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs,
                              int level) {
  BlendPackedRow<PACKED_UYVY, true>(frame, packed, alpha, pairs, level);
}
