// What the processor can run, read once: the level the pixel code's row kernels are
// chosen by. Nothing here reads a setting; tests lower the level with LimitCpuLevel.
#pragma once

// Each level includes the ones below it.
// AVX512 is the Ice Lake and Zen 4 set: F, BW, DQ, VL and VBMI (byte permutes).
enum CpuLevel {
  CPU_LEVEL_C,
  CPU_LEVEL_SSE2,
  CPU_LEVEL_SSSE3,
  CPU_LEVEL_AVX2,
  CPU_LEVEL_AVX512,
  CPU_LEVEL_HIGHEST = CPU_LEVEL_AVX512
};

// min(what this processor and its operating system support, the limit).
CpuLevel GetCpuLevel();

// Caps GetCpuLevel() from now on, for every thread; CPU_LEVEL_HIGHEST lifts the cap.
void LimitCpuLevel(CpuLevel limit);

// "C", "SSE2", "SSSE3", "AVX2", "AVX512".
const char* CpuLevelName(CpuLevel level);

// For the functions of a level's kernel files (SSE2 is the baseline of both builds and
// needs none). Per function rather than per file: an inline function or template that a
// whole-file flag compiled for AVX2 could be the copy the linker keeps for everyone.
#define KV_TARGET_SSSE3 __attribute__((target("ssse3")))
#define KV_TARGET_AVX2 __attribute__((target("avx2")))
#define KV_TARGET_AVX512 \
  __attribute__((target("avx2,avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")))
