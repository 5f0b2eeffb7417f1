// The YUY2 blend row for AVX2.
#include <immintrin.h>

#include "alpha_level_simd.h"
#include "byte_blend_simd.h"
#include "simd/simd_row.h"
#include "yuy2_overlay.h"

namespace {

// Eight macropixels a step. pavgb rounds up, but on complements it gives the complement
// of the floored mean: avg(255 - x, 255 - y) = 255 - floor((x + y) / 2). One pavgb of the
// complemented alphas, shuffled so that x = y = a for a luma byte and x, y are the pair's
// two alphas for a chroma byte, so gives 255 - w for every byte; its complement is w.
// For UYVY the weights come in the frame's order (p, a0, p, a1) and the overlay's bytes,
// in YUY2 order, swap within each 16-bit word. kScaled: the alphas scaled by level as
// they are loaded.
template <PackedYuvOrder kOrder, bool kScaled>
KV_TARGET_AVX2 void BlendPackedSteps(BYTE* frame, const BYTE* packed, const BYTE* alpha,
                                     size_t pairs, int level) {
  constexpr bool uyvy = kOrder == PACKED_UYVY;
  // Per 128-bit lane four pairs: alpha bytes 0-7 for the low lane, 8-15 for the high one.
  const __m256i pickA =
      uyvy ? _mm256_setr_epi8(0, 0, 0, 1, 2, 2, 2, 3, 4, 4, 4, 5, 6, 6, 6, 7, 8, 8, 8, 9, 10, 10,
                              10, 11, 12, 12, 12, 13, 14, 14, 14, 15)
           : _mm256_setr_epi8(0, 0, 1, 0, 2, 2, 3, 2, 4, 4, 5, 4, 6, 6, 7, 6, 8, 8, 9, 8, 10, 10,
                              11, 10, 12, 12, 13, 12, 14, 14, 15, 14);
  const __m256i pickB =
      uyvy ? _mm256_setr_epi8(1, 0, 1, 1, 3, 2, 3, 3, 5, 4, 5, 5, 7, 6, 7, 7, 9, 8, 9, 9, 11, 10,
                              11, 11, 13, 12, 13, 13, 15, 14, 15, 15)
           : _mm256_setr_epi8(0, 1, 1, 1, 2, 3, 3, 3, 4, 5, 5, 5, 6, 7, 7, 7, 8, 9, 9, 9, 10, 11,
                              11, 11, 12, 13, 13, 13, 14, 15, 15, 15);
  const __m256i swapBytes = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,
                                             1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  const __m256i ones = _mm256_set1_epi8(-1);
  const __m256i level16 = _mm256_set1_epi16(static_cast<short>(level));
  // Scaled, the alphas are words: alpha j of a lane in its byte 2j (mod 16, all pshufb reads).
  const __m256i pickLowA = kScaled ? _mm256_add_epi8(pickA, pickA) : pickA;
  const __m256i pickLowB = kScaled ? _mm256_add_epi8(pickB, pickB) : pickB;
  for (size_t k = 0; k < pairs; k += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + 2 * k));
    // Scaled: the complements of alphas 0-7 in the low lane's words, 8-15 in the high
    // lane's, as the picks of each lane want them, made so with no step of their own.
    const __m256i notA =
        kScaled ? ComplementScaledAlphaWords(_mm256_cvtepu8_epi16(a), level16)
                : _mm256_xor_si256(_mm256_broadcastsi128_si256(a), ones);
    const __m256i notW =
        _mm256_avg_epu8(_mm256_shuffle_epi8(notA, pickLowA), _mm256_shuffle_epi8(notA, pickLowB));
    __m256i* f = reinterpret_cast<__m256i*>(frame + 4 * k);
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed + 4 * k));
    if (uyvy) s = _mm256_shuffle_epi8(s, swapBytes);
    const __m256i d = _mm256_loadu_si256(f);
    // The complements blend as they are below the full level; today's row keeps its bytes
    // and its steps.
    _mm256_storeu_si256(f, kScaled ? BlendBytes32ByComplements(d, s, notW)
                                   : BlendBytes32(d, s, _mm256_xor_si256(notW, ones)));
  }
}

template <PackedYuvOrder kOrder, bool kScaled>
void BlendPackedRow(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs, int level) {
  RunRowInSteps<8>(
      [level](BYTE* f, const BYTE* p, const BYTE* a, size_t n) {
        BlendPackedSteps<kOrder, kScaled>(f, p, a, n, level);
      },
      pairs, RowInOut<4>{frame}, RowIn<4>{packed}, RowIn<2>{alpha});
}

}  // namespace

void BlendYuy2Row_AVX2(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs) {
  BlendPackedRow<PACKED_YUY2, false>(frame, packed, alpha, pairs, 0);
}

void BlendUyvyRow_AVX2(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs) {
  BlendPackedRow<PACKED_UYVY, false>(frame, packed, alpha, pairs, 0);
}

void BlendYuy2LevelRow_AVX2(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs,
                            int level) {
  BlendPackedRow<PACKED_YUY2, true>(frame, packed, alpha, pairs, level);
}

void BlendUyvyLevelRow_AVX2(BYTE* frame, const BYTE* packed, const BYTE* alpha, size_t pairs,
                            int level) {
  BlendPackedRow<PACKED_UYVY, true>(frame, packed, alpha, pairs, level);
}
