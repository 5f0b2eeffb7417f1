// An overlay drawn at an offset against its definition: today's blend into a frame of the
// box's size holding the frame's pixels under the box, moved back into the frame, less
// what falls outside it. Boxes inside, across each edge, outside and larger than the frame.
#include "blend/placed_blend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "blend/alpha_level.h"
#include "blend/blend_image.h"
#include "support/cpu_levels.h"
#include "support/guarded_buffer.h"
#include "support/row_check.h"

namespace {

// A box size and the frame position of the box's top-left pixel. The origin may be negative or
// past the frame, so box pixel (x, y) lands on frame pixel (x + x0, y + y0) only where that point
// exists.
struct Placed {
  LONG bw, bh;
  int64_t x0, y0;
};

// A 16 x 6 frame; boxes at every kind of place (x0, y0 even for the YUV families).
const Placed kPlaces[] = {
    {6, 4, 0, 0},    {6, 4, 4, 2},    {6, 4, 12, 4},  {6, 4, -4, -2}, {6, 4, -2, 4},
    {6, 4, 14, -2},  {6, 4, 16, 0},   {6, 4, -6, 0},  {6, 4, 0, 6},   {20, 8, -2, -2},
    {7, 5, 10, 2},   {16, 6, 0, 0},
};
// Both sides are even, so the 4:2:0 chroma planes cover every frame pixel, and a block with an
// even origin is either wholly inside the frame or wholly outside.
const LONG kFw = 16, kFh = 6;
// Both ends of the byte range with their neighbours, and the two values round its middle.
const int kLevels[] = {255, 254, 128, 127, 1, 0};

// Right and bottom edges are exclusive. For a 6 x 4 box the last region is columns 2 to 9, four
// past the box, and is passed on uncut. Regions overlap, so the same list in the same order must
// go to the reference and to the tested call.
std::vector<RECT> RegionsOf(const Placed& p) {
  // The whole box, a part, one pixel and one beyond the box's right edge.
  return {{0, 0, p.bw, p.bh}, {1, 1, 4, 3}, {3, 2, 3, 2}, {2, 0, p.bw + 4, 2}};
}

// The generator is taken by reference, so each call continues the sequence. Adding or moving a
// Fill changes the data of all later cases in that test.
void Fill(BYTE* p, size_t n, std::mt19937& random) {
  for (size_t i = 0; i < n; ++i) p[i] = EdgeLeaningByte(random);
}

bool Inside(int64_t x, int64_t y) { return x >= 0 && x < kFw && y >= 0 && y < kFh; }

// The reference cuts the frame's pixels out into a box-sized frame, blends there with the call
// that knows no offset, and pastes the result back. The placed call must then match the whole
// frame, including the pixels it should leave alone.
TEST(BlendYuy2RegionsAt, IsTodaysBlendMovedAndCut) {
  std::mt19937 random(7);
  for (PackedYuvOrder order : {PACKED_YUY2, PACKED_UYVY}) {
    for (const Placed& p : kPlaces) {
      const std::vector<RECT> regions = RegionsOf(p);
      std::vector<BYTE> packed(2 * p.bw * p.bh), alpha(p.bw * p.bh);
      Fill(packed.data(), packed.size(), random);
      Fill(alpha.data(), alpha.size(), random);
      for (int level : kLevels) {
        GuardedBuffer frame(2 * kFw * kFh);
        Fill(frame.data(), frame.size(), random);
        BITMAPINFOHEADER header = {};
        header.biWidth = kFw;
        header.biHeight = kFh;
        header.biSizeImage = 2 * kFw * kFh;
        // Reference: a box-sized frame of the pixels under the box (others 0x55).
        std::vector<BYTE> box(2 * p.bw * p.bh, 0x55);
        // Each pixel is two bytes. With a 6 x 4 box at (-4, -2), box pixel (4, 2) at byte 32 takes
        // frame pixel (0, 0) at byte 0. The even x0 keeps a pixel's parity, so U bytes stay in U
        // places and V bytes in V places.
        for (int64_t y = 0; y < p.bh; ++y)
          for (int64_t x = 0; x < p.bw; ++x)
            if (Inside(x + p.x0, y + p.y0))
              std::memcpy(&box[2 * (y * p.bw + x)], frame.data() + 2 * ((y + p.y0) * kFw + x + p.x0), 2);
        // The reference blend has no level argument, so the level goes into its alphas beforehand.
        // The tested call gets the raw alphas and the level.
        std::vector<BYTE> scaled(alpha.size());
        for (size_t i = 0; i < alpha.size(); ++i) scaled[i] = static_cast<BYTE>(ScaleAlpha(alpha[i], level));
        BITMAPINFOHEADER boxHeader = header;
        boxHeader.biWidth = p.bw;
        boxHeader.biHeight = p.bh;
        // The header is copied from the frame's, so the size must be set again along with width
        // and height.
        boxHeader.biSizeImage = 2 * p.bw * p.bh;
        BlendYuy2Regions(box.data(), &boxHeader, p.bw, p.bh, regions.data(), regions.size(),
                         packed.data(), scaled.data(), order);
        // Starting from the untouched frame means that a box wholly outside, such as the one at
        // (16, 0), expects no change at all.
        std::vector<BYTE> expected(frame.data(), frame.data() + frame.size());
        for (int64_t y = 0; y < p.bh; ++y)
          for (int64_t x = 0; x < p.bw; ++x)
            if (Inside(x + p.x0, y + p.y0))
              std::memcpy(&expected[2 * ((y + p.y0) * kFw + x + p.x0)], &box[2 * (y * p.bw + x)], 2);
        ForEachCpuLevel([&](CpuLevel cpu) {
          GuardedBuffer out(frame.size());
          std::memcpy(out.data(), frame.data(), frame.size());
          BlendYuy2RegionsAt(out.data(), header, kFw, kFh, p.x0, p.y0, p.bw, p.bh, regions.data(),
                             regions.size(), packed.data(), alpha.data(), order, level);
          // A failed ASSERT here returns from the lambda only, so the remaining levels and boxes
          // still run.
          ASSERT_EQ(0, std::memcmp(expected.data(), out.data(), expected.size()))
              << CpuLevelName(cpu) << " box " << p.bw << "x" << p.bh << " at " << p.x0 << ","
              << p.y0 << " level " << level << " order " << order;
        });
      }
    }
  }
}

// With x0 = 1 the box's pixel pairs would straddle the frame's chroma pairs. The box lies inside
// the frame and is opaque, with bytes of 200 over 9, so any drawn pixel would show.
TEST(BlendYuy2RegionsAt, AnOddOriginDrawsNothing) {
  std::vector<BYTE> packed(2 * 4 * 2, 200), alpha(4 * 2, 255), frame(2 * kFw * kFh, 9);
  BITMAPINFOHEADER header = {};
  header.biWidth = kFw;
  header.biHeight = kFh;
  header.biSizeImage = 2 * kFw * kFh;
  const RECT all = {0, 0, 4, 2};
  BlendYuy2RegionsAt(frame.data(), header, kFw, kFh, 1, 0, 4, 2, &all, 1, packed.data(),
                     alpha.data(), PACKED_YUY2, 255);
  EXPECT_EQ(std::vector<BYTE>(frame.size(), 9), frame);
}

// The 4:2:0 planes of a w x h frame in one buffer: luma, then NV12's pairs or I420's U, V.
struct Planar {
  // Chroma sizes round down: 16 x 6 takes 96 + 48 bytes in either layout, while 7 x 5 takes 35 +
  // 14 as NV12 and 35 + 12 as I420.
  Planar(LONG w, LONG h, bool nv12)
      : bytes(w * h + (nv12 ? w * (h / 2) : 2 * (w / 2) * (h / 2))) {
    frame.luma = bytes.data();
    frame.lumaStride = w;
    frame.rows = h;
    frame.interleaved = nv12;
    frame.chromaStride = nv12 ? w : w / 2;
    frame.u = bytes.data() + w * h;
    frame.v = nv12 ? frame.u + 1 : frame.u + (w / 2) * (h / 2);
  }
  BYTE* Luma(int64_t x, int64_t y) { return frame.luma + y * frame.lumaStride + x; }
  // Here i and j count 2 x 2 blocks, not pixels. NV12 steps two bytes per block because U and V
  // alternate.
  BYTE* U(int64_t i, int64_t j) { return frame.u + j * frame.chromaStride + (frame.interleaved ? 2 * i : i); }
  BYTE* V(int64_t i, int64_t j) { return frame.v + j * frame.chromaStride + (frame.interleaved ? 2 * i : i); }
  // The pointers in frame lead into this buffer, so it must not be resized. A copied Planar would
  // still point at the source's bytes, which is why only the bytes are copied between instances.
  std::vector<BYTE> bytes;
  Yuv420Frame frame = {};
};

TEST(BlendYuv420RegionsAt, IsTodaysBlendMovedAndCut) {
  std::mt19937 random(11);
  for (bool nv12 : {true, false}) {
    for (const Placed& p : kPlaces) {
      // Every present entry of kPlaces is even, so this skips none; it keeps an odd one added
      // later out of the halved chroma coordinates below.
      if ((p.x0 & 1) || (p.y0 & 1)) continue;
      const std::vector<RECT> regions = RegionsOf(p);
      const Yuv420PlaneLayout layout = Yuv420PlanesOf(p.bw, p.bh);
      std::vector<BYTE> planes(layout.lumaBytes + 3 * layout.blocks), alpha(p.bw * p.bh);
      Fill(planes.data(), planes.size(), random);
      Fill(alpha.data(), alpha.size(), random);
      for (int level : kLevels) {
        Planar frame(kFw, kFh, nv12);
        Fill(frame.bytes.data(), frame.bytes.size(), random);
        // The reference frame of the box's size, its weights made from the scaled alphas.
        Planar box(p.bw, p.bh, nv12);
        std::fill(box.bytes.begin(), box.bytes.end(), 0x55);
        for (int64_t y = 0; y < p.bh; ++y)
          for (int64_t x = 0; x < p.bw; ++x) {
            if (!Inside(x + p.x0, y + p.y0)) continue;
            *box.Luma(x, y) = *frame.Luma(x + p.x0, y + p.y0);
            // Chroma is copied once per block, at its top-left pixel. An odd last column or row
            // has no chroma: in a 7 x 5 box, x = 6 gives block 3 of only 0 to 2.
            if ((x & 1) || (y & 1) || y / 2 >= p.bh / 2 || x / 2 >= p.bw / 2) continue;
            *box.U(x / 2, y / 2) = *frame.U((x + p.x0) / 2, (y + p.y0) / 2);
            *box.V(x / 2, y / 2) = *frame.V((x + p.x0) / 2, (y + p.y0) / 2);
          }
        std::vector<BYTE> scaled(alpha.size());
        for (size_t i = 0; i < alpha.size(); ++i) scaled[i] = static_cast<BYTE>(ScaleAlpha(alpha[i], level));
        std::vector<BYTE> refPlanes = planes;
        // The planes are random, so their stored weights do not match the alphas. At the full
        // level those stored weights must be used as they are; at other levels they must be made
        // anew from the scaled alphas.
        if (level != kFullAlphaLevel) {
          BYTE* q = refPlanes.data() + layout.lumaBytes + 2 * layout.blocks;
          for (LONG j = 0; j < p.bh / 2; ++j)
            for (size_t i = 0; i < layout.blocksPerRow; ++i) {
              // The block's four alphas are averaged, rounding down: 255, 255, 0 and 1 sum to 511
              // and give 127. In a 6-wide box, j = 1 and i = 2 start at index 16, row 2, column 4.
              const BYTE* a = &scaled[2 * j * p.bw + 2 * i];
              q[j * layout.blocksPerRow + i] = static_cast<BYTE>((a[0] + a[1] + a[p.bw] + a[p.bw + 1]) >> 2);
            }
        }
        BlendYuv420Regions(box.frame, p.bw, p.bh, regions.data(), regions.size(), scaled.data(),
                           refPlanes.data());
        Planar expected(kFw, kFh, nv12);
        std::memcpy(expected.bytes.data(), frame.bytes.data(), frame.bytes.size());
        for (int64_t y = 0; y < p.bh; ++y)
          for (int64_t x = 0; x < p.bw; ++x) {
            if (!Inside(x + p.x0, y + p.y0)) continue;
            *expected.Luma(x + p.x0, y + p.y0) = *box.Luma(x, y);
            if ((x & 1) || (y & 1) || y / 2 >= p.bh / 2 || x / 2 >= p.bw / 2) continue;
            *expected.U((x + p.x0) / 2, (y + p.y0) / 2) = *box.U(x / 2, y / 2);
            *expected.V((x + p.x0) / 2, (y + p.y0) / 2) = *box.V(x / 2, y / 2);
          }
        ForEachCpuLevel([&](CpuLevel cpu) {
          GuardedBuffer out(frame.bytes.size());
          std::memcpy(out.data(), frame.bytes.data(), frame.bytes.size());
          // Strides and layout are kept, while the three plane pointers are moved to the same
          // offsets in the output buffer.
          Yuv420Frame planesOut = frame.frame;
          planesOut.luma = out.data();
          planesOut.u = out.data() + (frame.frame.u - frame.bytes.data());
          planesOut.v = out.data() + (frame.frame.v - frame.bytes.data());
          BlendYuv420RegionsAt(planesOut, kFw, kFh, p.x0, p.y0, p.bw, p.bh, regions.data(),
                               regions.size(), alpha.data(), planes.data(), level);
          ASSERT_EQ(0, std::memcmp(expected.bytes.data(), out.data(), out.size()))
              << CpuLevelName(cpu) << (nv12 ? " NV12" : " I420") << " box " << p.bw << "x"
              << p.bh << " at " << p.x0 << "," << p.y0 << " level " << level;
        });
      }
    }
  }
}

// Runs the same comparison for 24 and 32 bits and both row orders of the frame. The overlay itself
// is always made with a positive height.
TEST(BlendRgbRegionsAt, IsTodaysBlendMovedAndCut) {
  std::mt19937 random(13);
  CImageUtility utility;
  for (WORD bits : {WORD{32}, WORD{24}}) {
    for (LONG sign : {1, -1}) {
      for (const Placed& p : kPlaces) {
        const std::vector<RECT> regions = RegionsOf(p);
        ImageRecord* overlay = utility.CreateImage(p.bw, p.bh, 32);
        ImageRecord* scaledOverlay = utility.CreateImage(p.bw, p.bh, 32);
        ASSERT_TRUE(overlay && scaledOverlay);
        const size_t overlayBytes = 4 * static_cast<size_t>(p.bw) * p.bh;
        Fill(static_cast<BYTE*>(overlay->bits), overlayBytes, random);
        const LONG bpp = bits / 8;
        // Rows are padded to four bytes: 7 pixels at 24 bits are 21 bytes, stored in 24.
        const LONG stride = (kFw * bpp + 3) & ~3, boxStride = (p.bw * bpp + 3) & ~3;
        // Pixel (x, y) as shown of a frame with that stride, height and sign.
        auto at = [&](BYTE* base, LONG rowBytes, LONG rows, int64_t x, int64_t y) {
          // A positive height stores the bottom row first, so shown row 0 of the 6-row frame is
          // stored row 5.
          const int64_t row = sign < 0 ? y : rows - 1 - y;
          return base + row * rowBytes + x * bpp;
        };
        for (int level : kLevels) {
          // Alphas are scaled in place, so each level must start from the original overlay or the
          // levels would multiply up.
          std::memcpy(scaledOverlay->bits, overlay->bits, overlayBytes);
          BYTE* s = static_cast<BYTE*>(scaledOverlay->bits);
          for (size_t i = 3; i < overlayBytes; i += 4) s[i] = static_cast<BYTE>(ScaleAlpha(s[i], level));
          BITMAPINFOHEADER header = {};
          header.biWidth = kFw;
          header.biHeight = sign * kFh;
          header.biBitCount = bits;
          std::vector<BYTE> frame(stride * kFh);
          Fill(frame.data(), frame.size(), random);
          BITMAPINFOHEADER boxHeader = header;
          boxHeader.biWidth = p.bw;
          boxHeader.biHeight = sign * p.bh;
          std::vector<BYTE> box(boxStride * p.bh, 0x55);
          for (int64_t y = 0; y < p.bh; ++y)
            for (int64_t x = 0; x < p.bw; ++x)
              if (Inside(x + p.x0, y + p.y0))
                std::memcpy(at(box.data(), boxStride, p.bh, x, y),
                            at(frame.data(), stride, kFh, x + p.x0, y + p.y0), bpp);
          // Regions are blended one after another, so pixel (1, 1) of a 6 x 4 box is blended
          // twice. Source and destination offsets are equal because the reference box starts at
          // the overlay's own origin.
          for (const RECT& rc : regions)
            BlendImage(&utility, box.data(), &boxHeader, rc.left, rc.top, rc.right - rc.left,
                       rc.bottom - rc.top, scaledOverlay, rc.left, rc.top);
          std::vector<BYTE> expected = frame;
          for (int64_t y = 0; y < p.bh; ++y)
            for (int64_t x = 0; x < p.bw; ++x)
              if (Inside(x + p.x0, y + p.y0))
                std::memcpy(at(expected.data(), stride, kFh, x + p.x0, y + p.y0),
                            at(box.data(), boxStride, p.bh, x, y), bpp);
          ForEachCpuLevel([&](CpuLevel cpu) {
            GuardedBuffer out(frame.size());
            std::memcpy(out.data(), frame.data(), frame.size());
            BlendRgbRegionsAt(out.data(), header, kFw, kFh, p.x0, p.y0, regions.data(),
                              regions.size(), overlay, level);
            ASSERT_EQ(0, std::memcmp(expected.data(), out.data(), out.size()))
                << CpuLevelName(cpu) << " " << bits << "-bit " << (sign < 0 ? "top-down" : "bottom-up")
                << " box " << p.bw << "x" << p.bh << " at " << p.x0 << "," << p.y0 << " level " << level;
          });
        }
        utility.FreeImage(overlay);
        utility.FreeImage(scaledOverlay);
      }
    }
  }
}

}  // namespace
