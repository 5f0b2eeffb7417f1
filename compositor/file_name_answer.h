// IFileSinkFilter::GetCurFile for any host of a compositor. Windows builds only: the name
// goes to the caller in COM's task allocator.
#pragma once

#include <strmif.h>

#include "frame_compositor.h"

// The picture file's name (empty when none) in CoTaskMemAlloc memory the caller frees;
// type, when given, is cleared: a picture file has no media type. E_POINTER, E_OUTOFMEMORY.
HRESULT AnswerCurFile(const FrameCompositor& compositor, LPOLESTR* fileName,
                      AM_MEDIA_TYPE* type);
