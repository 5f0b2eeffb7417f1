// Every entry of the format table through FrameCompositor::ComposeFrame, with no host in
// between: a buffer of exactly the bytes an 8 x 2 frame of that format needs is drawn,
// one byte short passes untouched. The sizes, by hand (biSizeImage 0 throughout):
// RGB24 rows of 8 * 3 = 24 bytes (already a multiple of 4), two of them: 48. RGB32 and
// ARGB32 8 * 4 * 2 = 64. YUY2 and UYVY 2 * 8 * 2 = 32. 4:2:0: luma 8 * 2 = 16, chroma
// two planes (or NV12's pairs) of 4 x 1 blocks, 8 more: 24.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compositor/frame_compositor.h"
#include "support/guarded_buffer.h"

namespace {

size_t ExpectedBytes(FrameFormat format) {
  switch (format) {
    case FRAME_RGB24: return 48;
    case FRAME_RGB32:
    case FRAME_ARGB32: return 64;
    case FRAME_YUY2:
    case FRAME_UYVY: return 32;
    default: return 24;
  }
}

WORD BitCount(FrameFamily family, FrameFormat format) {
  if (family == FRAME_FAMILY_RGB) return format == FRAME_RGB24 ? 24 : 32;
  return family == FRAME_FAMILY_YUY2 ? 16 : 12;
}

TEST(FrameCompositor, EachFormatDrawsAFrameOfItsBytesAndPassesOneShortOfThem) {
  for (const AcceptedSubtype& entry : kAcceptedSubtypes) {
    SCOPED_TRACE(testing::Message() << "format " << entry.format);
    FrameCompositor compositor;
    ASSERT_NE(nullptr, compositor.Utility());
    ImageRecord* picture = compositor.Utility()->CreateImage(8, 2, 32);
    ASSERT_NE(nullptr, picture);
    std::memset(picture->bits, 255, 8 * 2 * 4);  // opaque white
    ASSERT_EQ(S_OK, compositor.SetPicture(picture, nullptr, true));

    FrameType type;
    type.format = entry.format;
    type.rcFrame = {0, 0, 8, 2};
    type.bihFrame.biSize = sizeof(BITMAPINFOHEADER);
    type.bihFrame.biWidth = 8;
    // Top-down RGB as the YUV layouts are; the sign does not change the bytes needed.
    type.bihFrame.biHeight = -2;
    type.bihFrame.biPlanes = 1;
    type.bihFrame.biBitCount = BitCount(entry.family, entry.format);
    compositor.SetFrameType(type);

    const size_t bytes = ExpectedBytes(entry.format);
    ASSERT_EQ(bytes, entry.frameBytes(type.bihFrame, 8, 2, bytes));
    // Every byte 16 (dark RGB, black luma): opaque white changes each one it reaches.
    GuardedBuffer exact(bytes, 16);
    ASSERT_EQ(S_OK, compositor.ComposeFrame(nullptr, exact.data(), static_cast<int64_t>(bytes)));
    size_t changed = 0;
    for (size_t i = 0; i < bytes; ++i) changed += exact[i] != 16;
    EXPECT_GT(changed, 0u) << "a frame of its own size is drawn";

    GuardedBuffer shortOne(bytes - 1, 16);
    ASSERT_EQ(S_OK, compositor.ComposeFrame(nullptr, shortOne.data(),
                                            static_cast<int64_t>(bytes - 1)));
    for (size_t i = 0; i + 1 < bytes; ++i) ASSERT_EQ(16, shortOne[i]) << "byte " << i;
  }
}

// Each picture's overlay is made in a record whose pixels are not cleared first; the
// kept record of an earlier overlay comes back for the same size with its old pixels.
// Opaque white, opaque black and clear pictures in turn over RGB24 frames of every byte
// 16: a clear one must leave every frame byte as it was, which an overlay byte left from
// an opaque picture before it would change (to 255 or 0).
TEST(FrameCompositor, AnRgbOverlayMadeOverAKeptOneHoldsTheNewPictureAlone) {
  const LONG w = 12, h = 7;  // rows of 36 bytes, no padding; an odd count of them
  FrameCompositor compositor;
  ASSERT_NE(nullptr, compositor.Utility());
  FrameType type;
  type.format = FRAME_RGB24;
  type.rcFrame = {0, 0, w, h};
  type.bihFrame.biSize = sizeof(BITMAPINFOHEADER);
  type.bihFrame.biWidth = w;
  type.bihFrame.biHeight = h;
  type.bihFrame.biPlanes = 1;
  type.bihFrame.biBitCount = 24;
  compositor.SetFrameType(type);
  const size_t frameBytes = 3 * static_cast<size_t>(w) * h;
  const struct {
    BYTE colour, alpha;
    int expected;  // every frame byte
    const char* what;
  } pictures[] = {{255, 255, 255, "opaque white"}, {0, 0, 16, "clear after white"},
                  {0, 255, 0, "opaque black"},     {255, 0, 16, "clear after black"},
                  {0, 0, 16, "clear again"}};
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.what);
    ImageRecord* picture = compositor.Utility()->CreateImage(w, h, 32);
    ASSERT_NE(nullptr, picture);
    for (size_t i = 0; i < 4 * static_cast<size_t>(w) * h; ++i)
      picture->bits[i] = i % 4 == 3 ? p.alpha : p.colour;
    ASSERT_EQ(S_OK, compositor.SetPicture(picture, nullptr, true));
    GuardedBuffer frame(frameBytes, 16);
    ASSERT_EQ(S_OK,
              compositor.ComposeFrame(nullptr, frame.data(), static_cast<int64_t>(frameBytes)));
    for (size_t i = 0; i < frameBytes; ++i) ASSERT_EQ(p.expected, frame[i]) << "byte " << i;
  }
}

}  // namespace
