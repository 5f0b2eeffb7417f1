// What a completed connection leaves in the filter: the geometry from the input side,
// the YUY2 flag from either side.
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

TEST_F(Connection, PeerWithoutATypeLeavesGeometryAndTakesOurOwnPinsSubtype) {
  VideoFormat first(Rgb(MEDIASUBTYPE_RGB24, 64, 48, 24));
  filter->ConnectInput(first.type);
  VideoFormat ownYuy2(Rgb(MEDIASUBTYPE_YUY2, 32, 16, 16));
  VideoFormat ownRgb(Rgb(MEDIASUBTYPE_RGB32, 32, 16, 32));
  FakePeerPin silent(nullptr);

  const struct {
    const AM_MEDIA_TYPE* own;
    BOOL flag;
  } cases[] = {{&ownYuy2.type, TRUE}, {&ownRgb.type, FALSE}, {&ownYuy2.type, TRUE}, {nullptr, FALSE}};
  for (const auto& c : cases) {
    filter->ReadConnection(PINDIR_INPUT, &silent, c.own);
    EXPECT_EQ(c.flag, filter->Yuy2());
    EXPECT_EQ(64, filter->FrameHeader().biWidth) << "geometry untouched";
    EXPECT_EQ(48, filter->Frame().bottom);
  }
}

}  // namespace
