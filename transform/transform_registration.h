// The transform's entry in Media Foundation's registry of transforms, beside its COM class.
#pragma once

#include <windows.h>

// TRUE: MFTRegister under MFT_CATEGORY_VIDEO_EFFECT with the subtypes it takes on both
// streams. FALSE: MFTUnregister; a transform that was not registered is not an error.
HRESULT RegisterTransform(BOOL bRegister);
