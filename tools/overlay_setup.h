// Hands the overlay filter its picture file and its regions.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <string>
#include <vector>

#include "apply_failure.h"
#include "kvsubpic.h"
#include "placement.h"

// Each region cut to the picture (0, 0, width, height). One that keeps no pixel is left
// out, with a warning that says why.
std::vector<RECT> ClipRegionsToPicture(const std::vector<RECT>& regions, LONG width,
                                       LONG height, std::vector<std::wstring>* warnings);

// True when the file starts like a PNG, JPEG, GIF, BMP or TIFF: a picture of a known kind
// that GDI+ cannot read is then damaged rather than of a foreign format.
bool LooksLikePicture(const BYTE* head, size_t size);

// regions in picture coordinates; none: the filter's default, the whole picture. The
// regions are clipped to the picture first; warnings receive what was left out.
bool GiveOverlayPicture(IUnknown* overlay, const std::wstring& picture,
                        const std::vector<RECT>& regions, std::vector<std::wstring>* warnings,
                        ApplyFailure* failure);

// Placement and opacity (placement null: left as the filter has them) and the time window
// (window null: likewise) through IKVSubPic2.
bool GiveOverlayPlacement(IUnknown* overlay, const KVSUBPIC_PLACEMENT* placement,
                          const TimeWindow* window, ApplyFailure* failure);

// The window on the times the overlay sees, for a stream whose times the writer moves by
// offset (presentation = sample time + offset): start and stop less the offset, saturated
// to the REFERENCE_TIME range; the fades, lengths, as they are.
TimeWindow WindowOnSampleTimes(const TimeWindow& window, REFERENCE_TIME offset);
