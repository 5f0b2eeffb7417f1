// The table the module registers from: one template, the filter, its two pins.
#include <gtest/gtest.h>

#include <string>

#include "filter_registration.h"
#include "kvsubpic_filter.h"

namespace {

TEST(SetupData, OneTemplateForTheFilter) {
  ASSERT_EQ(1, g_cTemplates);
  const CFactoryTemplate& t = g_Templates[0];
  EXPECT_EQ(std::wstring(L"Kestrova Sub-Picture Filter"), t.m_Name);
  EXPECT_TRUE(*t.m_ClsID == CLSID_KVSubPic);
  EXPECT_EQ(&KVSubPic::CreateInstance, t.m_lpfnNew);
  EXPECT_EQ(nullptr, t.m_lpfnInit);
  EXPECT_EQ(&g_KVSubPicSetup, t.m_pAMovieSetup_Filter);
}

TEST(SetupData, FilterAndPins) {
  const AMOVIESETUP_FILTER& f = g_KVSubPicSetup;
  EXPECT_TRUE(*f.clsID == CLSID_KVSubPic);
  EXPECT_EQ(std::wstring(L"Kestrova Sub-Picture Filter"), f.strName);
  EXPECT_EQ(0x00200000u, f.dwMerit);
  ASSERT_EQ(2u, f.nPins);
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
    ASSERT_EQ(1u, p.nMediaTypes) << i;
    EXPECT_TRUE(*p.lpMediaType[0].clsMajorType == MEDIATYPE_Video) << i;
    EXPECT_TRUE(*p.lpMediaType[0].clsMinorType == MEDIASUBTYPE_NULL) << i;
  }
  // Each pin has its own media-type entry.
  EXPECT_NE(f.lpPin[0].lpMediaType, f.lpPin[1].lpMediaType);
}

}  // namespace
