// The transform as an MF host drives it, in process: the types it takes and refuses, the
// stream's states and messages, and the refusals that leave it usable.
#include <gtest/gtest.h>

#include "new_transform.h"

namespace {

// Drives a transform through direct IMFTransform calls, with no topology or session, and checks
// the returned HRESULTs, types, sizes and sample pointers. The type tests cover enumeration,
// acceptance and how the input and output types bind each other; the stream tests then pass small
// NV12 samples through ProcessInput and ProcessOutput, with messages in between. Each test starts
// from NewTransform, so none relies on types or samples left by another. kListed holds the
// subtypes in the index order that enumeration must follow.
const GUID* const kListed[] = {&MFVideoFormat_NV12,  &MFVideoFormat_YV12,  &MFVideoFormat_I420,
                               &MFVideoFormat_IYUV,  &MFVideoFormat_YUY2,  &MFVideoFormat_UYVY,
                               &MFVideoFormat_RGB32, &MFVideoFormat_ARGB32, &MFVideoFormat_RGB24};

// Neither type is set here, so the output side lists the full nine as well; once an input type is
// set, that list shrinks to one entry.
TEST(TransformTypes, ListsTheNineSubtypesInOrder) {
  ComPtr<IMFTransform> transform = NewTransform();
  // Pass 0 asks the output side, pass 1 the input side, and both must give the same order.
  for (int input = 0; input < 2; ++input) {
    for (DWORD i = 0; i < 9; ++i) {
      ComPtr<IMFMediaType> type;
      const HRESULT hr = input ? transform->GetInputAvailableType(0, i, type.Out())
                               : transform->GetOutputAvailableType(0, i, type.Out());
      ASSERT_EQ(S_OK, hr) << input << ", " << i;
      GUID major = GUID_NULL, subtype = GUID_NULL;
      type->GetGUID(MF_MT_MAJOR_TYPE, &major);
      type->GetGUID(MF_MT_SUBTYPE, &subtype);
      EXPECT_TRUE(major == MFMediaType_Video) << i;
      EXPECT_TRUE(subtype == *kListed[i]) << i;
    }
    // Index 9 is one past the end. A host counts upwards until MF_E_NO_MORE_TYPES, so another
    // result here would break its loop.
    ComPtr<IMFMediaType> past;
    EXPECT_EQ(MF_E_NO_MORE_TYPES, input ? transform->GetInputAvailableType(0, 9, past.Out())
                                        : transform->GetOutputAvailableType(0, 9, past.Out()));
  }
  // Index 0 is valid, so the refusal can come only from the stream number.
  ComPtr<IMFMediaType> type;
  EXPECT_EQ(MF_E_INVALIDSTREAMNUMBER, transform->GetInputAvailableType(1, 0, type.Out()));
}

TEST(TransformTypes, InputTypesTakenAndRefused) {
  // Used in rows where the subtype is acceptable and another field decides the result.
  const GUID* const video = &MFVideoFormat_NV12;
  struct Case {
    const char* what;
    // Subtype, width and height, then a flag with a stride, then a flag with an interlace mode. An
    // RGB32 row 8 pixels wide takes 8 * 4 = 32 bytes: a stride of 31 is one byte short, while -32
    // is a full row stored bottom-up. The YUV row with a negative stride is refused although 8
    // bytes would hold its luma.
    TypeFields fields;
    HRESULT expected;
  } cases[] = {
      {"NV12", {&MFVideoFormat_NV12, 8, 4}, S_OK},
      {"YV12", {&MFVideoFormat_YV12, 8, 4}, S_OK},
      {"I420", {&MFVideoFormat_I420, 8, 4}, S_OK},
      {"IYUV", {&MFVideoFormat_IYUV, 8, 4}, S_OK},
      {"YUY2", {&MFVideoFormat_YUY2, 8, 4}, S_OK},
      {"UYVY", {&MFVideoFormat_UYVY, 8, 4}, S_OK},
      {"RGB32", {&MFVideoFormat_RGB32, 8, 4}, S_OK},
      {"ARGB32", {&MFVideoFormat_ARGB32, 8, 4}, S_OK},
      {"RGB24 odd width", {&MFVideoFormat_RGB24, 7, 3}, S_OK},
      {"NV12 wider stride", {video, 8, 4, true, 16}, S_OK},
      {"RGB32 bottom-up", {&MFVideoFormat_RGB32, 8, 4, true, -32}, S_OK},
      {"progressive", {video, 8, 4, false, 0, true, MFVideoInterlace_Progressive}, S_OK},
      {"RGB565", {&MFVideoFormat_RGB565, 8, 4}, MF_E_INVALIDMEDIATYPE},
      {"H.264", {&MFVideoFormat_H264, 8, 4}, MF_E_INVALIDMEDIATYPE},
      {"no width", {video, 0, 4}, MF_E_INVALIDMEDIATYPE},
      {"no height", {video, 8, 0}, MF_E_INVALIDMEDIATYPE},
      {"interlaced", {video, 8, 4, false, 0, true, MFVideoInterlace_FieldInterleavedUpperFirst},
       MF_E_INVALIDMEDIATYPE},
      {"bottom-up NV12", {video, 8, 4, true, -8}, MF_E_INVALIDMEDIATYPE},
      {"stride shorter than the row", {&MFVideoFormat_RGB32, 8, 4, true, 31},
       MF_E_INVALIDMEDIATYPE},
  };
  // A new transform per row keeps a type accepted in one case from influencing the next.
  for (const Case& c : cases) {
    ComPtr<IMFTransform> transform = NewTransform();
    ComPtr<IMFMediaType> type = MakeVideoType(c.fields);
    // The test-only call must give the same verdict as the real one, since hosts probe with it
    // before committing.
    EXPECT_EQ(c.expected, transform->SetInputType(0, type.Get(), MFT_SET_TYPE_TEST_ONLY)) << c.what;
    EXPECT_EQ(c.expected, transform->SetInputType(0, type.Get(), 0)) << c.what;
    // A refused type must leave the stream with no type set, not half configured.
    ComPtr<IMFMediaType> current;
    EXPECT_EQ(c.expected == S_OK ? S_OK : MF_E_TRANSFORM_TYPE_NOT_SET,
              transform->GetInputCurrentType(0, current.Out()))
        << c.what;
  }
  // Not a video type at all.
  ComPtr<IMFTransform> transform = NewTransform();
  // Valid in every other field, so only the major type can cause the refusal.
  ComPtr<IMFMediaType> audio = MakeVideoType({video, 8, 4});
  audio->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  EXPECT_EQ(MF_E_INVALIDMEDIATYPE, transform->SetInputType(0, audio.Get(), 0));
  // A type with no attributes at all must be refused too.
  ComPtr<IMFMediaType> bare;
  MFCreateMediaType(bare.Out());
  EXPECT_EQ(MF_E_INVALIDMEDIATYPE, transform->SetInputType(0, bare.Get(), 0));
}

TEST(TransformTypes, OutputIsTheInputType) {
  ComPtr<IMFTransform> transform = NewTransform();
  ComPtr<IMFMediaType> nv12 = MakeVideoType({&MFVideoFormat_NV12, 8, 4});
  ASSERT_EQ(S_OK, transform->SetInputType(0, nv12.Get(), 0));
  ComPtr<IMFMediaType> offered;
  ASSERT_EQ(S_OK, transform->GetOutputAvailableType(0, 0, offered.Out()));
  BOOL same = FALSE;
  // MATCH_ALL_ITEMS compares the attributes of both types, so the offer may neither drop nor add
  // one.
  EXPECT_EQ(S_OK, offered->Compare(nv12.Get(), MF_ATTRIBUTES_MATCH_ALL_ITEMS, &same));
  EXPECT_TRUE(same);
  EXPECT_EQ(MF_E_NO_MORE_TYPES, transform->GetOutputAvailableType(0, 1, offered.Out()));
  // Another subtype or size would need a conversion, which the transform does not do.
  EXPECT_EQ(MF_E_INVALIDMEDIATYPE,
            transform->SetOutputType(0, MakeVideoType({&MFVideoFormat_YUY2, 8, 4}).Get(), 0));
  EXPECT_EQ(MF_E_INVALIDMEDIATYPE,
            transform->SetOutputType(0, MakeVideoType({&MFVideoFormat_NV12, 16, 4}).Get(), 0));
  EXPECT_EQ(S_OK, transform->SetOutputType(0, nv12.Get(), 0));
  // With both set, the input can change only to what the output still matches.
  EXPECT_EQ(MF_E_INVALIDMEDIATYPE,
            transform->SetInputType(0, MakeVideoType({&MFVideoFormat_RGB32, 8, 4}).Get(), 0));
  // The refused change must leave the earlier input type in place.
  ComPtr<IMFMediaType> current;
  ASSERT_EQ(S_OK, transform->GetInputCurrentType(0, current.Out()));
  EXPECT_EQ(S_OK, current->Compare(nv12.Get(), MF_ATTRIBUTES_MATCH_ALL_ITEMS, &same));
  EXPECT_TRUE(same);
  // Clearing the output frees the input again.
  EXPECT_EQ(S_OK, transform->SetOutputType(0, nullptr, 0));
  EXPECT_EQ(S_OK, transform->SetInputType(0, MakeVideoType({&MFVideoFormat_RGB32, 8, 4}).Get(), 0));
}

TEST(TransformTypes, StreamInfoGivesTheFrameSize) {
  ComPtr<IMFTransform> transform = NewTransform();
  // Input minimum and maximum, then output minimum and maximum: the stream count is fixed at one
  // in and one out.
  DWORD limits[4] = {};
  EXPECT_EQ(S_OK, transform->GetStreamLimits(&limits[0], &limits[1], &limits[2], &limits[3]));
  for (DWORD limit : limits) EXPECT_EQ(1u, limit);
  // RGB24 6x2: rows of 18 bytes padded to 20.
  ASSERT_EQ(S_OK, SetBothTypes(transform.Get(), MakeVideoType({&MFVideoFormat_RGB24, 6, 2}).Get()));
  MFT_OUTPUT_STREAM_INFO output = {};
  ASSERT_EQ(S_OK, transform->GetOutputStreamInfo(0, &output));
  // Two padded rows: 20 * 2 = 40.
  EXPECT_EQ(40u, output.cbSize);
  // This flag lets the callers below pass ProcessOutput a buffer with no sample in it.
  EXPECT_TRUE(output.dwFlags & MFT_OUTPUT_STREAM_PROVIDES_SAMPLES);
  MFT_INPUT_STREAM_INFO input = {};
  ASSERT_EQ(S_OK, transform->GetInputStreamInfo(0, &input));
  EXPECT_EQ(40u, input.cbSize);
  EXPECT_TRUE(input.dwFlags & MFT_INPUT_STREAM_PROCESSES_IN_PLACE);
  // NV12 8x4 with rows 16 apart: 16 * 4 luma, 16 * 2 chroma.
  ASSERT_EQ(S_OK, transform->SetOutputType(0, nullptr, 0));
  // The output had to be cleared first: an NV12 input would be refused while the RGB24 output was
  // still set.
  ASSERT_EQ(S_OK, SetBothTypes(transform.Get(),
                               MakeVideoType({&MFVideoFormat_NV12, 8, 4, true, 16}).Get()));
  ASSERT_EQ(S_OK, transform->GetOutputStreamInfo(0, &output));
  EXPECT_EQ(96u, output.cbSize);
}

TEST(TransformStream, NothingFlowsBeforeBothTypes) {
  ComPtr<IMFTransform> transform = NewTransform();
  // One NV12 frame of 8x4: 32 bytes of luma and 16 of chroma.
  ComPtr<IMFSample> sample = MemorySample(std::vector<BYTE>(48, 0));
  DWORD flags = 0;
  EXPECT_EQ(MF_E_TRANSFORM_TYPE_NOT_SET, transform->ProcessInput(0, sample.Get(), 0));
  EXPECT_EQ(MF_E_TRANSFORM_TYPE_NOT_SET, transform->GetInputStatus(0, &flags));
  ComPtr<IMFMediaType> nv12 = MakeVideoType({&MFVideoFormat_NV12, 8, 4});
  ASSERT_EQ(S_OK, transform->SetInputType(0, nv12.Get(), 0));
  // The input type alone is not enough; the output type must be set as well.
  EXPECT_EQ(MF_E_TRANSFORM_TYPE_NOT_SET, transform->ProcessInput(0, sample.Get(), 0));
  MFT_OUTPUT_DATA_BUFFER output = {};
  DWORD status = 0;
  EXPECT_EQ(MF_E_TRANSFORM_TYPE_NOT_SET, transform->ProcessOutput(0, 1, &output, &status));
  ASSERT_EQ(S_OK, transform->SetOutputType(0, nv12.Get(), 0));
  // Checked after both types are set, because until then the missing type is what gets reported.
  EXPECT_EQ(MF_E_INVALIDSTREAMNUMBER, transform->ProcessInput(1, sample.Get(), 0));
  EXPECT_EQ(E_POINTER, transform->ProcessInput(0, nullptr, 0));
  EXPECT_EQ(S_OK, transform->GetInputStatus(0, &flags));
  EXPECT_EQ(static_cast<DWORD>(MFT_INPUT_STATUS_ACCEPT_DATA), flags);
  EXPECT_EQ(MF_E_TRANSFORM_NEED_MORE_INPUT, transform->ProcessOutput(0, 1, &output, &status));
}

TEST(TransformStream, HoldsOneSampleThroughDrainAndDropsItOnFlush) {
  ComPtr<IMFTransform> transform = NewTransform();
  ASSERT_EQ(S_OK, SetBothTypes(transform.Get(), MakeVideoType({&MFVideoFormat_NV12, 8, 4}).Get()));
  EXPECT_EQ(S_OK, transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0));
  EXPECT_EQ(S_OK, transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0));
  ComPtr<IMFSample> first = MemorySample(std::vector<BYTE>(48, 16), 0);
  ComPtr<IMFSample> second = MemorySample(std::vector<BYTE>(48, 16), 400000);
  ASSERT_EQ(S_OK, transform->ProcessInput(0, first.Get(), 0));
  // There is room for one sample. The refused one stays with the caller, which sends it again
  // further down.
  EXPECT_EQ(MF_E_NOTACCEPTING, transform->ProcessInput(0, second.Get(), 0));
  DWORD flags = 0;
  EXPECT_EQ(S_OK, transform->GetOutputStatus(&flags));
  EXPECT_EQ(static_cast<DWORD>(MFT_OUTPUT_STATUS_SAMPLE_READY), flags);
  // A type change waits until the held sample is out.
  EXPECT_EQ(MF_E_TRANSFORM_CANNOT_CHANGE_MEDIATYPE_WHILE_PROCESSING,
            transform->SetInputType(0, MakeVideoType({&MFVideoFormat_NV12, 8, 4}).Get(), 0));

  // Drain: the held sample still comes out, itself, then nothing.
  EXPECT_EQ(S_OK, transform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0));
  EXPECT_EQ(S_OK, transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0));
  MFT_OUTPUT_DATA_BUFFER output = {};
  DWORD status = 0;
  ASSERT_EQ(S_OK, transform->ProcessOutput(0, 1, &output, &status));
  // The same object comes back, not a copy, as the in-place flag promises.
  EXPECT_EQ(first.Get(), output.pSample);
  // ProcessOutput hands the caller a reference, which must be released here.
  if (output.pSample) output.pSample->Release();
  // Clears the released pointer so that the next call does not receive it as a caller's sample.
  output = MFT_OUTPUT_DATA_BUFFER();
  EXPECT_EQ(MF_E_TRANSFORM_NEED_MORE_INPUT, transform->ProcessOutput(0, 1, &output, &status));

  // Flush: the held sample is dropped and the next one is taken.
  ASSERT_EQ(S_OK, transform->ProcessInput(0, first.Get(), 0));
  EXPECT_EQ(S_OK, transform->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0));
  EXPECT_EQ(MF_E_TRANSFORM_NEED_MORE_INPUT, transform->ProcessOutput(0, 1, &output, &status));
  // Accepted only because the flush emptied the slot; with a sample still held this would be
  // MF_E_NOTACCEPTING.
  ASSERT_EQ(S_OK, transform->ProcessInput(0, second.Get(), 0));
  ASSERT_EQ(S_OK, transform->ProcessOutput(0, 1, &output, &status));
  EXPECT_EQ(second.Get(), output.pSample);
  if (output.pSample) output.pSample->Release();
  EXPECT_EQ(S_OK, transform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0));
}

TEST(TransformStream, RefusesADirect3DManager) {
  ComPtr<IMFTransform> transform = NewTransform();
  EXPECT_EQ(E_NOTIMPL, transform->ProcessMessage(MFT_MESSAGE_SET_D3D_MANAGER, 0));
  ComPtr<IMFAttributes> attributes;
  ASSERT_EQ(S_OK, transform->GetAttributes(attributes.Out()));
  // The default is TRUE, so a missing attribute would fail the check: the transform has to state
  // FALSE itself.
  EXPECT_EQ(FALSE, MFGetAttributeUINT32(attributes.Get(), MF_SA_D3D_AWARE, TRUE));
}

TEST(TransformStream, OffersTheHostInterfaces) {
  ComPtr<IMFTransform> transform = NewTransform();
  EXPECT_TRUE(transform.As<IKVSubPic>(IID_IKVSubPic));
  EXPECT_TRUE(transform.As<IFileSinkFilter>(IID_IFileSinkFilter));
  // The transform shares two interfaces with hosts but must not pass for a DirectShow filter.
  EXPECT_FALSE(transform.As<IBaseFilter>(IID_IBaseFilter));
}

}  // namespace
