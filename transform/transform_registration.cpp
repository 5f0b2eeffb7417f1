#include "transform_registration.h"

#include <mfapi.h>

#include "kvsubpic.h"
#include "kvsubpic_transform.h"
#include "mf_platform.h"

namespace {

struct RegisteredTypes {
  RegisteredTypes() {
    for (size_t i = 0; i < kTransformSubtypeCount; ++i)
      types[i] = {MFMediaType_Video, *kTransformSubtypes[i].subtype};
  }
  MFT_REGISTER_TYPE_INFO types[kTransformSubtypeCount];
};

}  // namespace

HRESULT RegisterTransform(BOOL bRegister) {
  if (!bRegister) {
    const HRESULT hr = PlatformUnregisterTransform(CLSID_KVSubPicTransform);
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : hr;
  }
  // Each stream's list is its own: MFTRegister takes them as writable arrays.
  RegisteredTypes input, output;
  constexpr UINT32 count = static_cast<UINT32>(kTransformSubtypeCount);
  return PlatformRegisterTransform(CLSID_KVSubPicTransform, MFT_CATEGORY_VIDEO_EFFECT,
                                   const_cast<LPWSTR>(KVSUBPIC_TRANSFORM_NAME), count,
                                   input.types, count, output.types);
}
