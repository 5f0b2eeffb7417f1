// The stream error codes the format code returns, for the native build.
#pragma once

#include <windows.h>

#define VFW_E_TYPE_NOT_ACCEPTED ((HRESULT)0x8004022A)
#define VFW_E_INVALID_FILE_VERSION ((HRESULT)0x80040244)
