// The frame level k (0..255, from opacity and fades) scales every overlay alpha the blend
// uses: A' = (A k + 127) / 255, rounded to nearest, so k = 255 gives A itself and 0 gives 0.
// Below the full level each blend row has a twin that scales the alphas itself, in C here
// and in registers where the vector rows load them (alpha_level_simd.h), so every format's
// rule is today's rule applied to A'; at the full level today's rows run unchanged.
#pragma once

inline int ScaleAlpha(int alpha, int level) { return (alpha * level + 127) / 255; }

// The full level, at which the blend rows run unscaled.
constexpr int kFullAlphaLevel = 255;
