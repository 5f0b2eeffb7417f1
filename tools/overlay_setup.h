// Hands the overlay filter its picture file and its regions.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <string>
#include <vector>

#include "apply_failure.h"

// regions in picture coordinates; none: the filter's default, the whole picture.
bool GiveOverlayPicture(IBaseFilter* overlay, const std::wstring& picture,
                        const std::vector<RECT>& regions, ApplyFailure* failure);
