// The test filter as a COM in-process server, for the class factory, aggregation and
// registration tests.
#include "invert_filter.h"

CFactoryTemplate g_Templates[] = {
    {L"KVSubPic Test Invert", &CLSID_TestInvert, CInvertFilter::CreateInstance, nullptr,
     &g_TestInvertSetup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pv) {
  return DllEntryPoint(hInstance, dwReason, pv);
}
