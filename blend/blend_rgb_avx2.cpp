// The RGB blend rows for AVX2.
#include <immintrin.h>

#include "alpha_level_simd.h"
#include "blend_rgb24_channels.h"
#include "blend_rgb_kernels.h"
#include "simd/simd_row.h"

namespace {

// Eight pixels in 32-bit lanes: BlendColours4 (blend_rgb_sse2.cpp) twice as wide, each
// pixel's k copied to both its words by one shuffle. kScaled: the alphas scaled by the
// level in every word of level.
template <bool kScaled>
KV_TARGET_AVX2 inline __m256i BlendColours8(__m256i d, __m256i s, __m256i level) {
  const __m256i alphaWords =
      _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3, -1, 3, -1, 7,
                       -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
  const __m256i low = _mm256_set1_epi16(0x00FF);
  const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF00));
  const __m256i a = _mm256_shuffle_epi8(s, alphaWords);
  const __m256i k =
      kScaled ? HalfScaledAlphaWords(a, level) : _mm256_avg_epu8(a, _mm256_setzero_si256());
  const __m256i even = _mm256_srai_epi16(
      _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_and_si256(s, low), _mm256_and_si256(d, low)), k),
      7);
  const __m256i odd = _mm256_and_si256(
      _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_srli_epi16(s, 8), _mm256_srli_epi16(d, 8)),
                         _mm256_add_epi16(k, k)),
      high);
  return _mm256_add_epi16(d, _mm256_add_epi16(even, odd));
}

template <bool kScaled>
KV_TARGET_AVX2 void BlendRgb32From32Steps(BYTE* frame, const BYTE* overlay, size_t count,
                                          int level) {
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i k = _mm256_set1_epi16(static_cast<short>(level));
  for (size_t i = 0; i < count; i += 8) {
    __m256i* d = reinterpret_cast<__m256i*>(frame + 4 * i);
    // 2 KB ahead in both planes: with the hardware prefetchers alone this row ran 1.4-1.5
    // times the memory floor at 1080p, with this 1.1-1.2.
    _mm_prefetch(reinterpret_cast<const char*>(overlay + 4 * i) + 2048, _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(d) + 2048, _MM_HINT_T0);
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(overlay + 4 * i));
    _mm256_storeu_si256(
        d, _mm256_or_si256(BlendColours8<kScaled>(_mm256_loadu_si256(d), s, k), opaque));
  }
}

// 16 bytes at p in both lanes. Written as intrinsics, two of these and their blend become
// an insert (or worse) in the compiler's hands, which measured slower.
KV_TARGET_AVX2 inline __m256i BroadcastLoad(const BYTE* p) {
  __m256i v;
  __asm__("vbroadcasti128 %1, %0" : "=x"(v) : "m"(*reinterpret_cast<const __m128i*>(p)));
  return v;
}

// One 16-byte window of overlay pixels per 128-bit lane: the low lane's at `low`, the high
// lane's at `high`.
KV_TARGET_AVX2 inline __m256i OverlayWindows(const BYTE* low, const BYTE* high) {
  return _mm256_blend_epi32(BroadcastLoad(low), BroadcastLoad(high), 0xF0);
}

// The shuffles of one vector: `low` for its low lane, `high` for its high lane.
KV_TARGET_AVX2 inline __m256i LaneShuffles(const ChannelShuffle& low, const ChannelShuffle& high) {
  return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(high.bytes),
                             reinterpret_cast<const __m128i*>(low.bytes));
}

// Sixteen frame channels in 16-bit words, d, against the overlay's: the colour bytes and
// the alphas of their pixels are picked from `windows` by `colours` and `alphas`.
template <bool kScaled>
KV_TARGET_AVX2 inline __m256i BlendChannels16(__m256i d, __m256i windows, __m256i colours,
                                              __m256i alphas, __m256i level) {
  const __m256i s = _mm256_shuffle_epi8(windows, colours);
  const __m256i a = _mm256_shuffle_epi8(windows, alphas);
  const __m256i k =
      kScaled ? HalfScaledAlphaWords(a, level) : _mm256_avg_epu8(a, _mm256_setzero_si256());
  return _mm256_add_epi16(d, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(s, d), k), 7));
}

// Thirty-two pixels a step, one colour channel a 16-bit word (blend_rgb24_channels.h), so
// no lane carries a fourth byte. Each 32 frame bytes are widened by unpacking against zero:
// the low unpack holds channels c..c+7 and c+16..c+23 of that block, the high one
// c+8..c+15 and c+24..c+31, and packuswb of the two undoes it. The overlay windows of a
// vector start at the pixels q of the comments; one 32-byte load serves both lanes only
// where they are 4 pixels apart, which needs t = 0 in the low lane.
//
// 32-bit code has eight vector registers, too few for the six shuffles and a step's
// work: there the shuffles are read from memory where they are used (folded into the
// shuffle instructions), and each 32 frame bytes are finished before the next are begun,
// so that no intermediate result goes through the stack.
struct Rgb24Shuffles {
  __m256i coloursA, alphasA, coloursB, alphasB, coloursC, alphasC;
};
constexpr bool kShufflesInRegisters = sizeof(void*) == 8;

template <bool kScaled>
KV_TARGET_AVX2 void BlendRgb24From32Steps(BYTE* frame, const BYTE* overlay, size_t count,
                                          int level) {
  const __m256i k = _mm256_set1_epi16(static_cast<short>(level));
  const Rgb24Shuffles table = {LaneShuffles(kChannelColours[0], kChannelColours[4]),
                               LaneShuffles(kChannelAlphas[0], kChannelAlphas[4]),
                               LaneShuffles(kChannelColours[2], kChannelColours[0]),
                               LaneShuffles(kChannelAlphas[2], kChannelAlphas[0]),
                               LaneShuffles(kChannelColours[1], kChannelColours[2]),
                               LaneShuffles(kChannelAlphas[1], kChannelAlphas[2])};
  const __m256i zero = _mm256_setzero_si256();
  for (size_t i = 0; i < count; i += 32) {
    const Rgb24Shuffles* m = &table;
    // Hides from the compiler that the table stays the same, so that it reads it where
    // it is used instead of holding it in registers it does not have.
    if (!kShufflesInRegisters) __asm__("" : "+r"(m));
    __m256i* f = reinterpret_cast<__m256i*>(frame + 3 * i);
    const BYTE* o = overlay + 4 * i;
    // 2 KB of overlay ahead and its frame bytes: the step is dense enough in arithmetic
    // that the out-of-order window holds few of its misses (2-4% at 1080p from L3, nothing
    // lost from L2). A prefetch past the buffer does not fault.
    _mm_prefetch(reinterpret_cast<const char*>(o) + 2048, _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(o) + 2048 + 64, _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(f) + 1536, _MM_HINT_T0);
    // Channels 0-7 | 16-23 (q = 0 | 4, t = 0 | 4), 8-15 | 24-31 (q = 2 | 8, t = 2 | 0).
    const __m256i f0 = _mm256_loadu_si256(f);
    const __m256i c0 = BlendChannels16<kScaled>(_mm256_unpacklo_epi8(f0, zero),
                                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o)),
                                       m->coloursA, m->alphasA, k);
    const __m256i c1 = BlendChannels16<kScaled>(_mm256_unpackhi_epi8(f0, zero),
                                       OverlayWindows(o + 8, o + 32), m->coloursB, m->alphasB, k);
    _mm256_storeu_si256(f, _mm256_packus_epi16(c0, c1));
    // Channels 32-39 | 48-55 (q = 10 | 16, t = 2 | 0), 40-47 | 56-63 (q = 13 | 18, t = 1 | 2).
    const __m256i f1 = _mm256_loadu_si256(f + 1);
    const __m256i c2 = BlendChannels16<kScaled>(_mm256_unpacklo_epi8(f1, zero),
                                       OverlayWindows(o + 40, o + 64), m->coloursB, m->alphasB, k);
    const __m256i c3 = BlendChannels16<kScaled>(_mm256_unpackhi_epi8(f1, zero),
                                       OverlayWindows(o + 52, o + 72), m->coloursC, m->alphasC, k);
    _mm256_storeu_si256(f + 1, _mm256_packus_epi16(c2, c3));
    // Channels 64-71 | 80-87 (q = 21 | 26, t = 1 | 2), 72-79 | 88-95 (q = 24 | 28, t = 0 | 4).
    const __m256i f2 = _mm256_loadu_si256(f + 2);
    const __m256i c4 = BlendChannels16<kScaled>(_mm256_unpacklo_epi8(f2, zero),
                                       OverlayWindows(o + 84, o + 104), m->coloursC, m->alphasC, k);
    const __m256i c5 =
        BlendChannels16<kScaled>(_mm256_unpackhi_epi8(f2, zero),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(o + 96)),
                        m->coloursA, m->alphasA, k);
    _mm256_storeu_si256(f + 2, _mm256_packus_epi16(c4, c5));
  }
}

}  // namespace

void BlendRgb32From32Row_AVX2(BYTE* frame, const BYTE* overlay, size_t count) {
  RunRowInSteps<8>(
      [](BYTE* f, const BYTE* o, size_t n) { BlendRgb32From32Steps<false>(f, o, n, 0); }, count,
      RowInOut<4>{frame}, RowIn<4>{overlay});
}

void BlendRgb24From32Row_AVX2(BYTE* frame, const BYTE* overlay, size_t count) {
  RunRowInSteps<32>(
      [](BYTE* f, const BYTE* o, size_t n) { BlendRgb24From32Steps<false>(f, o, n, 0); }, count,
      RowInOut<3>{frame}, RowIn<4>{overlay});
}

void BlendRgb32From32LevelRow_AVX2(BYTE* frame, const BYTE* overlay, size_t count, int level) {
  RunRowInSteps<8>(
      [level](BYTE* f, const BYTE* o, size_t n) { BlendRgb32From32Steps<true>(f, o, n, level); },
      count, RowInOut<4>{frame}, RowIn<4>{overlay});
}

void BlendRgb24From32LevelRow_AVX2(BYTE* frame, const BYTE* overlay, size_t count, int level) {
  RunRowInSteps<32>(
      [level](BYTE* f, const BYTE* o, size_t n) { BlendRgb24From32Steps<true>(f, o, n, level); },
      count, RowInOut<3>{frame}, RowIn<4>{overlay});
}
