// What a completed connection leaves in the filter: the geometry from the input side,
// the frame family from either side.
#include <gtest/gtest.h>

#include "filter_probe.h"

namespace {

class Connection : public ::testing::Test {
 protected:
  void SetUp() override { filter = FilterProbe::Create(); }
  void TearDown() override { filter->Destroy(); }
  FilterProbe* filter = nullptr;
};

TEST_F(Connection, InputSetsGeometryAndFlagOutputOnlyTheFlag) {
  VideoFormat yuy2In({MEDIASUBTYPE_YUY2, true, 720, 480, 16, {8, 0, 712, 480}, 0});
  VideoFormat yuy2Out(Rgb(MEDIASUBTYPE_YUY2, 640, 360, 16));
  VideoFormat rgbOut(Rgb(MEDIASUBTYPE_RGB32, 320, 240, 32));
  FakePeerPin upstream(&yuy2In.type);
  filter->ReadConnection(PINDIR_INPUT, &upstream, nullptr);
  EXPECT_EQ(8, filter->Frame().left);
  EXPECT_EQ(712, filter->Frame().right);
  EXPECT_EQ(720, filter->FrameHeader().biWidth);
  EXPECT_TRUE(filter->Yuy2());

  // Downstream in YUY2 too: the flag stays, the geometry is the input's.
  FakePeerPin downstream(&yuy2Out.type);
  filter->ReadConnection(PINDIR_OUTPUT, &downstream, nullptr);
  EXPECT_TRUE(filter->Yuy2());
  EXPECT_EQ(720, filter->FrameHeader().biWidth);
  EXPECT_EQ(1, downstream.queries) << "the output side reads no geometry";

  FakePeerPin rgb(&rgbOut.type);
  filter->ReadConnection(PINDIR_OUTPUT, &rgb, nullptr);
  EXPECT_FALSE(filter->Yuy2());
  EXPECT_EQ(712, filter->Frame().right);
}

TEST_F(Connection, PeerWithoutATypeYetLeavesUsOurOwnPinsType) {
  // Some upstream pins answer ConnectionMediaType only after ReceiveConnection returns;
  // our own pin holds the same type by then.
  VideoFormat first(Rgb(MEDIASUBTYPE_RGB24, 64, 48, 24));
  filter->ConnectInput(first.type);
  VideoFormat ownYuy2(Rgb(MEDIASUBTYPE_YUY2, 32, 16, 16));
  VideoFormat ownRgb({MEDIASUBTYPE_RGB32, true, 40, -20, 32, {0, 0, 36, 20}, 0});
  FakePeerPin silent(nullptr);

  const struct {
    const char* name;
    PIN_DIRECTION direction;
    const AM_MEDIA_TYPE* own;
    FrameFamily family;
    LONG width, frameRight, frameBottom;  // biWidth and rcFrame afterwards
  } cases[] = {
      {"input, own YUY2", PINDIR_INPUT, &ownYuy2.type, FRAME_FAMILY_YUY2, 32, 32, 16},
      {"input, own RGB32 with rcSource", PINDIR_INPUT, &ownRgb.type, FRAME_FAMILY_RGB, 40, 36, 20},
      // The output side reads no geometry, only the family.
      {"output, own YUY2", PINDIR_OUTPUT, &ownYuy2.type, FRAME_FAMILY_YUY2, 40, 36, 20},
      {"input, no type at all", PINDIR_INPUT, nullptr, FRAME_FAMILY_NONE, 40, 36, 20},
  };
  for (const auto& c : cases) {
    filter->ReadConnection(c.direction, &silent, c.own);
    EXPECT_EQ(c.family, filter->Family()) << c.name;
    EXPECT_EQ(c.width, filter->FrameHeader().biWidth) << c.name;
    EXPECT_EQ(c.frameRight, filter->Frame().right) << c.name;
    EXPECT_EQ(c.frameBottom, filter->Frame().bottom) << c.name;
  }
}

}  // namespace
