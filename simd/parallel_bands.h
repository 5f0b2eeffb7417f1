// Work split into bands of rows that run side by side: a picture's overlay is built so
// on the host's or the streaming thread, which waits for all of its bands. On Windows the
// bands beyond the first run on the system's thread pool; natively (tests, benchmarks) on
// threads joined before the call returns. No thread outlives a call.
#pragma once

#include <cstddef>
#include <functional>

// At most this many bands, whatever the processor has: the build is bound by memory well
// before that, and a host's other work keeps its threads.
constexpr int kMaxBands = 8;

// Logical processors this process may run on (1 when unknown).
int LogicalProcessorCount();

// The bands a build of `pixels` overlay pixels takes: one for each band's worth of pixels
// where the handing out pays (so 1 for small frames, which then start no thread), at
// most min(logical processors, kMaxBands).
int OverlayBandCount(size_t pixels);

// Runs band(0) ... band(bands - 1), band 0 on the calling thread, and returns once every
// one has run. A band that cannot be handed out runs on the calling thread too. At most
// kMaxBands bands.
void RunBands(int bands, const std::function<void(int)>& band);

// Rows [0, rows) in at most `bands` bands of consecutive rows, each band's first row a
// multiple of `multiple`: rows(band, first, count) for each band that has rows, through
// RunBands. The number of bands with rows.
int RowBandCount(long rows, int bands, long multiple);
void RunRowBands(long rows, int bands, long multiple,
                 const std::function<void(int band, long first, long count)>& rowsOfBand);
// As RunRowBands, with beside() run once as a job of its own beside the bands (handed
// out first; with one band, on the calling thread before it); it too has run when the
// call returns.
void RunRowBandsBeside(long rows, int bands, long multiple,
                       const std::function<void(int band, long first, long count)>& rowsOfBand,
                       const std::function<void()>& beside);
