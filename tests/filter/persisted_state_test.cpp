// The saved record's bytes, written out by hand, and the bodies a load must refuse.
#include <gtest/gtest.h>

#include <vfwmsgs.h>

#include <cstring>
#include <functional>
#include <vector>

#include "persisted_state.h"

namespace {

// Checks the saved record's format from both directions. Expected bytes are put together here by
// small little-endian writers that share no code with WriteRecord, so a layout change shows up as
// a byte mismatch. Two hand-filled states, one naming a file and one holding pixels, are written
// and compared; the pixel one is also read back through ReadRecordHeader and then ParseRecordBody.
// The refusal tests start from bytes that are right and spoil one thing at a time, so a refusal
// can be traced to that edit.
void Put32(std::vector<BYTE>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<BYTE>(v >> (8 * i)));
}
void Put64(std::vector<BYTE>* out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}

// The tail every body ends with: placement and window as a new filter has them.
void PutDefaultPlacementAndWindow(std::vector<BYTE>* out) {
  // Seven 32-bit values, 28 bytes, with the opacity of 255 last. The four 64-bit times after them
  // take 32 more.
  for (uint32_t v : {0u, 0u, 0u, 0u, 0u, 0u, 255u}) Put32(out, v);
  // The lowest and highest signed 64-bit values as start and stop: a window that leaves out no
  // time.
  Put64(out, 0x8000000000000000ull);
  Put64(out, 0x7fffffffffffffffull);
  Put64(out, 0);
  Put64(out, 0);
}

PersistedState PixelState() {
  PersistedState state;
  state.source = PICTURE_PIXELS;
  state.width = 2;
  state.height = 1;
  // Four bytes a pixel: 2 x 1 x 4 = 8. Parsing depends on this product, because the body stores
  // the sides but no separate pixel length.
  state.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
  // The second region reaches left of the picture and far below it; the record must carry such
  // coordinates unclipped, sign included.
  state.regions = {{0, 0, 2, 1}, {-1, 5, 1, 70000}};
  state.placement = {sizeof(KVSUBPIC_PLACEMENT), KVSP_BOX, KVSP_BOTTOM_RIGHT, -16, 16, 200, 0, 178};
  state.window = {10000000, 50000000, 5000000, 0};
  return state;
}

TEST(PersistedRecord, BytesFollowTheLayout) {
  PersistedState file;
  file.source = PICTURE_FILE;
  file.fileName = {'a', '.', 'p', 'n', 'g'};
  file.regions = {{1, 2, 3, 4}};
  // Body: source 4, length 4, name 10, count 4, one region 16, placement 28, window 32.
  std::vector<BYTE> expected;
  Put32(&expected, 1);
  Put32(&expected, 98);
  Put32(&expected, 1);
  Put32(&expected, 5);
  for (char c : {'a', '.', 'p', 'n', 'g'}) {
    expected.push_back(static_cast<BYTE>(c));
    expected.push_back(0);
  }
  Put32(&expected, 1);
  for (uint32_t v : {1u, 2u, 3u, 4u}) Put32(&expected, v);
  PutDefaultPlacementAndWindow(&expected);

  std::vector<BYTE> record;
  ASSERT_TRUE(WriteRecord(file, &record));
  EXPECT_EQ(expected, record);
  // RecordBytes has to count the 8 header bytes too: 8 + 98 = 106 here.
  EXPECT_EQ(expected.size(), RecordBytes(file));

  // Pixels: 2 x 1 picture, 8 bytes as given, the placement's and window's own values.
  const PersistedState pixels = PixelState();
  std::vector<BYTE> body;
  Put32(&body, 2);
  Put32(&body, 2);
  Put32(&body, 1);
  for (BYTE b = 1; b <= 8; ++b) body.push_back(b);
  Put32(&body, 2);
  for (uint32_t v : {0u, 0u, 2u, 1u, 0xffffffffu, 5u, 1u, 70000u}) Put32(&body, v);
  // Seven values for an eight-member structure: its leading size member is not saved. The margin
  // of -16 is stored in two's complement as 0xfffffff0.
  for (uint32_t v : {3u, 8u, 0xfffffff0u, 16u, 200u, 0u, 178u}) Put32(&body, v);
  for (uint64_t v : {10000000ull, 50000000ull, 5000000ull, 0ull}) Put64(&body, v);
  // record still holds the file record, so the size check below passes only if WriteRecord
  // replaces the old contents instead of appending.
  ASSERT_TRUE(WriteRecord(pixels, &record));
  ASSERT_EQ(8 + body.size(), record.size());
  EXPECT_EQ(body, std::vector<BYTE>(record.begin() + 8, record.end()));
  EXPECT_EQ(record.size(), RecordBytes(pixels));
}

TEST(PersistedRecord, ParsesBackWhatWasWritten) {
  const PersistedState written = PixelState();
  std::vector<BYTE> record;
  ASSERT_TRUE(WriteRecord(written, &record));
  BYTE header[kRecordHeaderBytes];
  std::memcpy(header, record.data(), sizeof(header));
  uint32_t body = 0;
  ASSERT_EQ(S_OK, ReadRecordHeader(header, &body));
  // The length in the header covers the body alone, without the header's own 8 bytes.
  ASSERT_EQ(record.size() - 8, body);
  PersistedState read;
  ASSERT_EQ(S_OK, ParseRecordBody(record.data() + 8, body, &read));
  EXPECT_EQ(PICTURE_PIXELS, read.source);
  EXPECT_EQ(written.pixels, read.pixels);
  ASSERT_EQ(2u, read.regions.size());
  EXPECT_EQ(-1, read.regions[1].left);
  EXPECT_EQ(70000, read.regions[1].bottom);
  EXPECT_EQ(-16, read.placement.lMarginX);
  EXPECT_EQ(178u, read.placement.dwOpacity);
  EXPECT_EQ(5000000, read.window.fadeIn);
}

// The header check judges only the version and the upper size limit, which is inclusive. A body of
// 0 bytes therefore passes here, and 0x01000000 is version 1 with its bytes reversed, which must
// not be taken for 1.
TEST(PersistedRecord, HeadersOfOtherVersionsAndOversizedBodiesAreRefused) {
  const struct {
    uint32_t version, body;
    HRESULT expected;
  } cases[] = {
      {1, 0, S_OK},
      {1, kMaxRecordBody, S_OK},
      {1, kMaxRecordBody + 1, E_FAIL},
      {1, 0xffffffffu, E_FAIL},
      {0, 100, VFW_E_INVALID_FILE_VERSION},
      {2, 100, VFW_E_INVALID_FILE_VERSION},
      {0x01000000, 100, VFW_E_INVALID_FILE_VERSION},
  };
  for (const auto& c : cases) {
    std::vector<BYTE> bytes;
    Put32(&bytes, c.version);
    Put32(&bytes, c.body);
    BYTE header[kRecordHeaderBytes];
    std::memcpy(header, bytes.data(), sizeof(header));
    uint32_t body = 0;
    EXPECT_EQ(c.expected, ReadRecordHeader(header, &body)) << c.version << " " << c.body;
  }
}

TEST(PersistedRecord, BodiesTheFilterCouldNotHoldAreRefused) {
  // Each case edits a valid body of a 2 x 1 picture: the source at byte 0, the sides at 4
  // and 8, the region count at 20, the placement at 56, the window at 84.
  std::vector<BYTE> valid;
  ASSERT_TRUE(WriteRecord(PixelState(), &valid));
  valid.erase(valid.begin(), valid.begin() + 8);
  // 12 bytes of source and sides, 8 of pixels, 4 of count, 32 of regions, 28 of placement and 32
  // of window. The fixed offsets in the cases hold only while this sum does.
  ASSERT_EQ(116u, valid.size());
  auto set32 = [](std::vector<BYTE>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
  };
  auto set64 = [&](std::vector<BYTE>& b, size_t at, uint64_t v) {
    set32(b, at, static_cast<uint32_t>(v));
    set32(b, at + 4, static_cast<uint32_t>(v >> 32));
  };
  const struct {
    const char* name;
    std::function<void(std::vector<BYTE>&)> edit;
  } cases[] = {
      {"unknown source", [&](std::vector<BYTE>& b) { set32(b, 0, 3); }},
      {"width 0", [&](std::vector<BYTE>& b) { set32(b, 4, 0); }},
      {"width over 65535", [&](std::vector<BYTE>& b) { set32(b, 4, 65536); }},
      {"negative height", [&](std::vector<BYTE>& b) { set32(b, 8, 0xffffffffu); }},
      {"more pixels than the body", [&](std::vector<BYTE>& b) { set32(b, 4, 3); }},
      {"a huge region count", [&](std::vector<BYTE>& b) { set32(b, 20, 0xffffffffu); }},
      {"one region more than held", [&](std::vector<BYTE>& b) { set32(b, 20, 3); }},
      {"one region fewer: bytes left over", [&](std::vector<BYTE>& b) { set32(b, 20, 1); }},
      {"a byte left over", [](std::vector<BYTE>& b) { b.push_back(0); }},
      {"a byte short", [](std::vector<BYTE>& b) { b.pop_back(); }},
      {"mode 4", [&](std::vector<BYTE>& b) { set32(b, 56, 4); }},
      {"anchor 9", [&](std::vector<BYTE>& b) { set32(b, 60, 9); }},
      {"opacity 256", [&](std::vector<BYTE>& b) { set32(b, 80, 256); }},
      {"box of no size", [&](std::vector<BYTE>& b) { set32(b, 72, 0); }},
      {"box of negative height", [&](std::vector<BYTE>& b) { set32(b, 76, 0xffffffffu); }},
      {"fit share over 10000", [&](std::vector<BYTE>& b) { set32(b, 56, 1); set32(b, 72, 10001); }},
      {"stop at start", [&](std::vector<BYTE>& b) { set64(b, 92, 10000000); }},
      {"negative fade out", [&](std::vector<BYTE>& b) { set64(b, 108, ~0ull); }},
      {"no picture but regions", [&](std::vector<BYTE>& b) {
         // Removes the sides and pixels, bytes 4 to 19, which a body without a picture does not
         // have. The count of 2 moves up to byte 4, so the regions are what is left to refuse.
         b.erase(b.begin() + 4, b.begin() + 20);
         set32(b, 0, 0);
       }},
  };
  PersistedState state;
  // The unedited body must parse first; otherwise the refusals below would prove nothing about the
  // edits.
  ASSERT_EQ(S_OK, ParseRecordBody(valid.data(), valid.size(), &state));
  for (const auto& c : cases) {
    // Each case edits a fresh copy, so that no edit carries over into the next one.
    std::vector<BYTE> body = valid;
    c.edit(body);
    EXPECT_EQ(E_FAIL, ParseRecordBody(body.data(), body.size(), &state)) << c.name;
  }
  // Names: none, over 259 characters, or with a zero inside.
  for (const std::vector<WCHAR>& name :
       {std::vector<WCHAR>{}, std::vector<WCHAR>(260, 'x'), std::vector<WCHAR>{'a', 0, 'b'}}) {
    // Everything but the name is well formed, and the length always matches the characters that
    // follow, so only the name itself can cause the refusal.
    std::vector<BYTE> body;
    Put32(&body, 1);
    Put32(&body, static_cast<uint32_t>(name.size()));
    for (WCHAR c : name) {
      body.push_back(static_cast<BYTE>(c));
      body.push_back(static_cast<BYTE>(c >> 8));
    }
    Put32(&body, 0);
    PutDefaultPlacementAndWindow(&body);
    // The length identifies the failing name: 0, 260 or 3.
    EXPECT_EQ(E_FAIL, ParseRecordBody(body.data(), body.size(), &state)) << name.size();
  }
}

}  // namespace
