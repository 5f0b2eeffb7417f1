// What the processor can run, read once: the level the pixel code's row kernels are
// chosen by. Nothing here reads a setting; tests lower the level with LimitCpuLevel.
#pragma once

// Each level includes the ones below it.
enum CpuLevel { CPU_LEVEL_C, CPU_LEVEL_SSE2, CPU_LEVEL_SSSE3, CPU_LEVEL_AVX2 };

// min(what this processor and its operating system support, the limit).
CpuLevel GetCpuLevel();

// Caps GetCpuLevel() from now on, for every thread; CPU_LEVEL_AVX2 lifts the cap.
void LimitCpuLevel(CpuLevel limit);

// "C", "SSE2", "SSSE3", "AVX2".
const char* CpuLevelName(CpuLevel level);

// For the functions of a level's kernel files (SSE2 is the baseline of both builds and
// needs none). Per function rather than per file: an inline function or template that a
// whole-file flag compiled for AVX2 could be the copy the linker keeps for everyone.
#define KV_TARGET_SSSE3 __attribute__((target("ssse3")))
#define KV_TARGET_AVX2 __attribute__((target("avx2")))
