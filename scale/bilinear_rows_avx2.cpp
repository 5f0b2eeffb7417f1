// The bilinear rows in AVX2, eight pixels a step; the arithmetic of the C rows: the colour
// substitution as compares and selects with the C row's outcome, both interpolations as
// (a * (256 - w) + b * w) >> 8 in 16-bit lanes (the direct row on values less 128; between
// the columns of a block, in 32-bit lanes through one multiply-add of the pair).
#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "bilinear_fetch_simd.h"
#include "bilinear_rows.h"
#include "simd/simd_row.h"

namespace {

// All ones in the colour bytes of a clear pixel, else zero. The pixels come with every
// byte less 128 (xor 0x80), so alpha 0 is a signed number below 0x81000000: one compare.
__attribute__((always_inline)) KV_TARGET_AVX2 inline __m256i ClearColours(__m256i p) {
  const __m256i clear = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(0x81000000u)), p);
  return _mm256_and_si256(clear, _mm256_set1_epi32(0x00FFFFFF));
}

// Eight pixels per register. The C row's nine selects come to one choice per pixel among
// the four fetched colours (worked out over the sixteen patterns of clear pixels; a, b,
// c, d: p00, p01, p10, p11 is clear), with y = c ? p11 : p10:
//   c01 = b ? z : p01, with z = c && d ? p00 : y
//   c00 = a ? c01 : p00
//   c10 = c && d ? c00 : y
//   c11 = d ? c10 : p11
// The pixels are biased as for ClearColours; the masks cover the colour bytes only, so
// alphas stay as fetched. With eight vector registers (32-bit code) y and c && d pass
// through memory, which costs more than they save (under Wine 1920x1080 -> 720x576 0.56
// ms against 0.50): there the same choices are made as z = c ? (d ? p00 : p11) : p10,
// c10 = c ? (d ? c00 : p11) : p10 and c11 = d ? (c ? c00 : p10) : p11.
constexpr bool kFewRegisters = sizeof(void*) == 4;

__attribute__((always_inline)) KV_TARGET_AVX2 inline void SubstituteWith(__m256i& c00, __m256i& c01, __m256i& c10, __m256i& c11,
                                          __m256i a, __m256i b, __m256i c, __m256i d) {
  if (kFewRegisters) {
    const __m256i z = _mm256_blendv_epi8(c10, _mm256_blendv_epi8(c11, c00, d), c);
    c01 = _mm256_blendv_epi8(c01, z, b);
    c00 = _mm256_blendv_epi8(c00, c01, a);
    const __m256i p10 = c10;
    c10 = _mm256_blendv_epi8(c10, _mm256_blendv_epi8(c11, c00, d), c);
    c11 = _mm256_blendv_epi8(c11, _mm256_blendv_epi8(p10, c00, c), d);
    return;
  }
  const __m256i both = _mm256_and_si256(c, d);
  const __m256i y = _mm256_blendv_epi8(c10, c11, c);
  c01 = _mm256_blendv_epi8(c01, _mm256_blendv_epi8(y, c00, both), b);
  c00 = _mm256_blendv_epi8(c00, c01, a);
  c10 = _mm256_blendv_epi8(y, c00, both);
  c11 = _mm256_blendv_epi8(c11, c10, d);
}

__attribute__((always_inline)) KV_TARGET_AVX2 inline void Substitute(__m256i& c00, __m256i& c01, __m256i& c10, __m256i& c11) {
  SubstituteWith(c00, c01, c10, c11, ClearColours(c00), ClearColours(c01), ClearColours(c10),
                 ClearColours(c11));
}

// The blocks at positions j and j + 1 in both rows, each position read where it is used:
// 32-bit code has too few registers to hold all eight of a step.
__attribute__((always_inline)) KV_TARGET_AVX2 inline void LoadBothRows(
    __m128& r0, __m128& r1, const BYTE* row0, const BYTE* row1, const BYTE* positions, int j) {
  const LONG x = EntryAt<LONG>(positions, j), y = EntryAt<LONG>(positions, j + 1);
  r0 = LoadPairs(row0, x, y);
  r1 = LoadPairs(row1, x, y);
}

// The blocks of eight destination pixels, fetched: for pixels 0, 1 | 4, 5 (a) and 2, 3 |
// 6, 7 (b) of each row, the pixel at the position and its next one.
struct Fetched {
  __m256 a0, b0, a1, b1;
};

// Always inline: GCC keeps it out of line otherwise, and each call then passes every
// register through memory.
__attribute__((always_inline)) KV_TARGET_AVX2 inline void Fetch(Fetched& k, const BYTE* row0,
                                                                const BYTE* row1,
                                                                const BYTE* positions) {
  __m128 lo0, lo1, hi0, hi1;
  LoadBothRows(lo0, lo1, row0, row1, positions, 0);
  LoadBothRows(hi0, hi1, row0, row1, positions, 4);
  k.a0 = _mm256_insertf128_ps(_mm256_castps128_ps256(lo0), hi0, 1);
  k.a1 = _mm256_insertf128_ps(_mm256_castps128_ps256(lo1), hi1, 1);
  LoadBothRows(lo0, lo1, row0, row1, positions, 2);
  LoadBothRows(hi0, hi1, row0, row1, positions, 6);
  k.b0 = _mm256_insertf128_ps(_mm256_castps128_ps256(lo0), hi0, 1);
  k.b1 = _mm256_insertf128_ps(_mm256_castps128_ps256(lo1), hi1, 1);
}

// The fetched blocks deinterleaved, biased and substituted: all one source row pair gives.
struct Substituted {
  __m256i s00, s01, s10, s11;
};

__attribute__((always_inline)) KV_TARGET_AVX2 inline void Prepare(Substituted& q, const Fetched& k) {
  const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
  // Pixels in order 0 to 7, first and next column apart.
  const __m256i c00 = _mm256_castps_si256(_mm256_shuffle_ps(k.a0, k.b0, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m256i c01 = _mm256_castps_si256(_mm256_shuffle_ps(k.a0, k.b0, _MM_SHUFFLE(3, 1, 3, 1)));
  const __m256i c10 = _mm256_castps_si256(_mm256_shuffle_ps(k.a1, k.b1, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m256i c11 = _mm256_castps_si256(_mm256_shuffle_ps(k.a1, k.b1, _MM_SHUFFLE(3, 1, 3, 1)));
  q.s00 = _mm256_xor_si256(c00, bias);
  q.s01 = _mm256_xor_si256(c01, bias);
  q.s10 = _mm256_xor_si256(c10, bias);
  q.s11 = _mm256_xor_si256(c11, bias);
  Substitute(q.s00, q.s01, q.s10, q.s11);
}

// One destination row's eight pixels from the substituted blocks, for its fy in wy. Both
// passes on bytes less 128, as signed bytes, so that the row pass is one pmaddubsw of the
// weights (256 - fy, fy) and a byte of each row: w0 (a - 128) + w1 (b - 128) is
// a * w0 + b * w1 - 32768, in -32768 ... 32512, and >> 8 floors it to the row value less
// 128. Then between the columns, f the first and s the second: (f - 128)(256 - fx) +
// (s - 128) fx is f (256 - fx) + s fx - 32768, in the same range; >> 8 gives the pixel
// less 128. pmaddubsw's weights stop at 255, so where fy is 0 (kRow0: weights 256, 0) the
// row pass takes row 0 twice at 128, 128. The substitution still sees row 1.
// Each pixel's column weight in its four 16-bit lanes, for pixels 0, 1 | 4, 5 (lo) and
// 2, 3 | 6, 7 (hi) of a step.
struct ColumnWeights {
  __m256i lo, hi;
};

__attribute__((always_inline)) KV_TARGET_AVX2 inline ColumnWeights WeightsOf(const BYTE* fractions) {
  const __m256i f = _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(fractions)));
  return {_mm256_shuffle_epi8(f, _mm256_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 1, -1, 1, -1, 1, -1, 1, -1,
                                                  4, -1, 4, -1, 4, -1, 4, -1, 5, -1, 5, -1, 5, -1, 5, -1)),
          _mm256_shuffle_epi8(f, _mm256_setr_epi8(2, -1, 2, -1, 2, -1, 2, -1, 3, -1, 3, -1, 3, -1, 3, -1,
                                                  6, -1, 6, -1, 6, -1, 6, -1, 7, -1, 7, -1, 7, -1, 7, -1))};
}

// The column weights are `given` or made from the fractions after the row pass: 32-bit
// code then holds them for the column pass only.
template <bool kRow0>
__attribute__((always_inline)) KV_TARGET_AVX2 inline void FinishWith(BYTE* out, const Substituted& q,
                                                                     __m256i wy,
                                                                     const ColumnWeights* given,
                                                                     const BYTE* fractions) {
  const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i w256 = _mm256_set1_epi16(256);
  const __m256i s00 = q.s00, s01 = q.s01;
  const __m256i s10 = kRow0 ? q.s00 : q.s10, s11 = kRow0 ? q.s01 : q.s11;
  // For pixels 0, 1 | 4, 5 (lo) and 2, 3 | 6, 7 (hi), each column between the rows.
  const __m256i firstLo = _mm256_srai_epi16(_mm256_maddubs_epi16(wy, _mm256_unpacklo_epi8(s00, s10)), 8);
  const __m256i secondLo = _mm256_srai_epi16(_mm256_maddubs_epi16(wy, _mm256_unpacklo_epi8(s01, s11)), 8);
  const __m256i firstHi = _mm256_srai_epi16(_mm256_maddubs_epi16(wy, _mm256_unpackhi_epi8(s00, s10)), 8);
  const __m256i secondHi = _mm256_srai_epi16(_mm256_maddubs_epi16(wy, _mm256_unpackhi_epi8(s01, s11)), 8);
  const ColumnWeights wx = given ? *given : WeightsOf(fractions);
  const __m256i lo = _mm256_srai_epi16(
      _mm256_add_epi16(_mm256_mullo_epi16(firstLo, _mm256_sub_epi16(w256, wx.lo)), _mm256_mullo_epi16(secondLo, wx.lo)), 8);
  const __m256i hi = _mm256_srai_epi16(
      _mm256_add_epi16(_mm256_mullo_epi16(firstHi, _mm256_sub_epi16(w256, wx.hi)), _mm256_mullo_epi16(secondHi, wx.hi)), 8);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_xor_si256(_mm256_packs_epi16(lo, hi), bias));
}

template <bool kRow0>
__attribute__((always_inline)) KV_TARGET_AVX2 inline void Finish(BYTE* out, const Substituted& q,
                                                                 __m256i wy,
                                                                 const BYTE* fractions) {
  FinishWith<kRow0>(out, q, wy, nullptr, fractions);
}

// With sixteen vector registers each step's blocks are fetched while the step before is
// worked: the loads then wait on nothing, where one step's chain alone is longer than the
// scheduler covers (about a fifth faster). The last step fetches itself again rather than
// read past the row. With eight (32-bit code) the fetched step would pass through memory,
// which costs more than it saves.
constexpr bool kFetchAhead = sizeof(void*) == 8;

// The row weights of one fy for pmaddubsw: 256 - fy in the low byte, fy in the high one;
// fy 0 takes row 0 twice at 128 (Finish<true>).
KV_TARGET_AVX2 inline __m256i RowWeights(int fy) {
  return _mm256_set1_epi16(static_cast<short>(fy == 0 ? 0x8080 : fy << 8 | (256 - fy)));
}

// kRows (1 or 2) destination rows of one source row pair, one for each fy: they share the
// fetch and the substitution. kRow0A, kRow0B: the row's fy is 0.
template <int kRows, bool kRow0A, bool kRow0B>
KV_TARGET_AVX2 void Rows8(BYTE* const* out, const BYTE* row0, const BYTE* row1, const int* fy,
                          const BYTE* positions, const BYTE* fractions, size_t count) {
  const __m256i wy[2] = {RowWeights(fy[0]), RowWeights(kRows == 2 ? fy[1] : 0)};
  Fetched k;
  if (kFetchAhead) Fetch(k, row0, row1, positions);
  for (size_t m = 0; m < count; m += 8) {
    Substituted q;
    if (kFetchAhead) {
      const Fetched now = k;
      const size_t next = m + 8 < count ? m + 8 : m;
      Fetch(k, row0, row1, positions + sizeof(LONG) * next);
      Prepare(q, now);
    } else {
      Fetch(k, row0, row1, positions + sizeof(LONG) * m);
      Prepare(q, k);
    }
    Finish<kRow0A>(out[0] + 4 * m, q, wy[0], fractions + m);
    if (kRows == 2) Finish<kRow0B>(out[1] + 4 * m, q, wy[1], fractions + m);
  }
}

// One source row's pixels at eight positions a step and their next ones, in order, less
// 128. Positions never decrease; columns up to `readable` may be read. A step whose
// positions lie within seven columns of its first (as in rows that enlarge) loads the
// eight columns from there and the eight from one on, and permutes each; others load
// each block where it is.
KV_TARGET_AVX2 void Gather8(BYTE* gathered, const BYTE* row, const BYTE* positions,
                            size_t count, LONG readable) {
  const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
  for (size_t m = 0; m < count; m += 8, gathered += 64) {
    const BYTE* p = positions + sizeof(LONG) * m;
    const LONG base = EntryAt<LONG>(p, 0);
    __m256i first, next;
    if (static_cast<uint32_t>(EntryAt<LONG>(p, 7) - base) <= 7 && base <= readable - 8) {
      const __m256i offsets = _mm256_sub_epi32(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), _mm256_set1_epi32(base));
      const BYTE* at = row + 4 * ptrdiff_t{base};
      first = _mm256_permutevar8x32_epi32(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), offsets);
      next = _mm256_permutevar8x32_epi32(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 4)), offsets);
    } else {
      const __m256 a = _mm256_insertf128_ps(
          _mm256_castps128_ps256(LoadPairs(row, EntryAt<LONG>(p, 0), EntryAt<LONG>(p, 1))),
          LoadPairs(row, EntryAt<LONG>(p, 4), EntryAt<LONG>(p, 5)), 1);
      const __m256 b = _mm256_insertf128_ps(
          _mm256_castps128_ps256(LoadPairs(row, EntryAt<LONG>(p, 2), EntryAt<LONG>(p, 3))),
          LoadPairs(row, EntryAt<LONG>(p, 6), EntryAt<LONG>(p, 7)), 1);
      first = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
      next = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(gathered), _mm256_xor_si256(first, bias));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(gathered + 32), _mm256_xor_si256(next, bias));
  }
}

__attribute__((always_inline)) KV_TARGET_AVX2 inline __m256i GatheredAt(const BYTE* g, int i) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + 32 * i));
}

// kRows (1 or 2) rows of two gathered source rows, as Rows8; with kNext the second row
// takes the second and third (g2) rows instead, the second row's clear pixels found once.
template <bool kNext, int kRows, bool kRow0A, bool kRow0B>
KV_TARGET_AVX2 void GatheredRows8(BYTE* const* out, const BYTE* g0, const BYTE* g1,
                                  const BYTE* g2, const int* fy, const BYTE* fractions,
                                  size_t count) {
  const __m256i wy[2] = {RowWeights(fy[0]), RowWeights(kRows == 2 ? fy[1] : 0)};
  BYTE* out0 = out[0];
  BYTE* out1 = kRows == 2 ? out[1] : nullptr;
  for (size_t m = 0; m < count; m += 8, g0 += 64, g1 += 64, g2 += kNext ? 64 : 0) {
    const ColumnWeights wx = WeightsOf(fractions + m);
    const __m256i b0 = GatheredAt(g1, 0), b1 = GatheredAt(g1, 1);
    const __m256i clearB0 = ClearColours(b0), clearB1 = ClearColours(b1);
    Substituted q = {GatheredAt(g0, 0), GatheredAt(g0, 1), b0, b1};
    SubstituteWith(q.s00, q.s01, q.s10, q.s11, ClearColours(q.s00), ClearColours(q.s01), clearB0,
                   clearB1);
    FinishWith<kRow0A>(out0 + 4 * m, q, wy[0], &wx, nullptr);
    if (kNext) {
      Substituted r = {b0, b1, GatheredAt(g2, 0), GatheredAt(g2, 1)};
      SubstituteWith(r.s00, r.s01, r.s10, r.s11, clearB0, clearB1, ClearColours(r.s10),
                     ClearColours(r.s11));
      FinishWith<kRow0B>(out1 + 4 * m, r, wy[1], &wx, nullptr);
    } else if (kRows == 2) {
      FinishWith<kRow0B>(out1 + 4 * m, q, wy[1], &wx, nullptr);
    }
  }
}

template <bool kNext, int kRows>
void GatheredRowsAll(BYTE* const* out, const BYTE* g0, const BYTE* g1, const BYTE* g2,
                     const int* fy, const BYTE* fractions, size_t count) {
  const bool a = fy[0] == 0, b = kRows == 2 && fy[1] == 0;
  if (a && b)
    GatheredRows8<kNext, kRows, true, true>(out, g0, g1, g2, fy, fractions, count);
  else if (a)
    GatheredRows8<kNext, kRows, true, false>(out, g0, g1, g2, fy, fractions, count);
  else if (b)
    GatheredRows8<kNext, kRows, false, true>(out, g0, g1, g2, fy, fractions, count);
  else
    GatheredRows8<kNext, kRows, false, false>(out, g0, g1, g2, fy, fractions, count);
}

// The blocks of columns of cur0 and cur1 with their next ones in next0 and next1 (in place,
// each next row is its cur row one pixel on), for up to four rows of fy at once, rows 2q
// and 2q + 1 side by side in pairs[q] (one lane permute a column and pair). The row
// pass on bytes less 128, as signed bytes, by one pmaddubsw of the weights (256 - fy, fy)
// and a byte of each row: w0 (a - 128) + w1 (b - 128) is a * w0 + b * w1 - 32768, in
// -32768 ... 32512, and >> 8 floors it to the row value less 128. pmaddubsw's weights stop
// at 255, so where fy is 0 the weights are (128, 0) and the shift 7: (a - 128) exactly.
KV_TARGET_AVX2 void Blocks8Rows(BYTE* const* pairs, const BYTE* cur0, const BYTE* next0,
                                const BYTE* cur1, const BYTE* next1, const int* fy, int rows,
                                size_t count) {
  const __m256i bias = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i unbias = _mm256_set1_epi16(128);
  __m256i wy[kBilinearBlockRows];
  __m128i shift[kBilinearBlockRows];
  for (int r = 0; r < rows; ++r) {
    wy[r] = _mm256_set1_epi16(static_cast<short>(fy[r] == 0 ? 128 : fy[r] << 8 | (256 - fy[r])));
    shift[r] = _mm_cvtsi32_si128(fy[r] == 0 ? 7 : 8);
  }
  for (size_t x = 0; x < count; x += 8) {
    // Less 128 from the start: the substitution only chooses pixels.
    __m256i s00 = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cur0 + 4 * x)), bias);
    __m256i s01 = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(next0 + 4 * x)), bias);
    __m256i s10 = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(cur1 + 4 * x)), bias);
    __m256i s11 = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(next1 + 4 * x)), bias);
    Substitute(s00, s01, s10, s11);
    // Each column's bytes beside its next column's, then each such byte beside the next
    // row's: the row pass's 16-bit values come out in block order, blocks 0 | 4, 1 | 5,
    // 2 | 6, 3 | 7.
    const __m256i pairs0Lo = _mm256_unpacklo_epi8(s00, s01), pairs0Hi = _mm256_unpackhi_epi8(s00, s01);
    const __m256i pairs1Lo = _mm256_unpacklo_epi8(s10, s11), pairs1Hi = _mm256_unpackhi_epi8(s10, s11);
    const __m256i rows04 = _mm256_unpacklo_epi8(pairs0Lo, pairs1Lo), rows15 = _mm256_unpackhi_epi8(pairs0Lo, pairs1Lo);
    const __m256i rows26 = _mm256_unpacklo_epi8(pairs0Hi, pairs1Hi), rows37 = _mm256_unpackhi_epi8(pairs0Hi, pairs1Hi);
    const __m256i rowPairs[4] = {rows04, rows15, rows26, rows37};
    for (int r = 0; r < rows; r += 2) {
      BYTE* o = pairs[r / 2] + BilinearBlockOffset(static_cast<uint32_t>(x));
      for (int i = 0; i < 4; ++i) {
        // Blocks of columns i and i + 4.
        const __m256i first = _mm256_add_epi16(_mm256_sra_epi16(_mm256_maddubs_epi16(wy[r], rowPairs[i]), shift[r]), unbias);
        BYTE* column = o + BilinearBlockOffset(static_cast<uint32_t>(i));
        if (r + 1 < rows) {
          const __m256i second = _mm256_add_epi16(_mm256_sra_epi16(_mm256_maddubs_epi16(wy[r + 1], rowPairs[i]), shift[r + 1]), unbias);
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(column), _mm256_permute2x128_si256(first, second, 0x20));
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(column + BilinearBlockOffset(4)),
                              _mm256_permute2x128_si256(first, second, 0x31));
        } else {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(column), _mm256_castsi256_si128(first));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(column + BilinearBlockOffset(4)),
                           _mm256_extracti128_si256(first, 1));
        }
      }
    }
  }
}

KV_TARGET_AVX2 inline __m128i LoadBlock(const BYTE* blocks, ptrdiff_t offset) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + offset));
}

// The block offsets of a step's eight pixels. 64-bit code reads two a load (they are
// below 2^31, so each half is one); 32-bit code reads each where it is used, as with
// eight registers the eight would pass through the stack.
constexpr bool kOffsetPairs = sizeof(void*) == 8;

struct StepOffsets {
  KV_TARGET_AVX2 StepOffsets(const BYTE* offsets, size_t m) : offsets(offsets), m(m) {
    if (kOffsetPairs) {
      for (int j = 0; j < 8; j += 2) {
        const uint64_t two = EntryAt<uint64_t>(offsets, (m + j) / 2);
        p[j] = static_cast<uint32_t>(two);
        p[j + 1] = static_cast<uint32_t>(two >> 32);
      }
    }
  }
  KV_TARGET_AVX2 uint32_t operator[](int j) const {
    return kOffsetPairs ? p[j] : EntryAt<uint32_t>(offsets, m + j);
  }
  const BYTE* offsets;
  size_t m;
  uint32_t p[8];
};

// Pixel j's sums in both rows.
KV_TARGET_AVX2 inline __m256i PairPixel(const BYTE* pairs, const StepOffsets& p,
                                        const BYTE* weights, int j) {
  const __m256i both = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs + p[j]));
  return _mm256_madd_epi16(both, _mm256_set1_epi32(EntryAt<int>(weights, p.m + j)));
}

// Two rows from their pairs: one load gives a pixel's block of both rows, one
// multiply-add with the pixel's weights in both halves works both.
KV_TARGET_AVX2 void Spread8Pair(BYTE* out0, BYTE* out1, const BYTE* pairs, const BYTE* offsets,
                                const BYTE* weights, size_t count) {
  for (size_t m = 0; m < count; m += 8) {
    const StepOffsets p(offsets, m);
    // Written out, not looped: 32-bit code otherwise keeps the sums in memory. The sums
    // are at most 65280, so the unsigned pack keeps them whole and one shift serves two
    // pixels. Pixels 0 to 3 and 4 to 7 of the first row | the second.
    const __m256i p01 = _mm256_srli_epi16(_mm256_packus_epi32(PairPixel(pairs, p, weights, 0),
                                                              PairPixel(pairs, p, weights, 1)), 8);
    const __m256i p23 = _mm256_srli_epi16(_mm256_packus_epi32(PairPixel(pairs, p, weights, 2),
                                                              PairPixel(pairs, p, weights, 3)), 8);
    const __m256i low = _mm256_packus_epi16(p01, p23);
    const __m256i p45 = _mm256_srli_epi16(_mm256_packus_epi32(PairPixel(pairs, p, weights, 4),
                                                              PairPixel(pairs, p, weights, 5)), 8);
    const __m256i p67 = _mm256_srli_epi16(_mm256_packus_epi32(PairPixel(pairs, p, weights, 6),
                                                              PairPixel(pairs, p, weights, 7)), 8);
    const __m256i high = _mm256_packus_epi16(p45, p67);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out0 + 4 * m), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out1 + 4 * m), _mm256_permute2x128_si256(low, high, 0x31));
  }
}

// The blocks of pixels j and j + 4 of one row, from the first place of their pairs.
KV_TARGET_AVX2 inline __m256i SinglePixels(const BYTE* pairs, const StepOffsets& p, int j) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(LoadBlock(pairs, p[j])),
                                 LoadBlock(pairs, p[j + 4]), 1);
}

// One row from the first place of its pairs.
KV_TARGET_AVX2 void Spread8Single(BYTE* out, const BYTE* pairs, const BYTE* offsets,
                                  const BYTE* weights, size_t count) {
  for (size_t m = 0; m < count; m += 8) {
    const StepOffsets p(offsets, m);
    // Pixels 0 to 3 | 4 to 7, each pixel's weights in its four lanes.
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 4 * m));
    const __m256i k0 = SinglePixels(pairs, p, 0), k1 = SinglePixels(pairs, p, 1);
    const __m256i k2 = SinglePixels(pairs, p, 2), k3 = SinglePixels(pairs, p, 3);
    // Pixels 0, 1 | 4, 5 and 2, 3 | 6, 7, then all eight in order.
    const __m256i p01 = _mm256_srli_epi16(_mm256_packus_epi32(_mm256_madd_epi16(k0, _mm256_shuffle_epi32(w, 0x00)),
                                                              _mm256_madd_epi16(k1, _mm256_shuffle_epi32(w, 0x55))), 8);
    const __m256i p23 = _mm256_srli_epi16(_mm256_packus_epi32(_mm256_madd_epi16(k2, _mm256_shuffle_epi32(w, 0xAA)),
                                                              _mm256_madd_epi16(k3, _mm256_shuffle_epi32(w, 0xFF))), 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * m), _mm256_packus_epi16(p01, p23));
  }
}

}  // namespace

void BilinearRow_AVX2(BYTE* out, const BYTE* row0, const BYTE* row1, int fy,
                      const LONG* positions, const BYTE* fractions, LONG count) {
  RunRowInSteps<8>(
      [&](BYTE* o, const BYTE* p, const BYTE* f, size_t n) {
        if (fy == 0)
          Rows8<1, true, false>(&o, row0, row1, &fy, p, f, n);
        else
          Rows8<1, false, false>(&o, row0, row1, &fy, p, f, n);
      },
      static_cast<size_t>(count), RowOut<4>{out},
      RowIn<sizeof(LONG)>{reinterpret_cast<const BYTE*>(positions)}, RowIn<1>{fractions});
}

void BilinearRowPair_AVX2(BYTE* out0, BYTE* out1, const BYTE* row0, const BYTE* row1, int fy0,
                          int fy1, const LONG* positions, const BYTE* fractions, LONG count) {
  const int fy[2] = {fy0, fy1};
  RunRowInSteps<8>(
      [&](BYTE* o0, BYTE* o1, const BYTE* p, const BYTE* f, size_t n) {
        BYTE* const o[2] = {o0, o1};
        if (fy0 == 0 && fy1 == 0)
          Rows8<2, true, true>(o, row0, row1, fy, p, f, n);
        else if (fy0 == 0)
          Rows8<2, true, false>(o, row0, row1, fy, p, f, n);
        else if (fy1 == 0)
          Rows8<2, false, true>(o, row0, row1, fy, p, f, n);
        else
          Rows8<2, false, false>(o, row0, row1, fy, p, f, n);
      },
      static_cast<size_t>(count), RowOut<4>{out0}, RowOut<4>{out1},
      RowIn<sizeof(LONG)>{reinterpret_cast<const BYTE*>(positions)}, RowIn<1>{fractions});
}

void BilinearGatherRow_AVX2(BYTE* gathered, const BYTE* row, const LONG* positions,
                            LONG count) {
  const size_t n = static_cast<size_t>(count), whole = n & ~size_t{7};
  const BYTE* p = reinterpret_cast<const BYTE*>(positions);
  // The last position's next column is the last one the row may read.
  const LONG readable = count > 0 ? positions[count - 1] + 1 : 0;
  if (whole) Gather8(gathered, row, p, whole, readable);
  if (whole == n) return;
  // The missing positions repeat the last one, so the positions still never decrease.
  LONG padded[8];
  for (size_t i = 0; i < 8; ++i) padded[i] = positions[whole + std::min(i, n - whole - 1)];
  Gather8(gathered + 8 * whole, row, reinterpret_cast<const BYTE*>(padded), 8, readable);
}

void BilinearGatheredRows_AVX2(BYTE* const* out, const BYTE* gathered0, const BYTE* gathered1,
                               const BYTE* gathered2, const int* fy, int rows,
                               const BYTE* fractions, LONG count) {
  const size_t n = static_cast<size_t>(count), whole = n & ~size_t{7};
  const auto run = [&](BYTE* const* o, const BYTE* g0, const BYTE* g1, const BYTE* g2,
                       const BYTE* f, size_t k) {
    if (g2)
      GatheredRowsAll<true, 2>(o, g0, g1, g2, fy, f, k);
    else if (rows == 2)
      GatheredRowsAll<false, 2>(o, g0, g1, g2, fy, f, k);
    else
      GatheredRowsAll<false, 1>(o, g0, g1, g2, fy, f, k);
  };
  if (whole) run(out, gathered0, gathered1, gathered2, fractions, whole);
  if (whole == n) return;
  // The last pixels on padded copies of the fractions and the rows' ends.
  const size_t rest = n - whole;
  alignas(16) BYTE f[8] = {};
  alignas(16) BYTE ends[2][4 * 8];
  std::memcpy(f, fractions + whole, rest);
  BYTE* const copies[2] = {ends[0], ends[1]};
  run(copies, gathered0 + 8 * whole, gathered1 + 8 * whole,
      gathered2 ? gathered2 + 8 * whole : nullptr, f, 8);
  for (int r = 0; r < rows; ++r) std::memcpy(out[r] + 4 * whole, ends[r], 4 * rest);
}

void BilinearSpreadRows_AVX2(BYTE* const* out, const uint16_t* const* pairs,
                             const uint32_t* offsets, const uint32_t* weights, int rows,
                             LONG count) {
  const size_t n = static_cast<size_t>(count);
  const BYTE* p = reinterpret_cast<const BYTE*>(offsets);
  const BYTE* w = reinterpret_cast<const BYTE*>(weights);
  for (int r = 0; r < rows; r += 2) {
    const BYTE* blocks = reinterpret_cast<const BYTE*>(pairs[r / 2]);
    if (r + 1 < rows)
      RunRowInSteps<8>(
          [&](BYTE* o0, BYTE* o1, const BYTE* pp, const BYTE* ww, size_t k) {
            Spread8Pair(o0, o1, blocks, pp, ww, k);
          },
          n, RowOut<4>{out[r]}, RowOut<4>{out[r + 1]}, RowIn<sizeof(uint32_t)>{p},
          RowIn<sizeof(uint32_t)>{w});
    else
      RunRowInSteps<8>(
          [&](BYTE* o, const BYTE* pp, const BYTE* ww, size_t k) {
            Spread8Single(o, blocks, pp, ww, k);
          },
          n, RowOut<4>{out[r]}, RowIn<sizeof(uint32_t)>{p}, RowIn<sizeof(uint32_t)>{w});
  }
}

void BilinearBlocksRows_AVX2(uint16_t* const* pairs, const BYTE* row0, const BYTE* row1,
                             const int* fy, int rows, LONG count, bool lastReplicated) {
  const size_t n = static_cast<size_t>(count);
  // The column read as the last one's next: itself where it is replicated, which then
  // always goes through the padded copy.
  const size_t next = lastReplicated ? n - 1 : n;
  const size_t whole = next & ~size_t{7};
  BYTE* out[kBilinearBlockPairs];
  for (int q = 0; 2 * q < rows; ++q) out[q] = reinterpret_cast<BYTE*>(pairs[q]);
  if (whole) Blocks8Rows(out, row0, row0 + 4, row1, row1 + 4, fy, rows, whole);
  const size_t rest = n - whole;
  if (rest == 0) return;
  // The last columns and the next one of each row on a padded copy (the step scheme with
  // pairs of eight columns, for rows of this one call only).
  alignas(16) BYTE cur0[4 * 9] = {}, cur1[4 * 9] = {};
  alignas(16) BYTE padded[kBilinearBlockPairs][BilinearBlockOffset(8)];
  std::memcpy(cur0, row0 + 4 * whole, 4 * rest);
  std::memcpy(cur1, row1 + 4 * whole, 4 * rest);
  std::memcpy(cur0 + 4 * rest, row0 + 4 * next, 4);
  std::memcpy(cur1 + 4 * rest, row1 + 4 * next, 4);
  BYTE* copies[kBilinearBlockPairs] = {padded[0], padded[1]};
  Blocks8Rows(copies, cur0, cur0 + 4, cur1, cur1 + 4, fy, rows, 8);
  const uint32_t done = BilinearBlockOffset(static_cast<uint32_t>(whole));
  for (int r = 0; r < rows; ++r) {
    // Each row's own place of its pairs.
    const size_t place = 2 * kBilinearBlockValues * static_cast<size_t>(r % 2);
    for (uint32_t x = 0; x < rest; ++x)
      std::memcpy(out[r / 2] + done + BilinearBlockOffset(x) + place,
                  padded[r / 2] + BilinearBlockOffset(x) + place, 2 * kBilinearBlockValues);
  }
}
