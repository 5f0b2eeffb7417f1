#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "bilinear_rows.h"
#include "simd/simd_row.h"
#include "scale_kernels.h"
#include "stretch_setup.h"

namespace {

// The shift must floor negative products: (-161 * 64) >> 8 is -41.
static_assert((-161 * 64) >> 8 == -41, "arithmetic right shift expected");

// a + ((b - a) * w) >> 8 with a flooring shift. The same value is (a * (256 - w) + b * w)
// >> 8, never above 65280 before the shift: the vector rows use that form in 16-bit lanes.
inline int Lerp(int a, int b, int weight) { return a + (((b - a) * weight) >> 8); }

inline int Channel(uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

// The 2x2 block as fetched (memory order blue, green, red, alpha from the low byte) and
// its colours after substitution; alphas are never substituted.
struct Block {
  uint32_t p00, p01, p10, p11;
  uint32_t c00, c01, c10, c11;
};

inline Block FetchBlock(const BYTE* a00, const BYTE* a01, const BYTE* a10, const BYTE* a11) {
  Block k;
  std::memcpy(&k.p00, a00, 4);
  std::memcpy(&k.p01, a01, 4);
  std::memcpy(&k.p10, a10, 4);
  std::memcpy(&k.p11, a11, 4);
  // The colour hidden under alpha 0 is whatever the picture's author left there (often
  // black); blending it in would darken the rim of every visible shape. So a clear pixel
  // borrows a visible neighbour's colour, in this order, each step seeing the colours the
  // earlier ones left. Plain selects rather than branches: along every edge of a shape
  // the pattern changes from pixel to pixel. The vector rows run the same selects.
  const bool t00 = k.p00 >> 24 == 0, t01 = k.p01 >> 24 == 0, t10 = k.p10 >> 24 == 0,
             t11 = k.p11 >> 24 == 0;
  uint32_t c00 = k.p00, c01 = k.p01, c10 = k.p10, c11 = k.p11;
  // First step: between the two columns of the first row.
  c00 = !t01 && t00 ? c01 : c00;
  c01 = t01 ? c00 : c01;
  // Second step: the next row's first pixel.
  const bool second = !t10 && t01;
  c10 = t10 ? c00 : c10;
  c01 = second ? c10 : c01;
  c00 = second && t00 ? c10 : c00;
  // Third step: the diagonal.
  const bool third = !t11 && t10;
  c11 = t11 ? c10 : c11;
  c10 = third ? c11 : c10;
  c01 = third && t01 ? c11 : c01;
  c00 = third && t01 && t00 ? c11 : c00;
  k.c00 = c00;
  k.c01 = c01;
  k.c10 = c10;
  k.c11 = c11;
  return k;
}

// Channel `shift` of the block's two columns, each interpolated between the two rows
// first: colours after substitution, alpha as fetched.
inline void RowPass(const Block& k, int shift, int fy, int* first, int* second) {
  const bool alpha = shift == 24;
  *first = Lerp(Channel(alpha ? k.p00 : k.c00, shift), Channel(alpha ? k.p10 : k.c10, shift), fy);
  *second = Lerp(Channel(alpha ? k.p01 : k.c01, shift), Channel(alpha ? k.p11 : k.c11, shift), fy);
}

inline void BilinearPixel(const BYTE* a00, const BYTE* a01, const BYTE* a10, const BYTE* a11,
                          int fx, int fy, BYTE* out) {
  const Block k = FetchBlock(a00, a01, a10, a11);
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    int first, second;
    RowPass(k, shift, fy, &first, &second);
    result |= static_cast<uint32_t>(Lerp(first, second, fx)) << shift;
  }
  std::memcpy(out, &result, 4);
}

// Entries [0, count) whose source index has a next one form a prefix, as positions never
// decrease; the index of its last entry, or -1.
LONG LastWithNext(const ScaleMap& map, LONG lastIndex) {
  LONG i = map.count - 1;
  while (i >= 0 && map.positions[i] >= lastIndex) --i;
  return i;
}

// Source columns whose blocks are made at a time in the two-step rows: a 640-pixel
// picture's row in one run (40 KB of blocks on the stack for four rows; one run a row
// measured a little faster than runs of 256 that stay within the first-level cache).
constexpr LONG kBlockColumns = 640;
static_assert(kBlockColumns % 8 == 0, "blocks made in whole steps stay within a run's");

// The two-step rows over destination columns [0, count), in runs whose source columns
// span at most kBlockColumns. The runs and each column's block offset within its run are
// the same for every row, so they are worked out once.
class Enlarger {
 public:
  // Source columns 0 to lastColumn may be read; destination columns on lastColumn take it
  // as their next column too, which replicates it.
  Enlarger(const ScaleMap& h, LONG count, LONG lastColumn)
      : m_h(h), m_count(count), m_lastColumn(lastColumn) {}
  ~Enlarger() { delete[] m_offsets; }
  Enlarger(const Enlarger&) = delete;
  Enlarger& operator=(const Enlarger&) = delete;

  // False when the offsets cannot be made; the direct rows then do the work.
  bool Plan() {
    m_offsets = new (std::nothrow) uint32_t[2 * static_cast<size_t>(m_count)];
    if (!m_offsets) return false;
    m_weights = m_offsets + m_count;
    ForEachRun([&](LONG m, LONG end, LONG base) {
      for (LONG i = m; i < end; ++i)
        m_offsets[i] = BilinearBlockOffset(static_cast<uint32_t>(m_h.positions[i] - base));
    });
    for (LONG i = 0; i < m_count; ++i) m_weights[i] = BilinearPairWeights(m_h.fractions[i]);
    return true;
  }

  // `rows` destination rows (at most kBilinearBlockRows) that share row0 and row1.
  void Rows(BYTE* const* out, const BYTE* row0, const BYTE* row1, const int* fy, int rows) const {
    alignas(32) uint16_t blocks[kBilinearBlockPairs][BilinearBlockOffset(kBlockColumns) / sizeof(uint16_t)];
    uint16_t* const sets[kBilinearBlockPairs] = {blocks[0], blocks[1]};
    ForEachRun([&](LONG m, LONG end, LONG base) {
      const LONG last = m_h.positions[end - 1];
      const bool replicated = last == m_lastColumn;
      // Otherwise whole steps of eight columns where the row has them: no padded copy.
      const LONG columns =
          replicated ? last - base + 1
                     : std::min<LONG>((last - base + 8) & ~LONG{7}, m_lastColumn - base);
      BilinearBlocksRows_AVX2(sets, row0 + 4 * ptrdiff_t{base}, row1 + 4 * ptrdiff_t{base}, fy,
                              rows, columns, replicated);
      BYTE* runOut[kBilinearBlockRows];
      for (int r = 0; r < rows; ++r) runOut[r] = out[r] + 4 * ptrdiff_t{m};
      BilinearSpreadRows_AVX2(runOut, sets, m_offsets + m, m_weights + m, rows, end - m);
    });
  }

 private:
  // Runs end on a step of eight destination pixels where they can (the last excepted), so
  // only a row's last step runs on a padded copy.
  template <typename Fn>
  void ForEachRun(Fn fn) const {
    const LONG* positions = m_h.positions;
    for (LONG m = 0; m < m_count;) {
      const LONG base = positions[m];
      LONG end = static_cast<LONG>(
          std::lower_bound(positions + m, positions + m_count, base + kBlockColumns) - positions);
      if (end < m_count && end - m >= 8) end = m + ((end - m) & ~LONG{7});
      fn(m, end, base);
      m = end;
    }
  }

  const ScaleMap& m_h;
  LONG m_count;
  LONG m_lastColumn;
  uint32_t* m_offsets = nullptr;  // one allocation: the offsets, then the weights
  uint32_t* m_weights = nullptr;
};

}  // namespace

namespace {
// With eight vector registers the AVX512 rows pass their blocks through the stack and
// lose to the AVX2 ones (under Wine 640x480 -> 720x576 0.30 ms against 0.29, 1920x1080 ->
// 720x576 0.39 against 0.33): 32-bit code keeps AVX2.
constexpr bool kAvx512Rows = sizeof(void*) == 8;
}  // namespace

BilinearRowFn PickBilinearRow() {
  return PickRow<BilinearRowFn>(BilinearRow_C, BilinearRow_SSE2, nullptr, BilinearRow_AVX2,
                                kAvx512Rows ? BilinearRow_AVX512 : nullptr);
}

void BilinearRow_C(BYTE* out, const BYTE* row0, const BYTE* row1, int fy, const LONG* positions,
                   const BYTE* fractions, LONG count) {
  for (LONG m = 0; m < count; ++m) {
    const ptrdiff_t x = 4 * ptrdiff_t{positions[m]};
    BilinearPixel(row0 + x, row0 + x + 4, row1 + x, row1 + x + 4, fractions[m], fy,
                  out + 4 * ptrdiff_t{m});
  }
}

void BilinearBlocksRow_C(uint16_t* blocks, const BYTE* row0, const BYTE* row1, int fy,
                         LONG count) {
  for (LONG x = 0; x < count; ++x) {
    const BYTE* a = row0 + 4 * ptrdiff_t{x};
    const BYTE* b = row1 + 4 * ptrdiff_t{x};
    const Block k = FetchBlock(a, a + 4, b, b + 4);
    uint16_t out[kBilinearBlockValues];
    for (int c = 0; c < 4; ++c) {
      int first, second;
      RowPass(k, 8 * c, fy, &first, &second);
      out[2 * c] = static_cast<uint16_t>(first);
      out[2 * c + 1] = static_cast<uint16_t>(second);
    }
    std::memcpy(reinterpret_cast<BYTE*>(blocks) + BilinearBlockOffset(static_cast<uint32_t>(x)), out,
                sizeof(out));
  }
}

void BilinearSpreadRow_C(BYTE* out, const uint16_t* blocks, const uint32_t* offsets,
                         const BYTE* fractions, LONG count) {
  for (LONG m = 0; m < count; ++m) {
    const uint16_t* k = blocks + offsets[m] / sizeof(uint16_t);
    for (int c = 0; c < 4; ++c)
      out[4 * ptrdiff_t{m} + c] = static_cast<BYTE>(Lerp(k[2 * c], k[2 * c + 1], fractions[m]));
  }
}

// The row loop of the kernel over any band of walked rows. Everything the rows share (maps,
// column split, the enlarging plan, the chosen row) is made once for the whole rectangles,
// and row k's bytes depend only on the vertical map's entry k and the horizontal map, so
// rows made band by band equal the rows of one pass.
class BilinearRowLoop {
 public:
  explicit BilinearRowLoop(const StretchSetup& setup)
      : m_setup(setup),
        m_withNext(std::min<LONG>(LastWithNext(*setup.horizontal, setup.srcWidth - 1) + 1,
                                  setup.walk.cols)),
        m_row(PickBilinearRow()),
        m_pair(PickRow<BilinearRowPairFn>(nullptr, nullptr, nullptr, BilinearRowPair_AVX2,
                                          kAvx512Rows ? BilinearRowPair_AVX512 : nullptr)),
        m_enlarger(*setup.horizontal, setup.walk.cols, setup.srcWidth - 1) {
    // Blocks pay where each serves enough destination columns to outweigh the pass that
    // makes them.
    const ScaleMap& h = *setup.horizontal;
    m_byBlocks = GetCpuLevel() >= CPU_LEVEL_AVX2 && m_withNext > 0 &&
                 3 * (int64_t{h.positions[m_withNext - 1]} - h.positions[0] + 1) <
                     2 * int64_t{m_withNext} &&
                 m_enlarger.Plan();
    // Gathered source rows pay where most of them serve two or more destination rows.
    m_gather = !m_byBlocks && m_row == BilinearRow_AVX2 && m_withNext > 0 &&
               setup.vertical->count >= setup.srcHeight;
  }

  // Walked rows [first, first + count): walked row first + i at out + i * step.
  void Run(LONG first, LONG count, BYTE* out0, ptrdiff_t step) const {
    const RectangleWalk& walk = m_setup.walk;
    const ScaleMap& h = *m_setup.horizontal;
    const ScaleMap& v = *m_setup.vertical;
    const LONG lastRow = m_setup.srcHeight - 1;
    const LONG end = first + count;
    // Up to three gathered source rows at a time, each slot with the row it holds (or -1);
    // each call makes its own, as bands run at once.
    const size_t gatheredBytes = BilinearGatheredBytes(m_withNext);
    std::unique_ptr<BYTE[]> gathered(m_gather ? new (std::nothrow) BYTE[3 * gatheredBytes]
                                              : nullptr);
    LONG held[3] = {-1, -1, -1};
    // Source row y gathered, keeping the slots of rows `low` to `high`.
    const auto gather = [&](LONG y, LONG low, LONG high) -> const BYTE* {
      int s = 0;
      while (s < 3 && held[s] != y) ++s;
      if (s == 3) {
        s = 0;
        while (held[s] >= low && held[s] <= high) ++s;
        BilinearGatherRow_AVX2(gathered.get() + s * gatheredBytes,
                               walk.srcRow + y * walk.srcRowBytes, h.positions, m_withNext);
        held[s] = y;
      }
      return gathered.get() + s * gatheredBytes;
    };
    // Columns with a next source column form a prefix of every row and run without an
    // edge test; the few columns on the last source column replicate it. A row without a
    // next memory row takes its own row as the next one, which replicates it as well.
    for (LONG i = first; i < end;) {
      const LONG k = walk.skippedRows + i;
      const BYTE* row0 = walk.srcRow + v.positions[k] * walk.srcRowBytes;
      const BYTE* row1 = v.positions[k] < lastRow ? row0 + walk.srcRowBytes : row0;
      // The walked rows from here on that take the same two source rows.
      BYTE* out[kBilinearBlockRows];
      int fy[kBilinearBlockRows];
      int rows = 0;
      do {
        out[rows] = out0 + (i - first + rows) * step;
        fy[rows] = v.fractions[k + rows];
        ++rows;
      } while (rows < (m_byBlocks ? kBilinearBlockRows : m_pair ? 2 : 1) && i + rows < end &&
               v.positions[k + rows] == v.positions[k]);
      // Gathered rows also pair a row with the next one on the next source row pair (both
      // pairs with a next row), which shares a gathered row.
      const BYTE* second0 = row0;
      const BYTE* second1 = row1;
      if (gathered && rows == 1 && i + 1 < end && v.positions[k + 1] == v.positions[k] + 1 &&
          v.positions[k] + 2 <= lastRow) {
        out[1] = out0 + (i - first + 1) * step;
        fy[1] = v.fractions[k + 1];
        rows = 2;
        second0 = row1;
        second1 = row1 + walk.srcRowBytes;
      }
      if (m_byBlocks) {
        m_enlarger.Rows(out, row0, row1, fy, rows);
      } else if (gathered) {
        const LONG y0 = v.positions[k], y1 = row1 == row0 ? y0 : y0 + 1;
        const bool next = second0 != row0;
        const LONG high = next ? y0 + 2 : y1;
        const BYTE* g0 = gather(y0, y0, high);
        const BYTE* g1 = y1 == y0 ? g0 : gather(y1, y0, high);
        BilinearGatheredRows_AVX2(out, g0, g1, next ? gather(y0 + 2, y0, high) : nullptr, fy,
                                  rows, h.fractions, m_withNext);
      } else if (rows == 2)
        m_pair(out[0], out[1], row0, row1, fy[0], fy[1], h.positions, h.fractions, m_withNext);
      else
        m_row(out[0], row0, row1, fy[0], h.positions, h.fractions, m_withNext);
      for (int r = 0; r < rows; ++r) {
        const BYTE* a = r == 1 ? second0 : row0;
        const BYTE* b = r == 1 ? second1 : row1;
        for (LONG m = m_byBlocks ? walk.cols : m_withNext; m < walk.cols; ++m) {
          const ptrdiff_t x = 4 * ptrdiff_t{h.positions[m]};
          BilinearPixel(a + x, a + x, b + x, b + x, h.fractions[m], fy[r],
                        out[r] + 4 * ptrdiff_t{m});
        }
      }
      i += rows;
    }
  }

 private:
  const StretchSetup& m_setup;
  LONG m_withNext;
  BilinearRowFn m_row;
  // Direct rows two at a time where they share the source rows (about a fifth of the rows
  // of 480 enlarged to 576): the two cost about 1.3 times one. Null where no level has it.
  BilinearRowPairFn m_pair;
  Enlarger m_enlarger;
  bool m_byBlocks = false;
  bool m_gather = false;
};

HRESULT StretchBilinear32(BYTE* dstPixels, const ImageRecord* dst, LONG dx, LONG dy, LONG dw,
                          LONG dh, const BYTE* srcPixels, const ImageRecord* src, LONG sx,
                          LONG sy, LONG sw, LONG sh) {
  StretchSetup setup;
  const HRESULT hr = setup.Begin(dstPixels, dst, dx, dy, dw, dh, srcPixels, src, sx, sy, sw, sh);
  if (FAILED(hr)) return hr;
  const RectangleWalk& walk = setup.walk;
  if (walk.rows == 0) return S_OK;
  BilinearRowLoop(setup).Run(0, walk.rows, walk.dstRow, walk.dstRowStep);
  return S_OK;
}

BilinearBands::~BilinearBands() { delete m_loop; }

HRESULT BilinearBands::Begin(const BYTE* srcPixels, const ImageRecord* src, LONG sx, LONG sy,
                             LONG sw, LONG sh, const ImageRecord* whole) {
  if (m_loop) return E_UNEXPECTED;
  HRESULT hr = m_setup.BeginWhole(srcPixels, src, sx, sy, sw, sh, whole);
  if (FAILED(hr)) return hr;
  if (m_setup.walk.rows == 0) return S_OK;
  m_loop = new (std::nothrow) BilinearRowLoop(m_setup);
  return m_loop ? S_OK : E_OUTOFMEMORY;
}

void BilinearBands::Run(LONG first, LONG count, BYTE* out, ptrdiff_t step) const {
  if (!m_loop || first < 0 || count <= 0 || first > m_setup.walk.rows - count) return;
  m_loop->Run(first, count, out, step);
}
