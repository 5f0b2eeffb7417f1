// The module's entry points; the class factory and the register routine are the base
// classes', driven by the template table in filter_registration.cpp.
#include "platform/baseclasses/streams.h"
#include "transform_registration.h"

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  return DllEntryPoint(module, reason, reserved);
}

// The COM classes first: Media Foundation's entry names a class that must be there.
STDAPI DllRegisterServer() {
  const HRESULT hr = AMovieDllRegisterServer2(TRUE);
  return FAILED(hr) ? hr : RegisterTransform(TRUE);
}

STDAPI DllUnregisterServer() {
  const HRESULT transform = RegisterTransform(FALSE);
  const HRESULT classes = AMovieDllRegisterServer2(FALSE);
  return FAILED(transform) ? transform : classes;
}
