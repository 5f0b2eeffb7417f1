// The direct bilinear rows in AVX-512, sixteen pixels a step; the arithmetic of the AVX2
// rows (the C row's substitution as selects, both passes on bytes less 128). Where a
// step's blocks lie within 16, 32 or 64 source columns (rows that enlarge, as sixteen
// columns kept take 17 with the last one's next; rows that keep or shrink up to about
// twice; up to about four times) they come from one, two or four loads of each row and
// permutes; wider steps gather them (all steps gathered, 1920x1080 -> 720x576 took 0.42
// ms against 0.23).
#include <immintrin.h>

#include <cstdint>

#include "bilinear_fetch_simd.h"
#include "bilinear_rows.h"
#include "simd/simd_row.h"

namespace {

// A step's blocks, every byte less 128 (xor 0x80): for pixels 0 to 15 in order, the
// pixel at the position (c0) and its next one (c1) of each row.
struct Blocks {
  __m512i c00, c01, c10, c11;
};

KV_TARGET_AVX512 inline __m512i Bias() { return _mm512_set1_epi8(static_cast<char>(0x80)); }

// The step's sixteen positions as offsets from the first, if every one lies within the
// 63 columns from it (its next one then within 64); *span is the last one's.
KV_TARGET_AVX512 inline bool Window(const BYTE* positions, __m512i* offsets, uint32_t* span) {
  const LONG base = EntryAt<LONG>(positions, 0);
  *span = static_cast<uint32_t>(EntryAt<LONG>(positions, 15) - base);
  *offsets = _mm512_sub_epi32(_mm512_loadu_si512(positions), _mm512_set1_epi32(base));
  // Unsigned: an offset below the first is out of the window as well.
  return *span <= 62 &&
         _mm512_cmple_epu32_mask(*offsets, _mm512_set1_epi32(static_cast<int>(*span))) == 0xFFFF;
}

// Columns 16 i to 16 i + 15 of a window whose columns past `used` (a bit each) are not
// read: they may be past the row.
KV_TARGET_AVX512 inline __m512i LoadQuarter(const BYTE* row, uint64_t used, int i) {
  return _mm512_maskz_loadu_epi32(static_cast<__mmask16>(used >> 16 * i), row + 64 * i);
}

// Columns base to base + span + 1 (span at most 14) of both rows in one register each,
// made less 128 there (two ops where after the permutes four), then for each column of the
// blocks one permute.
__attribute__((always_inline)) KV_TARGET_AVX512 inline void FetchWindow16(
    Blocks& k, const BYTE* row0, const BYTE* row1, __m512i offsets, uint32_t span) {
  const __m512i next = _mm512_add_epi32(offsets, _mm512_set1_epi32(1));
  const uint64_t used = 0xFFFFu >> (14 - span);
  const __m512i r0 = _mm512_xor_si512(LoadQuarter(row0, used, 0), Bias());
  const __m512i r1 = _mm512_xor_si512(LoadQuarter(row1, used, 0), Bias());
  k.c00 = _mm512_permutexvar_epi32(offsets, r0);
  k.c01 = _mm512_permutexvar_epi32(next, r0);
  k.c10 = _mm512_permutexvar_epi32(offsets, r1);
  k.c11 = _mm512_permutexvar_epi32(next, r1);
}

// Columns base to base + span + 1 (span at most 30) of both rows in two registers each,
// then for each column of the blocks one two-register permute.
__attribute__((always_inline)) KV_TARGET_AVX512 inline void FetchWindow32(
    Blocks& k, const BYTE* row0, const BYTE* row1, __m512i offsets, uint32_t span) {
  const __m512i next = _mm512_add_epi32(offsets, _mm512_set1_epi32(1));
  const uint64_t used = 0xFFFFFFFFu >> (30 - span);
  __m512i lo = LoadQuarter(row0, used, 0), hi = LoadQuarter(row0, used, 1);
  k.c00 = _mm512_xor_si512(_mm512_permutex2var_epi32(lo, offsets, hi), Bias());
  k.c01 = _mm512_xor_si512(_mm512_permutex2var_epi32(lo, next, hi), Bias());
  lo = LoadQuarter(row1, used, 0);
  hi = LoadQuarter(row1, used, 1);
  k.c10 = _mm512_xor_si512(_mm512_permutex2var_epi32(lo, offsets, hi), Bias());
  k.c11 = _mm512_xor_si512(_mm512_permutex2var_epi32(lo, next, hi), Bias());
}

// One row's blocks from a 64-column window, each quarter loaded once: a permute of each
// half for the first and the next column, chosen by bit 5.
KV_TARGET_AVX512 inline void Window64Row(__m512i* first, __m512i* second, const BYTE* row,
                                         uint64_t used, __m512i offsets, __m512i next) {
  const __m512i bit5 = _mm512_set1_epi32(32);
  __m512i q0 = LoadQuarter(row, used, 0), q1 = LoadQuarter(row, used, 1);
  const __m512i lowFirst = _mm512_permutex2var_epi32(q0, offsets, q1);
  const __m512i lowNext = _mm512_permutex2var_epi32(q0, next, q1);
  q0 = LoadQuarter(row, used, 2);
  q1 = LoadQuarter(row, used, 3);
  *first = _mm512_xor_si512(_mm512_mask_mov_epi32(lowFirst, _mm512_test_epi32_mask(offsets, bit5),
                                                  _mm512_permutex2var_epi32(q0, offsets, q1)),
                            Bias());
  *second = _mm512_xor_si512(_mm512_mask_mov_epi32(lowNext, _mm512_test_epi32_mask(next, bit5),
                                                   _mm512_permutex2var_epi32(q0, next, q1)),
                             Bias());
}

// The same for span up to 62 (rows that shrink up to about four times), over four
// registers a row.
__attribute__((always_inline)) KV_TARGET_AVX512 inline void FetchWindow64(
    Blocks& k, const BYTE* row0, const BYTE* row1, __m512i offsets, uint32_t span) {
  const __m512i next = _mm512_add_epi32(offsets, _mm512_set1_epi32(1));
  const uint64_t used = ~uint64_t{0} >> (62 - span);
  Window64Row(&k.c00, &k.c01, row0, used, offsets, next);
  Window64Row(&k.c10, &k.c11, row1, used, offsets, next);
}

// Each block's two pixels of a row are one 8-byte gather element; the evens and odds
// apart give the first and next columns.
KV_TARGET_AVX512 inline void GatherRow(__m512i* first, __m512i* next, const BYTE* row,
                                       __m512i positions) {
  const __m512i a = _mm512_i32gather_epi64(_mm512_castsi512_si256(positions), row, 4);
  const __m512i b = _mm512_i32gather_epi64(_mm512_extracti64x4_epi64(positions, 1), row, 4);
  const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  *first = _mm512_xor_si512(_mm512_permutex2var_epi32(a, evens, b), Bias());
  *next = _mm512_xor_si512(
      _mm512_permutex2var_epi32(a, _mm512_add_epi32(evens, _mm512_set1_epi32(1)), b), Bias());
}

__attribute__((always_inline)) KV_TARGET_AVX512 inline void Fetch(Blocks& k, const BYTE* row0,
                                                                  const BYTE* row1,
                                                                  const BYTE* positions) {
  __m512i offsets;
  uint32_t span;
  if (Window(positions, &offsets, &span)) {
    const ptrdiff_t x = 4 * ptrdiff_t{EntryAt<LONG>(positions, 0)};
    if (span <= 14)
      FetchWindow16(k, row0 + x, row1 + x, offsets, span);
    else if (span <= 30)
      FetchWindow32(k, row0 + x, row1 + x, offsets, span);
    else
      FetchWindow64(k, row0 + x, row1 + x, offsets, span);
  } else {
    const __m512i p = _mm512_loadu_si512(positions);
    GatherRow(&k.c00, &k.c01, row0, p);
    GatherRow(&k.c10, &k.c11, row1, p);
  }
}

// Bit by bit: one ternary-logic op.
KV_TARGET_AVX512 inline __m512i Select(__m512i mask, __m512i ifSet, __m512i ifClear) {
  return _mm512_ternarylogic_epi32(mask, ifSet, ifClear, 0xCA);
}

// The AVX2 row's closed form of the C row's nine selects (a, b, c, d: p00, p01, p10, p11
// is clear), with masks of the colour bytes only, so alphas stay as fetched (measured a
// little faster than selects under mask registers with the alphas put back after):
//   c01 = b ? z : p01, with z = c ? (d ? p00 : p11) : p10
//   c00 = a ? c01 : p00
//   c10 = c ? (d ? c00 : p11) : p10
//   c11 = d ? (c ? c00 : p10) : p11
KV_TARGET_AVX512 inline void Substitute(Blocks& k) {
  // Alpha 0 less 128 is a signed number below 0x81000000.
  const __m512i limit = _mm512_set1_epi32(static_cast<int>(0x81000000u));
  const __m512i colours = _mm512_set1_epi32(0x00FFFFFF);
  const __m512i a = _mm512_maskz_mov_epi32(_mm512_cmplt_epi32_mask(k.c00, limit), colours);
  const __m512i b = _mm512_maskz_mov_epi32(_mm512_cmplt_epi32_mask(k.c01, limit), colours);
  const __m512i c = _mm512_maskz_mov_epi32(_mm512_cmplt_epi32_mask(k.c10, limit), colours);
  const __m512i d = _mm512_maskz_mov_epi32(_mm512_cmplt_epi32_mask(k.c11, limit), colours);
  const __m512i p00 = k.c00, p01 = k.c01, p10 = k.c10, p11 = k.c11;
  const __m512i z = Select(c, Select(d, p00, p11), p10);
  k.c01 = Select(b, z, p01);
  k.c00 = Select(a, k.c01, p00);
  k.c10 = Select(c, Select(d, k.c00, p11), p10);
  k.c11 = Select(d, Select(c, k.c00, p10), p11);
}

// One destination row's sixteen pixels from the substituted blocks, as the AVX2 row's
// Finish: the row pass one pmaddubsw of the weights (256 - fy, fy) on a byte of each row,
// >> 8; where fy is 0 (kRow0: weights 128, 128) row 0 twice. Then between the columns in
// 16-bit lanes, >> 8, and the bytes back from less 128.
template <bool kRow0>
__attribute__((always_inline)) KV_TARGET_AVX512 inline void Finish(BYTE* out, const Blocks& k,
                                                                   __m512i wy,
                                                                   const BYTE* fractions) {
  const __m512i c10 = kRow0 ? k.c00 : k.c10, c11 = kRow0 ? k.c01 : k.c11;
  // Pixels 0, 1 of each 4 (lo) and 2, 3 (hi), each column between the rows.
  const __m512i firstLo = _mm512_srai_epi16(_mm512_maddubs_epi16(wy, _mm512_unpacklo_epi8(k.c00, c10)), 8);
  const __m512i secondLo = _mm512_srai_epi16(_mm512_maddubs_epi16(wy, _mm512_unpacklo_epi8(k.c01, c11)), 8);
  const __m512i firstHi = _mm512_srai_epi16(_mm512_maddubs_epi16(wy, _mm512_unpackhi_epi8(k.c00, c10)), 8);
  const __m512i secondHi = _mm512_srai_epi16(_mm512_maddubs_epi16(wy, _mm512_unpackhi_epi8(k.c01, c11)), 8);
  // Each pixel's column weight in its four lanes, zero-extended.
  const __m512i f = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(fractions)));
  const __mmask64 low = 0x5555555555555555ull;
  const __m512i wxLo = _mm512_maskz_permutexvar_epi8(
      low, _mm512_set_epi32(0x0D0D0D0D, 0x0D0D0D0D, 0x0C0C0C0C, 0x0C0C0C0C, 0x09090909, 0x09090909,
                            0x08080808, 0x08080808, 0x05050505, 0x05050505, 0x04040404, 0x04040404,
                            0x01010101, 0x01010101, 0x00000000, 0x00000000), f);
  const __m512i wxHi = _mm512_maskz_permutexvar_epi8(
      low, _mm512_set_epi32(0x0F0F0F0F, 0x0F0F0F0F, 0x0E0E0E0E, 0x0E0E0E0E, 0x0B0B0B0B, 0x0B0B0B0B,
                            0x0A0A0A0A, 0x0A0A0A0A, 0x07070707, 0x07070707, 0x06060606, 0x06060606,
                            0x03030303, 0x03030303, 0x02020202, 0x02020202), f);
  const __m512i w256 = _mm512_set1_epi16(256);
  const __m512i lo = _mm512_srai_epi16(
      _mm512_add_epi16(_mm512_mullo_epi16(firstLo, _mm512_sub_epi16(w256, wxLo)), _mm512_mullo_epi16(secondLo, wxLo)), 8);
  const __m512i hi = _mm512_srai_epi16(
      _mm512_add_epi16(_mm512_mullo_epi16(firstHi, _mm512_sub_epi16(w256, wxHi)), _mm512_mullo_epi16(secondHi, wxHi)), 8);
  _mm512_storeu_si512(out, _mm512_xor_si512(_mm512_packs_epi16(lo, hi), Bias()));
}

// The row weights of one fy for pmaddubsw, as the AVX2 row's.
KV_TARGET_AVX512 inline __m512i RowWeights(int fy) {
  return _mm512_set1_epi16(static_cast<short>(fy == 0 ? 0x8080 : fy << 8 | (256 - fy)));
}

// kRows (1 or 2) destination rows of one source row pair, one for each fy, sharing the
// fetch and the substitution. kRow0A, kRow0B: the row's fy is 0. As in the 64-bit AVX2
// rows each step's blocks are fetched while the step before is worked (640x480 ->
// 720x576 0.155 ms from 0.163); the last step fetches itself again rather than read past
// the row.
template <int kRows, bool kRow0A, bool kRow0B>
KV_TARGET_AVX512 void Rows16(BYTE* const* out, const BYTE* row0, const BYTE* row1, const int* fy,
                             const BYTE* positions, const BYTE* fractions, size_t count) {
  const __m512i wy0 = RowWeights(fy[0]);
  const __m512i wy1 = RowWeights(kRows == 2 ? fy[1] : 0);
  Blocks k;
  Fetch(k, row0, row1, positions);
  for (size_t m = 0; m < count; m += 16) {
    Blocks now = k;
    const size_t next = m + 16 < count ? m + 16 : m;
    Fetch(k, row0, row1, positions + sizeof(LONG) * next);
    Substitute(now);
    Finish<kRow0A>(out[0] + 4 * m, now, wy0, fractions + m);
    if (kRows == 2) Finish<kRow0B>(out[1] + 4 * m, now, wy1, fractions + m);
  }
}

}  // namespace

void BilinearRow_AVX512(BYTE* out, const BYTE* row0, const BYTE* row1, int fy,
                        const LONG* positions, const BYTE* fractions, LONG count) {
  RunRowInSteps<16>(
      [&](BYTE* o, const BYTE* p, const BYTE* f, size_t n) {
        if (fy == 0)
          Rows16<1, true, false>(&o, row0, row1, &fy, p, f, n);
        else
          Rows16<1, false, false>(&o, row0, row1, &fy, p, f, n);
      },
      static_cast<size_t>(count), RowOut<4>{out},
      RowIn<sizeof(LONG)>{reinterpret_cast<const BYTE*>(positions)}, RowIn<1>{fractions});
}

void BilinearRowPair_AVX512(BYTE* out0, BYTE* out1, const BYTE* row0, const BYTE* row1, int fy0,
                            int fy1, const LONG* positions, const BYTE* fractions, LONG count) {
  const int fy[2] = {fy0, fy1};
  RunRowInSteps<16>(
      [&](BYTE* o0, BYTE* o1, const BYTE* p, const BYTE* f, size_t n) {
        BYTE* const o[2] = {o0, o1};
        if (fy0 == 0 && fy1 == 0)
          Rows16<2, true, true>(o, row0, row1, fy, p, f, n);
        else if (fy0 == 0)
          Rows16<2, true, false>(o, row0, row1, fy, p, f, n);
        else if (fy1 == 0)
          Rows16<2, false, true>(o, row0, row1, fy, p, f, n);
        else
          Rows16<2, false, false>(o, row0, row1, fy, p, f, n);
      },
      static_cast<size_t>(count), RowOut<4>{out0}, RowOut<4>{out1},
      RowIn<sizeof(LONG)>{reinterpret_cast<const BYTE*>(positions)}, RowIn<1>{fractions});
}
