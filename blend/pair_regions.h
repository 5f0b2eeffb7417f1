// Which pixels a region list draws in frames that are blended by pixel pairs: YUY2, UYVY
// and the luma of 4:2:0 frames. One walk for all of them, so every format draws the same
// pixels for the same regions.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

// Calls drawRow(row, x, pairs) for each row of each region, in list order: `pairs` pixel
// pairs from the even column x. A region reaches from its left rounded toward zero to an
// even column through its right inclusive, rounded up to a whole pair and cut at the
// planes' width, and through its rows top to bottom inclusive. A region whose width or
// row count comes out zero or less ends the list (unlike on RGB frames, where such a
// region is only skipped). Of the rest only rows below rowLimit and pairs that end at or
// before `columns` are drawn; the part of a region outside them is skipped.
template <typename DrawRow>
void ForEachPairRow(const RECT* regions, size_t regionCount, LONG width, int64_t rowLimit,
                    int64_t columns, DrawRow drawRow) {
  const int64_t pairEnd = columns & ~int64_t{1};  // x + 2 of a drawable pair stays below
  for (size_t i = 0; i < regionCount; ++i) {
    const RECT& rc = regions[i];
    const int64_t x0 = rc.left / 2 * 2;  // toward zero: 7 gives 6, -3 gives -2
    const int64_t m = static_cast<int64_t>(rc.right) - x0 + 1;
    const int64_t n = m + (m & 1);  // up to even: 101 gives 102, -3 gives -2
    const int64_t regionWidth = std::min<int64_t>(n, width - x0);
    const int64_t regionRows = static_cast<int64_t>(rc.bottom) - rc.top + 1;  // inclusive
    if (regionWidth <= 0 || regionRows <= 0) return;

    const int64_t pairs = regionWidth / 2;
    const int64_t xBegin = std::max<int64_t>(x0, 0);
    const int64_t xEnd = std::min<int64_t>(x0 + 2 * pairs, pairEnd);
    const int64_t rBegin = std::max<int64_t>(rc.top, 0);
    const int64_t rEnd = std::min<int64_t>(rc.top + regionRows, rowLimit);
    if (xEnd <= xBegin || rEnd <= rBegin) continue;

    const size_t x = static_cast<size_t>(xBegin);
    const size_t runPairs = static_cast<size_t>(xEnd - xBegin) / 2;
    for (size_t r = static_cast<size_t>(rBegin); r < static_cast<size_t>(rEnd); ++r)
      drawRow(r, x, runPairs);
  }
}
