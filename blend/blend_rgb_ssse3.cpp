// The RGB24 blend row for SSSE3: one colour channel a 16-bit word, as in the AVX2 row.
#include <immintrin.h>

#include "alpha_level_simd.h"
#include "blend_rgb24_channels.h"
#include "blend_rgb_kernels.h"
#include "simd/simd_row.h"

namespace {

// Frame channels kFirst .. kFirst + 7 in 16-bit words, d, against the overlay's: the
// window is the four pixels from pixel kFirst / 3, or from pixel 12 for the last channels
// of a step, so that nothing past its 16 pixels is read. kScaled: the alphas scaled by the
// level in every word of level.
template <bool kScaled, int kFirst>
KV_TARGET_SSSE3 inline __m128i BlendChannels8(__m128i d, const BYTE* overlay, __m128i level) {
  constexpr int q = kFirst / 3 < 12 ? kFirst / 3 : 12, t = kFirst - 3 * q;
  static_assert(t >= 0 && t <= 4, "the eight channels lie in the window");
  const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(overlay + 4 * q));
  const __m128i colours =
      _mm_load_si128(reinterpret_cast<const __m128i*>(kChannelColours[t].bytes));
  const __m128i alphas =
      _mm_load_si128(reinterpret_cast<const __m128i*>(kChannelAlphas[t].bytes));
  const __m128i s = _mm_shuffle_epi8(window, colours);
  const __m128i a = _mm_shuffle_epi8(window, alphas);
  const __m128i k =
      kScaled ? HalfScaledAlphaWords(a, level) : _mm_avg_epu8(a, _mm_setzero_si128());
  return _mm_add_epi16(d, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(s, d), k), 7));
}

// Frame bytes 16 kBlock .. 16 kBlock + 15 of a step, widened against zero into two vectors
// of eight channels; packuswb of the two undoes the widening.
template <bool kScaled, int kBlock>
KV_TARGET_SSSE3 inline void BlendBlock(__m128i* frame, const BYTE* overlay, __m128i level) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_loadu_si128(frame + kBlock);
  const __m128i low =
      BlendChannels8<kScaled, 16 * kBlock>(_mm_unpacklo_epi8(bytes, zero), overlay, level);
  const __m128i high =
      BlendChannels8<kScaled, 16 * kBlock + 8>(_mm_unpackhi_epi8(bytes, zero), overlay, level);
  _mm_storeu_si128(frame + kBlock, _mm_packus_epi16(low, high));
}

// Sixteen pixels a step.
template <bool kScaled>
KV_TARGET_SSSE3 void BlendRgb24From32Steps(BYTE* frame, const BYTE* overlay, size_t count,
                                           int level) {
  const __m128i k = _mm_set1_epi16(static_cast<short>(level));
  for (size_t i = 0; i < count; i += 16) {
    __m128i* f = reinterpret_cast<__m128i*>(frame + 3 * i);
    const BYTE* o = overlay + 4 * i;
    BlendBlock<kScaled, 0>(f, o, k);
    BlendBlock<kScaled, 1>(f, o, k);
    BlendBlock<kScaled, 2>(f, o, k);
  }
}

}  // namespace

void BlendRgb24From32Row_SSSE3(BYTE* frame, const BYTE* overlay, size_t count) {
  RunRowInSteps<16>(
      [](BYTE* f, const BYTE* o, size_t n) { BlendRgb24From32Steps<false>(f, o, n, 0); }, count,
      RowInOut<3>{frame}, RowIn<4>{overlay});
}

void BlendRgb24From32LevelRow_SSSE3(BYTE* frame, const BYTE* overlay, size_t count, int level) {
  RunRowInSteps<16>(
      [level](BYTE* f, const BYTE* o, size_t n) { BlendRgb24From32Steps<true>(f, o, n, level); },
      count, RowInOut<3>{frame}, RowIn<4>{overlay});
}
