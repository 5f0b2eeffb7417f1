// The SIMDe copies of the AVX512 rows (tests/support/simde_avx512.h) beside the rows they
// copy. The list of rows is the build's (simde_avx512_rows.inc): a row renamed there but
// not declared here fails to compile, one left out of it links twice.
#include "blend/blend_rgb_kernels.h"
#include "blend/yuy2_convert.h"
#include "blend/yuy2_overlay.h"
#include "scale/bilinear_rows.h"
#include "support/cpu_levels.h"

#define KV_SIMDE_ROW(name) decltype(name) name##_SIMDE;
#include "simde_avx512_rows.inc"
#undef KV_SIMDE_ROW

namespace {

struct Twin {
  AnyRow row, simde;
};

const Twin kTwins[] = {
#define KV_SIMDE_ROW(name) {reinterpret_cast<AnyRow>(name), reinterpret_cast<AnyRow>(name##_SIMDE)},
#include "simde_avx512_rows.inc"
#undef KV_SIMDE_ROW
};

}  // namespace

AnyRow SimdeTwinOf(AnyRow row) {
  for (const Twin& t : kTwins)
    if (t.row == row) return t.simde;
  return nullptr;
}
