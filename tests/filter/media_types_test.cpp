// Which types the pins take, and which output types fit an input.
#include "media_types.h"

#include <gtest/gtest.h>

#include "support/guarded_buffer.h"
#include "video_format.h"

namespace {

// The tests build media types with VideoFormat, change a field or two where a case needs it, and
// check the HRESULT or enum that comes back. CheckVideoType judges one type alone, and
// CheckVideoTransform judges an output type against an input. FrameFormatOf and FrameFamilyOf turn
// the subtype into a pixel layout and a group of layouts. The accept rules rest on the major type,
// the format type, the subtype, the size of the format block and, for VideoInfo2 only, the
// interlace flag. No state is shared between tests, so they can run in any order.
struct TypeCase {
  const char* name;
  VideoFormatFields layout;
  GUID major;
  GUID format;
  HRESULT expected;
};

// Empty rectangle for layouts where it plays no part; one transform case passes {0, 0, 16, 4}
// instead, so that its block differs.
const RECT kNone = {0, 0, 0, 0};

TEST(CheckVideoType, AcceptsTheOriginalFourSubtypesProgressiveInEitherFormat) {
  // Only bit 0 of the interlace flags decides: 0x2 has it clear and passes, while 1 and 0x23 have
  // it set and are refused.
  const TypeCase cases[] = {
      {"ARGB32", {MEDIASUBTYPE_ARGB32, false, 8, 4, 32, kNone, 0}, MEDIATYPE_Video, FORMAT_VideoInfo, S_OK},
      {"RGB32", {MEDIASUBTYPE_RGB32, false, 8, 4, 32, kNone, 0}, MEDIATYPE_Video, FORMAT_VideoInfo, S_OK},
      {"RGB24", {MEDIASUBTYPE_RGB24, false, 8, 4, 24, kNone, 0}, MEDIATYPE_Video, FORMAT_VideoInfo, S_OK},
      {"YUY2", {MEDIASUBTYPE_YUY2, false, 8, 4, 16, kNone, 0}, MEDIATYPE_Video, FORMAT_VideoInfo, S_OK},
      {"YUY2 info2 progressive", {MEDIASUBTYPE_YUY2, true, 8, 4, 16, kNone, 0}, MEDIATYPE_Video, FORMAT_VideoInfo2, S_OK},
      {"RGB32 info2 other flags", {MEDIASUBTYPE_RGB32, true, 8, 4, 32, kNone, 0x2}, MEDIATYPE_Video, FORMAT_VideoInfo2, S_OK},
      // The subtype alone tells the layout: a bit count that disagrees is not looked at.
      {"RGB24 with 32 bits", {MEDIASUBTYPE_RGB24, false, 8, 4, 32, kNone, 0}, MEDIATYPE_Video, FORMAT_VideoInfo, S_OK},
      {"RGB565", {MEDIASUBTYPE_RGB565, false, 8, 4, 16, kNone, 0}, MEDIATYPE_Video, FORMAT_VideoInfo, VFW_E_TYPE_NOT_ACCEPTED},
      {"YVYU", {MEDIASUBTYPE_YVYU, false, 8, 4, 16, kNone, 0}, MEDIATYPE_Video, FORMAT_VideoInfo, VFW_E_TYPE_NOT_ACCEPTED},
      {"YUY2 interlaced", {MEDIASUBTYPE_YUY2, true, 8, 4, 16, kNone, 1}, MEDIATYPE_Video, FORMAT_VideoInfo2, VFW_E_TYPE_NOT_ACCEPTED},
      {"RGB32 interlaced odd flags", {MEDIASUBTYPE_RGB32, true, 8, 4, 32, kNone, 0x23}, MEDIATYPE_Video, FORMAT_VideoInfo2, VFW_E_TYPE_NOT_ACCEPTED},
      {"audio major type", {MEDIASUBTYPE_RGB32, false, 8, 4, 32, kNone, 0}, MEDIATYPE_Audio, FORMAT_VideoInfo, VFW_E_TYPE_NOT_ACCEPTED},
      {"FORMAT_None", {MEDIASUBTYPE_RGB32, false, 8, 4, 32, kNone, 0}, MEDIATYPE_Video, FORMAT_None, VFW_E_TYPE_NOT_ACCEPTED},
      {"FORMAT_None YUY2", {MEDIASUBTYPE_YUY2, false, 8, 4, 16, kNone, 0}, MEDIATYPE_Video, FORMAT_None, VFW_E_TYPE_NOT_ACCEPTED},
      {"MPEG2 format", {MEDIASUBTYPE_YUY2, false, 8, 4, 16, kNone, 0}, MEDIATYPE_Video, FORMAT_MPEG2Video, VFW_E_TYPE_NOT_ACCEPTED},
  };
  for (const TypeCase& c : cases) {
    VideoFormat video(c.layout);
    // The GUIDs are overwritten after the block is built, so the audio, FORMAT_None and MPEG2 rows
    // still carry a full block and are refused for the GUID alone. In the VideoInfo and VideoInfo2
    // rows the format must agree with the layout's info2 flag.
    video.type.majortype = c.major;
    video.type.formattype = c.format;
    EXPECT_EQ(c.expected, CheckVideoType(&video.type)) << c.name;
  }
}

TEST(CheckVideoType, AcceptsThePlanarAndUyvySubtypesAsTheOthers) {
  const GUID subtypes[] = {MEDIASUBTYPE_NV12, MEDIASUBTYPE_YV12, MEDIASUBTYPE_IYUV,
                           KV_MEDIASUBTYPE_I420, MEDIASUBTYPE_UYVY};
  for (const GUID& subtype : subtypes) {
    for (bool info2 : {false, true}) {
      SCOPED_TRACE(testing::Message() << "subtype " << std::hex << subtype.Data1
                                      << (info2 ? ", VideoInfo2" : ", VideoInfo"));
      // 12 bits suit the 4:2:0 subtypes. UYVY has 16 bits per pixel and must pass with 12 all the
      // same, since the bit count does not count.
      VideoFormat progressive({subtype, info2, 8, 4, 12, kNone, 0});
      EXPECT_EQ(S_OK, CheckVideoType(&progressive.type));
      // A VIDEOINFOHEADER has no interlace field, so only VideoInfo2 can be refused for it.
      if (info2) {
        VideoFormat interlaced({subtype, true, 8, 4, 12, kNone, 1});
        EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, CheckVideoType(&interlaced.type));
      }
      VideoFormat none({subtype, info2, 8, 4, 12, kNone, 0});
      // The valid block stays attached: a readable header does not make up for a format type that
      // names none.
      none.type.formattype = FORMAT_None;
      EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, CheckVideoType(&none.type));
    }
  }
}

TEST(FrameFormatOf, OneFormatPerSubtypeTheOriginalFourFirst) {
  // 'I420' as a FOURCC subtype: 0x30323449 = '0' '2' '4' 'I' read as a little-endian DWORD.
  EXPECT_EQ(KV_MEDIASUBTYPE_I420.Data1, 0x30323449u);
  // The 12 bytes from Data2 to the end of the GUID are the tail that FOURCC subtypes share; only
  // Data1 holds the code.
  EXPECT_TRUE(std::memcmp(&KV_MEDIASUBTYPE_I420.Data2, &MEDIASUBTYPE_YUY2.Data2, 12) == 0);
  // Compared with kAcceptedSubtypes index by index, so this table fixes the order as well as the
  // pairs. A format added to one must be added at the same place in the other.
  const struct {
    GUID subtype;
    FrameFormat format;
  } table[] = {{MEDIASUBTYPE_ARGB32, FRAME_ARGB32}, {MEDIASUBTYPE_RGB32, FRAME_RGB32},
               {MEDIASUBTYPE_RGB24, FRAME_RGB24},   {MEDIASUBTYPE_YUY2, FRAME_YUY2},
               {MEDIASUBTYPE_NV12, FRAME_NV12},     {MEDIASUBTYPE_YV12, FRAME_YV12},
               {MEDIASUBTYPE_IYUV, FRAME_IYUV},     {KV_MEDIASUBTYPE_I420, FRAME_I420},
               {MEDIASUBTYPE_UYVY, FRAME_UYVY}};
  // Fatal on a mismatch, because the loop below indexes both tables with the same i.
  ASSERT_EQ(kAcceptedSubtypeCount, sizeof(table) / sizeof(table[0]));
  for (size_t i = 0; i < kAcceptedSubtypeCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(*kAcceptedSubtypes[i].subtype == table[i].subtype);
    EXPECT_EQ(kAcceptedSubtypes[i].format, table[i].format);
    // Every subtype gets the same 16 bits, so the format found can come only from the GUID.
    VideoFormat video({table[i].subtype, false, 8, 4, 16, kNone, 0});
    EXPECT_EQ(FrameFormatOf(&video.type), table[i].format);
  }
  // A genuine video subtype that is not in the accepted table gives the same answer as a null
  // type.
  VideoFormat rgb565(Rgb(MEDIASUBTYPE_RGB565, 8, 4, 16));
  EXPECT_EQ(FrameFormatOf(&rgb565.type), FRAME_FORMAT_NONE);
  EXPECT_EQ(FrameFormatOf(nullptr), FRAME_FORMAT_NONE);
}

TEST(CheckVideoType, InterlaceFlagIsNotLookedForInVideoInfo) {
  // Offset 48, where VIDEOINFOHEADER2 keeps dwInterlaceFlags, is biSize in a
  // VIDEOINFOHEADER: make it odd, and the type must still pass.
  VideoFormat video(Rgb(MEDIASUBTYPE_RGB32, 8, 4, 32));
  // The true size, 40, has bit 0 clear and would hide a read of the wrong field; 41 has it set.
  video.header().biSize = 41;
  EXPECT_EQ(S_OK, CheckVideoType(&video.type));
}

TEST(CheckVideoType, RefusesMissingOrShortFormatBlockWithoutReadingPastIt) {
  // Both header kinds are tried because they differ in length, so each needs its own size check.
  for (bool info2 : {false, true}) {
    VideoFormat video({MEDIASUBTYPE_YUY2, info2, 8, 4, 16, kNone, 0});
    // The block one byte short, ending at a guard page.
    GuardedBuffer shortBlock(video.block.size() - 1);
    std::memcpy(shortBlock.data(), video.block.data(), shortBlock.size());
    video.type.pbFormat = shortBlock.data();
    // cbFormat states the real, short length; it is the only sign by which the block can be
    // refused before it is read.
    video.type.cbFormat = static_cast<ULONG>(shortBlock.size());
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, CheckVideoType(&video.type)) << "short, info2=" << info2;

    video.type.pbFormat = nullptr;
    // The size is now sufficient but the pointer is null, so a check of cbFormat alone would not
    // do.
    video.type.cbFormat = static_cast<ULONG>(video.block.size());
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, CheckVideoType(&video.type)) << "null, info2=" << info2;
  }
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, CheckVideoType(nullptr));
}

TEST(CheckVideoTransform, OutputMustPassTheInputTestAndKeepTheSubtype) {
  VideoFormat rgb24(Rgb(MEDIASUBTYPE_RGB24, 8, 4, 24));
  VideoFormat rgb32(Rgb(MEDIASUBTYPE_RGB32, 8, 4, 32));
  // Differs from rgb32 in format type, width, sign of the height and rectangle, yet is accepted as
  // its output because the subtype is equal.
  VideoFormat rgb32Info2({MEDIASUBTYPE_RGB32, true, 16, -4, 32, {0, 0, 16, 4}, 0});
  VideoFormat rgb32Interlaced({MEDIASUBTYPE_RGB32, true, 8, 4, 32, kNone, 1});
  VideoFormat rgb565(Rgb(MEDIASUBTYPE_RGB565, 8, 4, 16));
  VideoFormat rgb565Other(Rgb(MEDIASUBTYPE_RGB565, 8, 4, 16));

  // The rows hold pointers into the VideoFormat objects above, which must outlive the loop.
  struct {
    const char* name;
    const AM_MEDIA_TYPE* input;
    const AM_MEDIA_TYPE* output;
    HRESULT expected;
  } cases[] = {
      {"same type", &rgb32.type, &rgb32.type, S_OK},
      // Format type and block may differ: only the subtype is compared.
      {"other format block", &rgb32.type, &rgb32Info2.type, S_OK},
      {"RGB24 into RGB32", &rgb24.type, &rgb32.type, E_INVALIDARG},
      {"interlaced output", &rgb32.type, &rgb32Interlaced.type, E_INVALIDARG},
      // The input is not tested again; a refused output is E_INVALIDARG, not
      // VFW_E_TYPE_NOT_ACCEPTED.
      {"refused output", &rgb565.type, &rgb565Other.type, E_INVALIDARG},
      {"refused input, accepted output", &rgb32Interlaced.type, &rgb32.type, S_OK},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, CheckVideoTransform(c.input, c.output)) << c.name;
}

}  // namespace

namespace {

TEST(FrameFamilyOf, EachAcceptedSubtypeHasItsFamily) {
  // UYVY shares a family with YUY2 although FrameFormatOf tells them apart, and the four 4:2:0
  // subtypes share another. RGB565 and YVYU are not accepted and so have no family.
  const struct {
    const char* name;
    GUID subtype;
    FrameFamily family;
  } cases[] = {
      {"ARGB32", MEDIASUBTYPE_ARGB32, FRAME_FAMILY_RGB}, {"RGB32", MEDIASUBTYPE_RGB32, FRAME_FAMILY_RGB},
      {"RGB24", MEDIASUBTYPE_RGB24, FRAME_FAMILY_RGB},   {"YUY2", MEDIASUBTYPE_YUY2, FRAME_FAMILY_YUY2},
      {"RGB565", MEDIASUBTYPE_RGB565, FRAME_FAMILY_NONE}, {"UYVY", MEDIASUBTYPE_UYVY, FRAME_FAMILY_YUY2},
      {"YVYU", MEDIASUBTYPE_YVYU, FRAME_FAMILY_NONE},    {"NV12", MEDIASUBTYPE_NV12, FRAME_FAMILY_YUV420},
      {"YV12", MEDIASUBTYPE_YV12, FRAME_FAMILY_YUV420},  {"IYUV", MEDIASUBTYPE_IYUV, FRAME_FAMILY_YUV420},
      {"I420", KV_MEDIASUBTYPE_I420, FRAME_FAMILY_YUV420},
  };
  for (const auto& c : cases) {
    // Rgb serves here for the YUV subtypes too, with 32 bits throughout: the family follows from
    // the subtype alone.
    VideoFormat type(Rgb(c.subtype, 8, 4, 32));
    EXPECT_EQ(c.family, FrameFamilyOf(&type.type)) << c.name;
  }
  EXPECT_EQ(FRAME_FAMILY_NONE, FrameFamilyOf(nullptr));
}

}  // namespace
