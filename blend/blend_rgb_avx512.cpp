// The RGB blend rows for AVX-512 (with VBMI's byte permutes).
//
// Each frame channel is blended in a 16-bit word holding its frame byte d and overlay
// byte s, by pmaddubsw against the byte pair (128 - k, k), k = (A + 1) >> 1:
// d (128 - k) + s k = 128 d + (s - d) k, so its floor over 128 is BlendChannel's
// d + ((s - d) k >> 7) (byte_blend.h, blend_rgb_kernels.h), and it lies within [0, 255 * 128], where
// neither the products nor their sum saturate. The weight 128, on d at alpha 0 and on s at
// alpha 255, reads as -128 in the signed operand and so gives -128 d or -128 s, the right
// sum negated: the word's absolute value undoes that and changes no other sum.
#include <immintrin.h>

#include "alpha_level_simd.h"
#include "blend_rgb_kernels.h"
#include "simd/simd_row.h"

namespace {

struct BytePermute {
  alignas(64) unsigned char bytes[64];
};

// Frame vector j of a 64-pixel step holds channels 64 j .. 64 j + 63; channel c is byte
// c % 3 of overlay pixel c / 3. Those pixels lie in overlay bytes 64 j .. 64 j + 127, the
// two vectors one two-source permute reads, so its indices count from 64 j.
constexpr unsigned char OverlayByte(int j, int c, int byteInPixel) {
  return static_cast<unsigned char>(4 * (c / 3) + byteInPixel - 64 * j);
}

// Byte i: the colour byte of channel 64 j + i.
constexpr BytePermute ChannelColours(int j) {
  BytePermute m = {};
  for (int i = 0; i < 64; ++i) m.bytes[i] = OverlayByte(j, 64 * j + i, (64 * j + i) % 3);
  return m;
}

// Both bytes of word i of 128-bit lane L: the alpha of channel 64 j + 16 L + i, where the
// low unpack of the frame vector puts it, or of 64 j + 16 L + 8 + i, for the high one.
constexpr BytePermute ChannelAlphas(int j, int half) {
  BytePermute m = {};
  for (int lane = 0; lane < 4; ++lane)
    for (int i = 0; i < 8; ++i) {
      const unsigned char at = OverlayByte(j, 64 * j + 16 * lane + 8 * half + i, 3);
      m.bytes[16 * lane + 2 * i] = m.bytes[16 * lane + 2 * i + 1] = at;
    }
  return m;
}

constexpr BytePermute kColours[3] = {ChannelColours(0), ChannelColours(1), ChannelColours(2)};
constexpr BytePermute kAlphas[3][2] = {{ChannelAlphas(0, 0), ChannelAlphas(0, 1)},
                                       {ChannelAlphas(1, 0), ChannelAlphas(1, 1)},
                                       {ChannelAlphas(2, 0), ChannelAlphas(2, 1)}};

constexpr bool IndicesWithinTwoVectors() {
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 64; ++i)
      if (kColours[j].bytes[i] >= 128 || kAlphas[j][0].bytes[i] >= 128 ||
          kAlphas[j][1].bytes[i] >= 128)
        return false;
  return true;
}
static_assert(IndicesWithinTwoVectors(), "a frame vector's pixels lie in o and oNext");

KV_TARGET_AVX512 inline __m512i Load(const BytePermute& m) { return _mm512_loadu_si512(m.bytes); }

// The weight bytes (128 - k, k) of words (A, A): ((256 - A) >> 1, (A + 1) >> 1), pavgb of
// 255 - A, and of A, with 0. (A mask-merged subtraction from 128 of the pavgb of (A, A)
// measured no faster: the compiler makes its merge a second permute.)
KV_TARGET_AVX512 inline __m512i Weights(__m512i aa) {
  return _mm512_avg_epu8(_mm512_xor_si512(aa, _mm512_set1_epi16(0x00FF)), _mm512_setzero_si512());
}

// Words (A, A) to (A', A'), the alphas scaled by the level in every word of level.
template <bool kScaled>
KV_TARGET_AVX512 inline __m512i ScaledPairs(__m512i aa, __m512i level) {
  if (!kScaled) return aa;
  const __m512i a = ScaleAlphaWords(_mm512_srli_epi16(aa, 8), level);
  return _mm512_or_si512(a, _mm512_slli_epi16(a, 8));
}

// 32 channels: words (d, s) against their weights, to d (128 - k) + s k in each word
// (below 2^15), and to the blended byte, its floor over 128.
KV_TARGET_AVX512 inline __m512i BlendSums(__m512i ds, __m512i weights) {
  return _mm512_abs_epi16(_mm512_maddubs_epi16(ds, weights));
}

KV_TARGET_AVX512 inline __m512i BlendWords(__m512i ds, __m512i weights) {
  return _mm512_srli_epi16(BlendSums(ds, weights), 7);
}

// Frame vector j against overlay vectors o (bytes 64 j ..) and oNext; the unpacks against
// the colour bytes and packuswb undo each other's lane order.
template <bool kScaled, int j>
KV_TARGET_AVX512 inline __m512i Blend64Channels(__m512i d, __m512i o, __m512i oNext,
                                                __m512i level) {
  const __m512i s = _mm512_permutex2var_epi8(o, Load(kColours[j]), oNext);
  const __m512i lowAlphas = _mm512_permutex2var_epi8(o, Load(kAlphas[j][0]), oNext);
  const __m512i highAlphas = _mm512_permutex2var_epi8(o, Load(kAlphas[j][1]), oNext);
  const __m512i low = BlendWords(_mm512_unpacklo_epi8(d, s),
                                 Weights(ScaledPairs<kScaled>(lowAlphas, level)));
  const __m512i high = BlendWords(_mm512_unpackhi_epi8(d, s),
                                  Weights(ScaledPairs<kScaled>(highAlphas, level)));
  return _mm512_packus_epi16(low, high);
}

// Sixty-four pixels a step: three frame vectors, four overlay vectors.
template <bool kScaled>
KV_TARGET_AVX512 void BlendRgb24From32Steps(BYTE* frame, const BYTE* overlay, size_t count,
                                            int level) {
  const __m512i k = _mm512_set1_epi16(static_cast<short>(level));
  for (size_t i = 0; i < count; i += 64) {
    BYTE* f = frame + 3 * i;
    const BYTE* o = overlay + 4 * i;
    // Every line of both planes 512 pixels ahead, as the AVX2 row does: without it this
    // row ran 1.22-1.33 times the memory floor at 1080p, with it 1.13-1.16. A prefetch
    // past the buffer does not fault.
    for (int line = 0; line < 4; ++line)
      _mm_prefetch(reinterpret_cast<const char*>(o) + 2048 + 64 * line, _MM_HINT_T0);
    for (int line = 0; line < 3; ++line)
      _mm_prefetch(reinterpret_cast<const char*>(f) + 1536 + 64 * line, _MM_HINT_T0);
    const __m512i o0 = _mm512_loadu_si512(o);
    const __m512i o1 = _mm512_loadu_si512(o + 64);
    const __m512i o2 = _mm512_loadu_si512(o + 128);
    const __m512i o3 = _mm512_loadu_si512(o + 192);
    const __m512i f0 = Blend64Channels<kScaled, 0>(_mm512_loadu_si512(f), o0, o1, k);
    const __m512i f1 = Blend64Channels<kScaled, 1>(_mm512_loadu_si512(f + 64), o1, o2, k);
    const __m512i f2 = Blend64Channels<kScaled, 2>(_mm512_loadu_si512(f + 128), o2, o3, k);
    _mm512_storeu_si512(f, f0);
    _mm512_storeu_si512(f + 64, f1);
    _mm512_storeu_si512(f + 128, f2);
  }
}

// Pixel p of 16 in two words: its bytes first and first + 2 of the frame (indices 0-63)
// and of the overlay (64-127), each frame byte below its overlay byte.
constexpr BytePermute PixelWords(int first) {
  BytePermute m = {};
  for (int p = 0; p < 16; ++p)
    for (int w = 0; w < 2; ++w) {
      m.bytes[4 * p + 2 * w] = static_cast<unsigned char>(4 * p + first + 2 * w);
      m.bytes[4 * p + 2 * w + 1] = static_cast<unsigned char>(64 + 4 * p + first + 2 * w);
    }
  return m;
}

constexpr BytePermute kBlueRed = PixelWords(0), kGreenAlpha = PixelWords(1);

// Sixteen pixels a step, blue and red in the words of one vector, green and alpha in the
// other, so that both take the same weights, a pixel's (128 - k, k) in each of its words,
// and the blended bytes go back in place with no byte shuffle: green and alpha's sums
// doubled and masked are their bytes shifted up by 8, and a three-way OR also sets alpha
// to 255. At 1080p on Zen 5 1.26-1.47 times the memory floor, where the AVX2 row
// runs 2.01-2.22.
template <bool kScaled>
KV_TARGET_AVX512 void BlendRgb32From32Steps(BYTE* frame, const BYTE* overlay, size_t count,
                                            int level) {
  const __m512i k = _mm512_set1_epi16(static_cast<short>(level));
  const __m512i alphas = _mm512_set4_epi32(0x0F0F0F0F, 0x0B0B0B0B, 0x07070707, 0x03030303);
  const __m512i opaque = _mm512_set1_epi32(static_cast<int>(0xFF000000u));
  for (size_t i = 0; i < count; i += 16) {
    BYTE* f = frame + 4 * i;
    const BYTE* o = overlay + 4 * i;
    // 2 KB ahead in both planes, as the AVX2 row does.
    _mm_prefetch(reinterpret_cast<const char*>(o) + 2048, _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(f) + 2048, _MM_HINT_T0);
    const __m512i d = _mm512_loadu_si512(f);
    __m512i s = _mm512_loadu_si512(o);
    // Held in a register: gcc otherwise reads it again as both permutes' memory operand,
    // which made the step 1.45 times as long in L1 (64-bit build, 1.34 -> 0.92 ns).
    __asm__("" : "+v"(s));
    const __m512i weights = Weights(ScaledPairs<kScaled>(_mm512_shuffle_epi8(s, alphas), k));
    const __m512i blueRed = BlendWords(_mm512_permutex2var_epi8(d, Load(kBlueRed), s), weights);
    const __m512i greenAlpha =
        BlendSums(_mm512_permutex2var_epi8(d, Load(kGreenAlpha), s), weights);
    const __m512i high = _mm512_and_si512(_mm512_add_epi16(greenAlpha, greenAlpha),
                                          _mm512_set1_epi16(static_cast<short>(0xFF00)));
    _mm512_storeu_si512(f, _mm512_ternarylogic_epi32(blueRed, high, opaque, 0xFE));
  }
}

}  // namespace

void BlendRgb24From32Row_AVX512(BYTE* frame, const BYTE* overlay, size_t count) {
  RunRowInSteps<64>(
      [](BYTE* f, const BYTE* o, size_t n) { BlendRgb24From32Steps<false>(f, o, n, 0); }, count,
      RowInOut<3>{frame}, RowIn<4>{overlay});
}

void BlendRgb32From32Row_AVX512(BYTE* frame, const BYTE* overlay, size_t count) {
  RunRowInSteps<16>(
      [](BYTE* f, const BYTE* o, size_t n) { BlendRgb32From32Steps<false>(f, o, n, 0); }, count,
      RowInOut<4>{frame}, RowIn<4>{overlay});
}

void BlendRgb24From32LevelRow_AVX512(BYTE* frame, const BYTE* overlay, size_t count, int level) {
  RunRowInSteps<64>(
      [level](BYTE* f, const BYTE* o, size_t n) { BlendRgb24From32Steps<true>(f, o, n, level); },
      count, RowInOut<3>{frame}, RowIn<4>{overlay});
}

void BlendRgb32From32LevelRow_AVX512(BYTE* frame, const BYTE* overlay, size_t count, int level) {
  RunRowInSteps<16>(
      [level](BYTE* f, const BYTE* o, size_t n) { BlendRgb32From32Steps<true>(f, o, n, level); },
      count, RowInOut<4>{frame}, RowIn<4>{overlay});
}
