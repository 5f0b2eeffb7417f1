// The bilinear rows in AVX2, eight pixels a step; the arithmetic of the C rows: the colour
// substitution as compares and selects in the same order, both interpolations as
// (a * (256 - w) + b * w) >> 8 in 16-bit lanes (between the columns of a block, in 32-bit
// lanes through one multiply-add of the pair).
#include <immintrin.h>

#include <cstring>

#include "bilinear_rows.h"
#include "platform/simd_row.h"

namespace {

// Eight pixels per register. The masks cover the colour bytes only, so alphas stay as
// fetched.
KV_TARGET_AVX2 inline void Substitute(__m256i& c00, __m256i& c01, __m256i& c10, __m256i& c11) {
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i t00 = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_and_si256(c00, alpha), zero), colour);
  const __m256i t01 = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_and_si256(c01, alpha), zero), colour);
  const __m256i t10 = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_and_si256(c10, alpha), zero), colour);
  const __m256i t11 = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_and_si256(c11, alpha), zero), colour);
  c00 = _mm256_blendv_epi8(c00, c01, _mm256_andnot_si256(t01, t00));
  c01 = _mm256_blendv_epi8(c01, c00, t01);
  const __m256i second = _mm256_andnot_si256(t10, t01);
  c10 = _mm256_blendv_epi8(c10, c00, t10);
  c01 = _mm256_blendv_epi8(c01, c10, second);
  c00 = _mm256_blendv_epi8(c00, c10, _mm256_and_si256(second, t00));
  const __m256i third = _mm256_andnot_si256(t11, t10);
  c11 = _mm256_blendv_epi8(c11, c10, t11);
  c10 = _mm256_blendv_epi8(c10, c11, third);
  const __m256i third01 = _mm256_and_si256(third, t01);
  c01 = _mm256_blendv_epi8(c01, c11, third01);
  c00 = _mm256_blendv_epi8(c00, c11, _mm256_and_si256(third01, t00));
}

KV_TARGET_AVX2 inline __m256i Lerp16(__m256i a, __m256i b, __m256i wa, __m256i wb) {
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, wa), _mm256_mullo_epi16(b, wb)), 8);
}

template <typename T>
inline T EntryAt(const BYTE* entries, size_t i) {
  T v;
  std::memcpy(&v, entries + i * sizeof(T), sizeof(T));
  return v;
}

// The blocks' two columns of positions pos0 and pos1, in the low and high half.
KV_TARGET_AVX2 inline __m128 LoadPairs(const BYTE* row, LONG pos0, LONG pos1) {
  const __m128 lo = _mm_castsi128_ps(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * ptrdiff_t{pos0})));
  return _mm_loadh_pi(lo, reinterpret_cast<const __m64*>(row + 4 * ptrdiff_t{pos1}));
}

// Blocks of pixels 0, 1 | 4, 5 (first = 0) or 2, 3 | 6, 7 (first = 2) of eight positions.
KV_TARGET_AVX2 inline __m256 GatherPairs(const BYTE* row, const LONG* p, int first) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(LoadPairs(row, p[first], p[first + 1])),
                              LoadPairs(row, p[first + 4], p[first + 5]), 1);
}

// Both row passes of eight blocks: for pixels 0, 1 | 4, 5 (lo) and 2, 3 | 6, 7 (hi), the
// two columns interpolated between the rows.
struct RowPassed {
  __m256i firstLo, secondLo, firstHi, secondHi;
};

KV_TARGET_AVX2 inline RowPassed RowPass(__m256i c00, __m256i c01, __m256i c10, __m256i c11,
                                        int fy) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i wy1 = _mm256_set1_epi16(static_cast<short>(fy));
  const __m256i wy0 = _mm256_set1_epi16(static_cast<short>(256 - fy));
  Substitute(c00, c01, c10, c11);
  RowPassed r;
  r.firstLo = Lerp16(_mm256_unpacklo_epi8(c00, zero), _mm256_unpacklo_epi8(c10, zero), wy0, wy1);
  r.secondLo = Lerp16(_mm256_unpacklo_epi8(c01, zero), _mm256_unpacklo_epi8(c11, zero), wy0, wy1);
  r.firstHi = Lerp16(_mm256_unpackhi_epi8(c00, zero), _mm256_unpackhi_epi8(c10, zero), wy0, wy1);
  r.secondHi = Lerp16(_mm256_unpackhi_epi8(c01, zero), _mm256_unpackhi_epi8(c11, zero), wy0, wy1);
  return r;
}

KV_TARGET_AVX2 void Row8(BYTE* out, const BYTE* row0, const BYTE* row1, int fy,
                         const BYTE* positions, const BYTE* fractions, size_t count) {
  const __m256i w256 = _mm256_set1_epi16(256);
  for (size_t m = 0; m < count; m += 8) {
    LONG p[8];
    for (int j = 0; j < 8; ++j) p[j] = EntryAt<LONG>(positions, m + j);
    const __m256 a0 = GatherPairs(row0, p, 0), b0 = GatherPairs(row0, p, 2);
    const __m256 a1 = GatherPairs(row1, p, 0), b1 = GatherPairs(row1, p, 2);
    // Pixels in order 0 to 7, first and next column apart.
    const __m256i c00 = _mm256_castps_si256(_mm256_shuffle_ps(a0, b0, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i c01 = _mm256_castps_si256(_mm256_shuffle_ps(a0, b0, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256i c10 = _mm256_castps_si256(_mm256_shuffle_ps(a1, b1, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i c11 = _mm256_castps_si256(_mm256_shuffle_ps(a1, b1, _MM_SHUFFLE(3, 1, 3, 1)));
    const RowPassed r = RowPass(c00, c01, c10, c11, fy);

    // Each pixel's column weight in its four lanes: 0, 1 | 4, 5 and 2, 3 | 6, 7.
    __m256i fx = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(fractions + m)));
    fx = _mm256_or_si256(fx, _mm256_slli_epi32(fx, 16));
    const __m256i wxLo = _mm256_unpacklo_epi32(fx, fx);
    const __m256i wxHi = _mm256_unpackhi_epi32(fx, fx);
    const __m256i lo = Lerp16(r.firstLo, r.secondLo, _mm256_sub_epi16(w256, wxLo), wxLo);
    const __m256i hi = Lerp16(r.firstHi, r.secondHi, _mm256_sub_epi16(w256, wxHi), wxHi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * m), _mm256_packus_epi16(lo, hi));
  }
}

// The blocks of columns of cur0 and cur1 with their next ones in next0 and next1 (in place,
// each next row is its cur row one pixel on), for up to four rows of fy at once. (a << 8) + (b - a) * fy is a * (256 - fy) +
// b * fy taken modulo 2^16, and that value lies in 0 ... 65280: exact in 16-bit lanes.
KV_TARGET_AVX2 void Blocks8Rows(BYTE* const* blocks, const BYTE* cur0, const BYTE* next0,
                                const BYTE* cur1, const BYTE* next1, const int* fy, int rows,
                                size_t count) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i wy[kBilinearBlockRows];
  for (int r = 0; r < rows; ++r) wy[r] = _mm256_set1_epi16(static_cast<short>(fy[r]));
  for (size_t x = 0; x < count; x += 8) {
    __m256i c00 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cur0 + 4 * x));
    __m256i c01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(next0 + 4 * x));
    __m256i c10 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cur1 + 4 * x));
    __m256i c11 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(next1 + 4 * x));
    Substitute(c00, c01, c10, c11);
    // For pixels 0, 1 | 4, 5 (lo) and 2, 3 | 6, 7 (hi): a << 8 and b - a of each column.
    const __m256i baseFirstLo = _mm256_unpacklo_epi8(zero, c00);
    const __m256i baseSecondLo = _mm256_unpacklo_epi8(zero, c01);
    const __m256i baseFirstHi = _mm256_unpackhi_epi8(zero, c00);
    const __m256i baseSecondHi = _mm256_unpackhi_epi8(zero, c01);
    const __m256i stepFirstLo = _mm256_sub_epi16(_mm256_unpacklo_epi8(c10, zero), _mm256_unpacklo_epi8(c00, zero));
    const __m256i stepSecondLo = _mm256_sub_epi16(_mm256_unpacklo_epi8(c11, zero), _mm256_unpacklo_epi8(c01, zero));
    const __m256i stepFirstHi = _mm256_sub_epi16(_mm256_unpackhi_epi8(c10, zero), _mm256_unpackhi_epi8(c00, zero));
    const __m256i stepSecondHi = _mm256_sub_epi16(_mm256_unpackhi_epi8(c11, zero), _mm256_unpackhi_epi8(c01, zero));
    for (int r = 0; r < rows; ++r) {
      const __m256i firstLo = _mm256_srli_epi16(_mm256_add_epi16(baseFirstLo, _mm256_mullo_epi16(stepFirstLo, wy[r])), 8);
      const __m256i secondLo = _mm256_srli_epi16(_mm256_add_epi16(baseSecondLo, _mm256_mullo_epi16(stepSecondLo, wy[r])), 8);
      const __m256i firstHi = _mm256_srli_epi16(_mm256_add_epi16(baseFirstHi, _mm256_mullo_epi16(stepFirstHi, wy[r])), 8);
      const __m256i secondHi = _mm256_srli_epi16(_mm256_add_epi16(baseSecondHi, _mm256_mullo_epi16(stepSecondHi, wy[r])), 8);
      const __m256i k04 = _mm256_unpacklo_epi16(firstLo, secondLo);
      const __m256i k15 = _mm256_unpackhi_epi16(firstLo, secondLo);
      const __m256i k26 = _mm256_unpacklo_epi16(firstHi, secondHi);
      const __m256i k37 = _mm256_unpackhi_epi16(firstHi, secondHi);
      __m256i* o = reinterpret_cast<__m256i*>(blocks[r] + BilinearBlockOffset(static_cast<uint32_t>(x)));
      _mm256_storeu_si256(o, k04);
      _mm256_storeu_si256(o + 1, k15);
      _mm256_storeu_si256(o + 2, k26);
      _mm256_storeu_si256(o + 3, k37);
    }
  }
}

KV_TARGET_AVX2 inline __m128i LoadBlock(const uint16_t* blocks, ptrdiff_t offset) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(reinterpret_cast<const BYTE*>(blocks) + offset));
}

template <int kRows>
KV_TARGET_AVX2 void Spread8(BYTE* const* out, const uint16_t* const* blocks, const BYTE* offsets,
                            const BYTE* fractions, size_t count) {
  const __m256i w256 = _mm256_set1_epi32(256);
  for (size_t m = 0; m < count; m += 8) {
    // Two offsets a load: they are below 2^31, so each half is one.
    ptrdiff_t p[8];
    for (int j = 0; j < 8; j += 2) {
      const uint64_t two = EntryAt<uint64_t>(offsets, (m + j) / 2);
      p[j] = static_cast<ptrdiff_t>(two & 0xFFFFFFFFu);
      p[j + 1] = static_cast<ptrdiff_t>(two >> 32);
    }
    // Per pixel the pair weights (256 - f, f) of one multiply-add: pixels 0 to 3 | 4 to 7.
    const __m256i f = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(fractions + m)));
    const __m256i w = _mm256_or_si256(_mm256_sub_epi32(w256, f), _mm256_slli_epi32(f, 16));
    const __m256i w0 = _mm256_shuffle_epi32(w, 0x00), w1 = _mm256_shuffle_epi32(w, 0x55);
    const __m256i w2 = _mm256_shuffle_epi32(w, 0xAA), w3 = _mm256_shuffle_epi32(w, 0xFF);
    for (int r = 0; r < kRows; ++r) {
      const uint16_t* k = blocks[r];
      const __m256i k0 = _mm256_inserti128_si256(_mm256_castsi128_si256(LoadBlock(k, p[0])), LoadBlock(k, p[4]), 1);
      const __m256i k1 = _mm256_inserti128_si256(_mm256_castsi128_si256(LoadBlock(k, p[1])), LoadBlock(k, p[5]), 1);
      const __m256i k2 = _mm256_inserti128_si256(_mm256_castsi128_si256(LoadBlock(k, p[2])), LoadBlock(k, p[6]), 1);
      const __m256i k3 = _mm256_inserti128_si256(_mm256_castsi128_si256(LoadBlock(k, p[3])), LoadBlock(k, p[7]), 1);
      const __m256i r0 = _mm256_srli_epi32(_mm256_madd_epi16(k0, w0), 8);
      const __m256i r1 = _mm256_srli_epi32(_mm256_madd_epi16(k1, w1), 8);
      const __m256i r2 = _mm256_srli_epi32(_mm256_madd_epi16(k2, w2), 8);
      const __m256i r3 = _mm256_srli_epi32(_mm256_madd_epi16(k3, w3), 8);
      // Pixels 0, 1 | 4, 5 and 2, 3 | 6, 7, then all eight in order.
      const __m256i p01 = _mm256_packs_epi32(r0, r1);
      const __m256i p23 = _mm256_packs_epi32(r2, r3);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[r] + 4 * m), _mm256_packus_epi16(p01, p23));
    }
  }
}

// Whole steps of all rows at once; each row's last pixels on padded copies through the
// same body, one row a call.
template <int kRows>
void SpreadRows(BYTE* const* out, const uint16_t* const* blocks, const uint32_t* offsets,
                const BYTE* fractions, size_t count) {
  const size_t whole = count & ~size_t{7};
  if (whole) Spread8<kRows>(out, blocks, reinterpret_cast<const BYTE*>(offsets), fractions, whole);
  if (whole == count) return;
  for (int r = 0; r < kRows; ++r) {
    const uint16_t* const set = blocks[r];
    RunRowInSteps<8>(
        [&](BYTE* o, const BYTE* p, const BYTE* f, size_t n) { Spread8<1>(&o, &set, p, f, n); },
        count - whole, RowOut<4>{out[r] + 4 * whole},
        RowIn<sizeof(uint32_t)>{reinterpret_cast<const BYTE*>(offsets + whole)},
        RowIn<1>{fractions + whole});
  }
}

}  // namespace

void BilinearRow_AVX2(BYTE* out, const BYTE* row0, const BYTE* row1, int fy,
                      const LONG* positions, const BYTE* fractions, LONG count) {
  RunRowInSteps<8>(
      [&](BYTE* o, const BYTE* p, const BYTE* f, size_t n) { Row8(o, row0, row1, fy, p, f, n); },
      static_cast<size_t>(count), RowOut<4>{out},
      RowIn<sizeof(LONG)>{reinterpret_cast<const BYTE*>(positions)}, RowIn<1>{fractions});
}

void BilinearSpreadRows_AVX2(BYTE* const* out, const uint16_t* const* blocks,
                             const uint32_t* offsets, const BYTE* fractions, int rows,
                             LONG count) {
  const size_t n = static_cast<size_t>(count);
  switch (rows) {
    case 1: SpreadRows<1>(out, blocks, offsets, fractions, n); break;
    case 2: SpreadRows<2>(out, blocks, offsets, fractions, n); break;
    case 3: SpreadRows<3>(out, blocks, offsets, fractions, n); break;
    default: SpreadRows<kBilinearBlockRows>(out, blocks, offsets, fractions, n); break;
  }
}

void BilinearBlocksRows_AVX2(uint16_t* const* blocks, const BYTE* row0, const BYTE* row1,
                             const int* fy, int rows, LONG count) {
  const size_t n = static_cast<size_t>(count);
  const size_t whole = n & ~size_t{7};
  BYTE* out[kBilinearBlockRows];
  for (int r = 0; r < rows; ++r) out[r] = reinterpret_cast<BYTE*>(blocks[r]);
  if (whole) Blocks8Rows(out, row0, row0 + 4, row1, row1 + 4, fy, rows, whole);
  const size_t rest = n - whole;
  if (rest == 0) return;
  // The last columns and the next one of each row on a padded copy (the step scheme with
  // one plane per row, for rows of this one call only).
  constexpr size_t kBlock = 2 * kBilinearBlockValues;
  alignas(16) BYTE cur0[4 * 9] = {}, cur1[4 * 9] = {};
  alignas(16) BYTE padded[kBilinearBlockRows][8 * kBlock];
  const size_t done = BilinearBlockOffset(static_cast<uint32_t>(whole));
  std::memcpy(cur0, row0 + 4 * whole, 4 * (rest + 1));
  std::memcpy(cur1, row1 + 4 * whole, 4 * (rest + 1));
  BYTE* copies[kBilinearBlockRows] = {padded[0], padded[1], padded[2], padded[3]};
  Blocks8Rows(copies, cur0, cur0 + 4, cur1, cur1 + 4, fy, rows, 8);
  for (int r = 0; r < rows; ++r)
    for (uint32_t x = 0; x < rest; ++x)
      std::memcpy(out[r] + done + BilinearBlockOffset(x), padded[r] + BilinearBlockOffset(x), kBlock);
}
