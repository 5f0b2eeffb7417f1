// What the base classes' module code registers and creates: one filter, two pins, each
// registered for the video subtypes the filter takes, in the order a connection tries them;
// the filter's property page; and the Media Foundation transform (its class keys here, its
// MFTRegister entry in module_entry.cpp).
#include "filter_registration.h"

#include "kvsubpic_filter.h"
#include "kvsubpic_transform.h"
#include "media_types.h"
#include "property_page.h"

namespace {

// Each pin has its own list, both made from the one table the type check uses.
struct PinTypes {
  PinTypes() {
    for (size_t i = 0; i < kAcceptedSubtypeCount; ++i)
      types[i] = {&MEDIATYPE_Video, kAcceptedSubtypes[i].subtype};
  }
  AMOVIESETUP_MEDIATYPE types[kAcceptedSubtypeCount];
};

const PinTypes kInputPinTypes;
const PinTypes kOutputPinTypes;
constexpr UINT kPinTypeCount = static_cast<UINT>(kAcceptedSubtypeCount);

const AMOVIESETUP_PIN kPins[] = {
    {const_cast<LPWSTR>(L"Input"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL,
     const_cast<LPWSTR>(L"Output"), kPinTypeCount, kInputPinTypes.types},
    {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL,
     const_cast<LPWSTR>(L"Input"), kPinTypeCount, kOutputPinTypes.types},
};

}  // namespace

const AMOVIESETUP_FILTER g_KVSubPicSetup = {&CLSID_KVSubPic, KVSUBPIC_FILTER_NAME,
                                            MERIT_DO_NOT_USE, 2, kPins};

CFactoryTemplate g_Templates[] = {
    {KVSUBPIC_FILTER_NAME, &CLSID_KVSubPic, KVSubPic::CreateInstance, nullptr, &g_KVSubPicSetup},
    // Not a filter: its class keys alone are registered.
    {KVSUBPIC_PAGE_NAME, &CLSID_KVSubPicPropertyPage, KVSubPicPropertyPage::CreateInstance, nullptr,
     nullptr},
    // Registered with Media Foundation by DllRegisterServer, not with the filter mapper.
    {KVSUBPIC_TRANSFORM_NAME, &CLSID_KVSubPicTransform, KVSubPicTransform::CreateInstance,
     nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
