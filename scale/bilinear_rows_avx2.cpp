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

// Columns of cur0 and cur1 with their next ones in next0 and next1 (in place, each next
// row is its cur row one pixel on).
KV_TARGET_AVX2 void Blocks8(BYTE* blocks, const BYTE* cur0, const BYTE* next0, const BYTE* cur1,
                            const BYTE* next1, int fy, size_t count) {
  for (size_t x = 0; x < count; x += 8) {
    const RowPassed r = RowPass(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cur0 + 4 * x)),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(next0 + 4 * x)),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cur1 + 4 * x)),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(next1 + 4 * x)), fy);
    // Columns 0 | 4, 1 | 5, 2 | 6, 3 | 7, each B, B', G, G', R, R', A, A'.
    const __m256i k04 = _mm256_unpacklo_epi16(r.firstLo, r.secondLo);
    const __m256i k15 = _mm256_unpackhi_epi16(r.firstLo, r.secondLo);
    const __m256i k26 = _mm256_unpacklo_epi16(r.firstHi, r.secondHi);
    const __m256i k37 = _mm256_unpackhi_epi16(r.firstHi, r.secondHi);
    __m256i* o = reinterpret_cast<__m256i*>(blocks + 2 * kBilinearBlockValues * x);
    _mm256_storeu_si256(o, _mm256_permute2x128_si256(k04, k15, 0x20));
    _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(k26, k37, 0x20));
    _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(k04, k15, 0x31));
    _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(k26, k37, 0x31));
  }
}

KV_TARGET_AVX2 inline __m128i LoadBlock(const uint16_t* blocks, ptrdiff_t offset) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(reinterpret_cast<const BYTE*>(blocks) + offset));
}

KV_TARGET_AVX2 void Spread8(BYTE* out, const uint16_t* blocks, const BYTE* offsets,
                            const BYTE* fractions, size_t count) {
  const __m256i w256 = _mm256_set1_epi32(256);
  for (size_t m = 0; m < count; m += 8) {
    ptrdiff_t p[8];
    for (int j = 0; j < 8; ++j) p[j] = EntryAt<ptrdiff_t>(offsets, m + j);
    // Per pixel the pair weights (256 - f, f) of one multiply-add: pixels 0 to 3 | 4 to 7.
    const __m256i f = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(fractions + m)));
    const __m256i w = _mm256_or_si256(_mm256_sub_epi32(w256, f), _mm256_slli_epi32(f, 16));
    const __m256i k0 = _mm256_inserti128_si256(_mm256_castsi128_si256(LoadBlock(blocks, p[0])), LoadBlock(blocks, p[4]), 1);
    const __m256i k1 = _mm256_inserti128_si256(_mm256_castsi128_si256(LoadBlock(blocks, p[1])), LoadBlock(blocks, p[5]), 1);
    const __m256i k2 = _mm256_inserti128_si256(_mm256_castsi128_si256(LoadBlock(blocks, p[2])), LoadBlock(blocks, p[6]), 1);
    const __m256i k3 = _mm256_inserti128_si256(_mm256_castsi128_si256(LoadBlock(blocks, p[3])), LoadBlock(blocks, p[7]), 1);
    const __m256i r0 = _mm256_srli_epi32(_mm256_madd_epi16(k0, _mm256_shuffle_epi32(w, 0x00)), 8);
    const __m256i r1 = _mm256_srli_epi32(_mm256_madd_epi16(k1, _mm256_shuffle_epi32(w, 0x55)), 8);
    const __m256i r2 = _mm256_srli_epi32(_mm256_madd_epi16(k2, _mm256_shuffle_epi32(w, 0xAA)), 8);
    const __m256i r3 = _mm256_srli_epi32(_mm256_madd_epi16(k3, _mm256_shuffle_epi32(w, 0xFF)), 8);
    // Pixels 0, 1 | 4, 5 and 2, 3 | 6, 7, then all eight in order.
    const __m256i p01 = _mm256_packs_epi32(r0, r1);
    const __m256i p23 = _mm256_packs_epi32(r2, r3);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * m), _mm256_packus_epi16(p01, p23));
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

void BilinearBlocksRow_AVX2(uint16_t* blocks, const BYTE* row0, const BYTE* row1, int fy,
                            LONG count) {
  RunRowInSteps<8>(
      [&](BYTE* k, const BYTE* c0, const BYTE* n0, const BYTE* c1, const BYTE* n1, size_t n) {
        Blocks8(k, c0, n0, c1, n1, fy, n);
      },
      static_cast<size_t>(count), RowOut<2 * kBilinearBlockValues>{reinterpret_cast<BYTE*>(blocks)},
      RowIn<4>{row0}, RowIn<4>{row0 + 4}, RowIn<4>{row1}, RowIn<4>{row1 + 4});
}

void BilinearSpreadRow_AVX2(BYTE* out, const uint16_t* blocks, const ptrdiff_t* offsets,
                            const BYTE* fractions, LONG count) {
  RunRowInSteps<8>(
      [&](BYTE* o, const BYTE* p, const BYTE* f, size_t n) { Spread8(o, blocks, p, f, n); },
      static_cast<size_t>(count), RowOut<4>{out},
      RowIn<sizeof(ptrdiff_t)>{reinterpret_cast<const BYTE*>(offsets)}, RowIn<1>{fractions});
}
