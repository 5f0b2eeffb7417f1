// A transform made in process, as the module's class factory makes it, with MF started for
// the whole test program.
#pragma once

#include <gtest/gtest.h>

#include "kvsubpic_transform.h"
#include "mf_test_support.h"

inline ComPtr<IMFTransform> NewTransform() {
  static MfSession mf;
  EXPECT_EQ(S_OK, mf.Result());
  ComPtr<IMFTransform> transform;
  HRESULT hr = S_OK;
  CUnknown* made = KVSubPicTransform::CreateInstance(nullptr, &hr);
  EXPECT_EQ(S_OK, hr);
  if (made) made->NonDelegatingQueryInterface(IID_IMFTransform, transform.OutVoid());
  return transform;
}
