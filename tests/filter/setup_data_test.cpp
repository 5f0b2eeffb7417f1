// The table the module registers from: the filter with its two pins, its property page,
// and the transform, which Media Foundation's registry lists instead of the filter mapper.
#include <gtest/gtest.h>

#include <string>

#include "filter_registration.h"
#include "kvsubpic_filter.h"
#include "kvsubpic_transform.h"
#include "media_types.h"
#include "property_page.h"

namespace {

TEST(SetupData, TemplatesForTheFilterItsPageAndTheTransform) {
  ASSERT_EQ(3, g_cTemplates);
  const CFactoryTemplate& t = g_Templates[0];
  EXPECT_EQ(std::wstring(L"Kestrova Sub-Picture Filter"), t.m_Name);
  EXPECT_TRUE(*t.m_ClsID == CLSID_KVSubPic);
  EXPECT_EQ(&KVSubPic::CreateInstance, t.m_lpfnNew);
  EXPECT_EQ(nullptr, t.m_lpfnInit);
  EXPECT_EQ(&g_KVSubPicSetup, t.m_pAMovieSetup_Filter);
  // The page is a COM class only: nothing for the filter mapper.
  const CFactoryTemplate& page = g_Templates[1];
  EXPECT_TRUE(*page.m_ClsID == CLSID_KVSubPicPropertyPage);
  EXPECT_EQ(&KVSubPicPropertyPage::CreateInstance, page.m_lpfnNew);
  EXPECT_EQ(nullptr, page.m_lpfnInit);
  EXPECT_EQ(nullptr, page.m_pAMovieSetup_Filter);
  // The transform is registered with Media Foundation by DllRegisterServer instead.
  const CFactoryTemplate& transform = g_Templates[2];
  EXPECT_TRUE(*transform.m_ClsID == CLSID_KVSubPicTransform);
  EXPECT_EQ(std::wstring(L"Kestrova Sub-Picture Transform"), transform.m_Name);
  EXPECT_EQ(&KVSubPicTransform::CreateInstance, transform.m_lpfnNew);
  EXPECT_EQ(nullptr, transform.m_lpfnInit);
  EXPECT_EQ(nullptr, transform.m_pAMovieSetup_Filter);
}

TEST(SetupData, FilterAndPins) {
  const AMOVIESETUP_FILTER& f = g_KVSubPicSetup;
  EXPECT_TRUE(*f.clsID == CLSID_KVSubPic);
  EXPECT_EQ(std::wstring(L"Kestrova Sub-Picture Filter"), f.strName);
  // The value of MERIT_DO_NOT_USE.
  EXPECT_EQ(0x00200000u, f.dwMerit);
  ASSERT_EQ(2u, f.nPins);
  // The peer names cross over: Input connects to Output and Output to Input.
  const struct {
    const wchar_t* name;
    BOOL output;
    const wchar_t* connectsTo;
  } pins[] = {{L"Input", FALSE, L"Output"}, {L"Output", TRUE, L"Input"}};
  for (int i = 0; i < 2; ++i) {
    const AMOVIESETUP_PIN& p = f.lpPin[i];
    EXPECT_EQ(std::wstring(pins[i].name), p.strName);
    EXPECT_FALSE(p.bRendered) << i;
    EXPECT_EQ(pins[i].output, p.bOutput) << i;
    EXPECT_FALSE(p.bZero) << i;
    EXPECT_FALSE(p.bMany) << i;
    EXPECT_TRUE(*p.clsConnectsToFilter == CLSID_NULL) << i;
    EXPECT_EQ(std::wstring(pins[i].connectsTo), p.strConnectsToPin);
    // The subtypes the pins take, the original four first.
    const GUID subtypes[] = {MEDIASUBTYPE_ARGB32, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24,
                             MEDIASUBTYPE_YUY2,   MEDIASUBTYPE_NV12,  MEDIASUBTYPE_YV12,
                             MEDIASUBTYPE_IYUV,   KV_MEDIASUBTYPE_I420, MEDIASUBTYPE_UYVY};
    // Stops the test on another count, since the loop below indexes nine entries.
    ASSERT_EQ(9u, p.nMediaTypes) << i;
    for (UINT t = 0; t < 9; ++t) {
      EXPECT_TRUE(*p.lpMediaType[t].clsMajorType == MEDIATYPE_Video) << i << ", " << t;
      EXPECT_TRUE(*p.lpMediaType[t].clsMinorType == subtypes[t]) << i << ", " << t;
    }
  }
  // Each pin has its own media-type entry.
  EXPECT_NE(f.lpPin[0].lpMediaType, f.lpPin[1].lpMediaType);
}

}  // namespace
