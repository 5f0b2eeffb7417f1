// The transform as a Media Foundation host finds it: regsvr32 registers it under
// MFT_CATEGORY_VIDEO_EFFECT, MFTEnumEx finds it by an NV12 input type, its activation
// object makes a transform that draws; unregistering removes it. The tests run in order
// and share the prefix's registry.
#include <gtest/gtest.h>

#include <string>

#include "graph_helpers.h"
#include "host_bitmap.h"
#include "kvsubpic.h"
#include "mf_test_support.h"

namespace {

// This width's regsvr32 on the module under test.
long Regsvr32(const wchar_t* options) {
  return RunRegsvr32(L"regsvr32.exe", options, WindowsPath(KVSUBPIC_AX));
}

class TransformRegistration : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  void SetUp() override { ASSERT_EQ(S_OK, mf.Result()); }
  MfSession mf;
};

// The activation objects of the registered video effects that take NV12 in.
ComPtr<IMFActivate> FindOurs() {
  const MFT_REGISTER_TYPE_INFO input = {MFMediaType_Video, MFVideoFormat_NV12};
  IMFActivate** found = nullptr;
  UINT32 count = 0;
  ComPtr<IMFActivate> ours;
  if (FAILED(MFTEnumEx(MFT_CATEGORY_VIDEO_EFFECT, MFT_ENUM_FLAG_SYNCMFT, &input, nullptr,
                       &found, &count)))
    return ours;
  for (UINT32 i = 0; i < count; ++i) {
    GUID clsid = GUID_NULL;
    if (!ours && SUCCEEDED(found[i]->GetGUID(MFT_TRANSFORM_CLSID_Attribute, &clsid)) &&
        clsid == CLSID_KVSubPicTransform) {
      ours = ComPtr<IMFActivate>(found[i], true);

    }
    found[i]->Release();
  }
  CoTaskMemFree(found);
  return ours;
}

TEST_F(TransformRegistration, Regsvr32RegistersAVideoEffectThatDraws) {
  ASSERT_EQ(0, Regsvr32(L"/s"));
  ComPtr<IMFActivate> activate = FindOurs();
  ASSERT_TRUE(activate) << "MFTEnumEx does not list the transform for NV12";
  // Wine 8's activation objects carry no MFT_FRIENDLY_NAME_Attribute; the registry's entry
  // has the name.
  WCHAR* name = nullptr;
  MFT_REGISTER_TYPE_INFO* inputs = nullptr;
  MFT_REGISTER_TYPE_INFO* outputs = nullptr;
  UINT32 inputCount = 0, outputCount = 0;
  ASSERT_EQ(S_OK, MFTGetInfo(CLSID_KVSubPicTransform, &name, &inputs, &inputCount, &outputs,
                             &outputCount, nullptr));
  EXPECT_EQ(std::wstring(L"Kestrova Sub-Picture Transform"), name);
  EXPECT_EQ(9u, inputCount);
  EXPECT_EQ(9u, outputCount);
  CoTaskMemFree(name);
  CoTaskMemFree(inputs);
  CoTaskMemFree(outputs);
  // A type it was not registered for does not find it.
  const MFT_REGISTER_TYPE_INFO h264 = {MFMediaType_Video, MFVideoFormat_H264};
  IMFActivate** found = nullptr;
  UINT32 count = 0;
  ASSERT_EQ(S_OK, MFTEnumEx(MFT_CATEGORY_VIDEO_EFFECT, MFT_ENUM_FLAG_SYNCMFT, &h264, nullptr,
                            &found, &count));
  for (UINT32 i = 0; i < count; ++i) {
    GUID clsid = GUID_NULL;
    found[i]->GetGUID(MFT_TRANSFORM_CLSID_Attribute, &clsid);
    EXPECT_FALSE(clsid == CLSID_KVSubPicTransform);
    found[i]->Release();
  }
  CoTaskMemFree(found);

  ComPtr<IMFTransform> transform;
  ASSERT_EQ(S_OK, activate->ActivateObject(IID_IMFTransform, transform.OutVoid()));
  // Opaque white into black NV12: luma 0 becomes the picture's.
  const BYTE white[4] = {255, 255, 255, 255};
  HostBitmap bitmap(2, 2, white);
  ComPtr<IKVSubPic> picture = transform.As<IKVSubPic>(IID_IKVSubPic);
  ASSERT_TRUE(picture);
  ASSERT_EQ(S_OK, picture->SetSubPicture(bitmap.handle, bitmap.bits, &bitmap.info));
  ComPtr<IMFMediaType> type = MakeVideoType({&MFVideoFormat_NV12, 4, 2});
  ASSERT_EQ(S_OK, SetBothTypes(transform.Get(), type.Get()));
  std::vector<BYTE> black(4 * 2, 16);
  black.insert(black.end(), 4, 128);
  ComPtr<IMFSample> sample = MemorySample(black);
  HRESULT hr = S_OK;
  ComPtr<IMFSample> out = PushFrame(transform.Get(), sample.Get(), &hr);
  ASSERT_EQ(S_OK, hr);
  EXPECT_NE(black, SampleBytes(out.Get()));
  transform.Reset();
  activate->ShutdownObject();
}

TEST_F(TransformRegistration, UnregisteringRemovesIt) {
  ASSERT_EQ(0, Regsvr32(L"/s /u"));
  EXPECT_FALSE(FindOurs());
  ComPtr<IMFTransform> transform;
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_KVSubPicTransform, nullptr,
                                                  CLSCTX_INPROC_SERVER, IID_IMFTransform,
                                                  transform.OutVoid()));
  EXPECT_EQ(0, Regsvr32(L"/s /u")) << "second time, nothing left to remove";
}

}  // namespace
