// Put in front of an AVX-512 row source (-include) to build a second copy of it for the
// native tests that runs on any x86-64 processor: every intrinsic it names maps to SIMDe's
// portable version, the level's target attribute goes, and each row is renamed with the
// suffix _SIMDE (the definitions on the command line) so that both copies link into one
// test program. Built without any -mavx flag, so nothing here can reach a real AVX-512
// instruction. Never part of the product.
#pragma once

// The standard headers the rows use come first, before the stand-in for __asm__ below.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>

// The rows include <immintrin.h> themselves; with the names above already taken by SIMDe,
// the compiler's own declarations of them must not follow.
#define __IMMINTRIN_H
#define _IMMINTRIN_H_INCLUDED

#include "simd/cpu_features.h"
#undef KV_TARGET_AVX2
#define KV_TARGET_AVX2
#undef KV_TARGET_AVX512
#define KV_TARGET_AVX512

// What SIMDe 0.7.4 lacks or gets wrong, written out lane by lane.

// Its alias of _mm512_madd_epi16 takes the four arguments of the masked form.
#undef _mm512_madd_epi16
#define _mm512_madd_epi16(a, b) simde_mm512_madd_epi16(a, b)

// Register pins (an empty asm that keeps a vector in a register) mean nothing to a copy
// whose vectors are plain memory.
#define __asm__(...) static_cast<void>(0)

typedef simde__mmask16 __mmask16;
typedef simde__mmask64 __mmask64;

namespace simde_stand_in {

struct Lanes32 {
  int32_t i[16];
};

inline Lanes32 Ints(simde__m512i v) {
  Lanes32 l;
  simde_mm512_storeu_si512(l.i, v);
  return l;
}

inline void Floats(simde__m512 v, float out[16]) { simde_mm512_storeu_ps(out, v); }

}  // namespace simde_stand_in

inline simde__m512 _mm512_cvtepi32_ps(simde__m512i a) {
  const simde_stand_in::Lanes32 l = simde_stand_in::Ints(a);
  float r[16];
  for (int k = 0; k < 16; ++k) r[k] = static_cast<float>(l.i[k]);  // rounds to nearest
  return simde_mm512_loadu_ps(r);
}

inline simde__m512i _mm512_cvttps_epi32(simde__m512 a) {
  float f[16];
  simde_stand_in::Floats(a, f);
  int32_t r[16];
  for (int k = 0; k < 16; ++k) r[k] = static_cast<int32_t>(f[k]);  // truncates
  return simde_mm512_loadu_si512(r);
}

inline __mmask16 _mm512_cmpneq_ps_mask(simde__m512 a, simde__m512 b) {
  float x[16], y[16];
  simde_stand_in::Floats(a, x);
  simde_stand_in::Floats(b, y);
  unsigned m = 0;
  for (int k = 0; k < 16; ++k) m |= static_cast<unsigned>(!(x[k] == y[k])) << k;  // unordered too
  return static_cast<__mmask16>(m);
}

inline __mmask16 _mm512_testn_epi32_mask(simde__m512i a, simde__m512i b) {
  const simde_stand_in::Lanes32 x = simde_stand_in::Ints(a), y = simde_stand_in::Ints(b);
  unsigned m = 0;
  for (int k = 0; k < 16; ++k) m |= static_cast<unsigned>((x.i[k] & y.i[k]) == 0) << k;
  return static_cast<__mmask16>(m);
}

inline __mmask16 _mm512_cmplt_epi32_mask(simde__m512i a, simde__m512i b) {
  const simde_stand_in::Lanes32 x = simde_stand_in::Ints(a), y = simde_stand_in::Ints(b);
  unsigned m = 0;
  for (int k = 0; k < 16; ++k) m |= static_cast<unsigned>(x.i[k] < y.i[k]) << k;
  return static_cast<__mmask16>(m);
}

namespace simde_stand_in {

struct Lanes16 {
  uint16_t w[32];
};

inline Lanes16 Words(simde__m512i v) {
  Lanes16 l;
  simde_mm512_storeu_si512(l.w, v);
  return l;
}

}  // namespace simde_stand_in

inline simde__m512i _mm512_mulhi_epu16(simde__m512i a, simde__m512i b) {
  const simde_stand_in::Lanes16 x = simde_stand_in::Words(a), y = simde_stand_in::Words(b);
  uint16_t r[32];
  for (int k = 0; k < 32; ++k) r[k] = static_cast<uint16_t>((uint32_t{x.w[k]} * y.w[k]) >> 16);
  return simde_mm512_loadu_si512(r);
}

inline simde__m512i _mm512_cvtepu8_epi16(simde__m256i a) {
  uint8_t b[32];
  simde_mm256_storeu_si256(reinterpret_cast<simde__m256i*>(b), a);
  uint16_t r[32];
  for (int k = 0; k < 32; ++k) r[k] = b[k];
  return simde_mm512_loadu_si512(r);
}

// Reads only the lanes the mask names, as the instruction does: the rest may lie past the
// end of the buffer.
inline simde__m512i _mm512_maskz_loadu_epi32(__mmask16 k, const void* p) {
  int32_t r[16] = {};
  for (int j = 0; j < 16; ++j)
    if (k >> j & 1) std::memcpy(&r[j], static_cast<const char*>(p) + 4 * j, 4);
  return simde_mm512_loadu_si512(r);
}

inline simde__m512i _mm512_i32gather_epi64(simde__m256i index, const void* base, int scale) {
  int32_t at[8];
  simde_mm256_storeu_si256(reinterpret_cast<simde__m256i*>(at), index);
  int64_t r[8];
  for (int k = 0; k < 8; ++k)
    std::memcpy(&r[k], static_cast<const char*>(base) + static_cast<ptrdiff_t>(at[k]) * scale, 8);
  return simde_mm512_loadu_si512(r);
}
