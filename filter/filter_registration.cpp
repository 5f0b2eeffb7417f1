// What the base classes' module code registers and creates: one filter, two pins, video
// of any subtype (the four subtypes the filter really takes are checked at connection).
#include "filter_registration.h"

#include "kvsubpic_filter.h"

namespace {

const AMOVIESETUP_MEDIATYPE kInputPinTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NULL}};
const AMOVIESETUP_MEDIATYPE kOutputPinTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_NULL}};

const AMOVIESETUP_PIN kPins[] = {
    {const_cast<LPWSTR>(L"Input"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL,
     const_cast<LPWSTR>(L"Output"), 1, kInputPinTypes},
    {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL,
     const_cast<LPWSTR>(L"Input"), 1, kOutputPinTypes},
};

}  // namespace

const AMOVIESETUP_FILTER g_KVSubPicSetup = {&CLSID_KVSubPic, KVSUBPIC_FILTER_NAME,
                                            MERIT_DO_NOT_USE, 2, kPins};

CFactoryTemplate g_Templates[] = {
    {KVSUBPIC_FILTER_NAME, &CLSID_KVSubPic, KVSubPic::CreateInstance, nullptr, &g_KVSubPicSetup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
