// The bilinear row in SSE2, four destination pixels a step: the colour substitution as
// compares and selects with the C row's outcome, then both interpolations in 16-bit lanes
// as (a * (256 - w) + b * w) >> 8.
#include <emmintrin.h>

#include <cstring>

#include "bilinear_fetch_simd.h"
#include "bilinear_rows.h"
#include "simd/simd_row.h"

namespace {

inline __m128i Select(__m128i a, __m128i b, __m128i mask) {
  return _mm_or_si128(_mm_and_si128(mask, b), _mm_andnot_si128(mask, a));
}

// Four pixels per register: the choices of the AVX2 row (one per pixel among the four
// fetched colours, the C row's nine selects in closed form). The masks cover the colour
// bytes only, so alphas stay as fetched.
inline void Substitute(__m128i& c00, __m128i& c01, __m128i& c10, __m128i& c11) {
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(c00, alpha), zero), colour);
  const __m128i b = _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(c01, alpha), zero), colour);
  const __m128i c = _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(c10, alpha), zero), colour);
  const __m128i d = _mm_and_si128(_mm_cmpeq_epi32(_mm_and_si128(c11, alpha), zero), colour);
  const __m128i z = Select(c10, Select(c11, c00, d), c);
  c01 = Select(c01, z, b);
  c00 = Select(c00, c01, a);
  const __m128i p10 = c10;
  c10 = Select(c10, Select(c11, c00, d), c);
  c11 = Select(c11, Select(p10, c00, c), d);
}

inline __m128i Lerp16(__m128i a, __m128i b, __m128i wa, __m128i wb) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb)), 8);
}

void Row4(BYTE* out, const BYTE* row0, const BYTE* row1, int fy, const BYTE* positions,
          const BYTE* fractions, size_t count) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i wy1 = _mm_set1_epi16(static_cast<short>(fy));
  const __m128i wy0 = _mm_set1_epi16(static_cast<short>(256 - fy));
  const __m128i w256 = _mm_set1_epi16(256);
  for (size_t m = 0; m < count; m += 4) {
    const LONG p0 = EntryAt<LONG>(positions, m), p1 = EntryAt<LONG>(positions, m + 1);
    const LONG p2 = EntryAt<LONG>(positions, m + 2), p3 = EntryAt<LONG>(positions, m + 3);
    const __m128 a0 = LoadPairs(row0, p0, p1), b0 = LoadPairs(row0, p2, p3);
    const __m128 a1 = LoadPairs(row1, p0, p1), b1 = LoadPairs(row1, p2, p3);
    __m128i c00 = _mm_castps_si128(_mm_shuffle_ps(a0, b0, _MM_SHUFFLE(2, 0, 2, 0)));
    __m128i c01 = _mm_castps_si128(_mm_shuffle_ps(a0, b0, _MM_SHUFFLE(3, 1, 3, 1)));
    __m128i c10 = _mm_castps_si128(_mm_shuffle_ps(a1, b1, _MM_SHUFFLE(2, 0, 2, 0)));
    __m128i c11 = _mm_castps_si128(_mm_shuffle_ps(a1, b1, _MM_SHUFFLE(3, 1, 3, 1)));
    Substitute(c00, c01, c10, c11);

    int f4;
    std::memcpy(&f4, fractions + m, 4);
    __m128i fx = _mm_unpacklo_epi8(_mm_cvtsi32_si128(f4), zero);
    fx = _mm_unpacklo_epi16(fx, fx);
    const __m128i wxLo = _mm_unpacklo_epi32(fx, fx);  // pixels 0, 1, each weight four times
    const __m128i wxHi = _mm_unpackhi_epi32(fx, fx);

    const __m128i firstLo = Lerp16(_mm_unpacklo_epi8(c00, zero), _mm_unpacklo_epi8(c10, zero), wy0, wy1);
    const __m128i secondLo = Lerp16(_mm_unpacklo_epi8(c01, zero), _mm_unpacklo_epi8(c11, zero), wy0, wy1);
    const __m128i firstHi = Lerp16(_mm_unpackhi_epi8(c00, zero), _mm_unpackhi_epi8(c10, zero), wy0, wy1);
    const __m128i secondHi = Lerp16(_mm_unpackhi_epi8(c01, zero), _mm_unpackhi_epi8(c11, zero), wy0, wy1);
    const __m128i lo = Lerp16(firstLo, secondLo, _mm_sub_epi16(w256, wxLo), wxLo);
    const __m128i hi = Lerp16(firstHi, secondHi, _mm_sub_epi16(w256, wxHi), wxHi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * m), _mm_packus_epi16(lo, hi));
  }
}

}  // namespace

void BilinearRow_SSE2(BYTE* out, const BYTE* row0, const BYTE* row1, int fy,
                      const LONG* positions, const BYTE* fractions, LONG count) {
  RunRowInSteps<4>(
      [&](BYTE* o, const BYTE* p, const BYTE* f, size_t n) { Row4(o, row0, row1, fy, p, f, n); },
      static_cast<size_t>(count), RowOut<4>{out},
      RowIn<sizeof(LONG)>{reinterpret_cast<const BYTE*>(positions)}, RowIn<1>{fractions});
}
