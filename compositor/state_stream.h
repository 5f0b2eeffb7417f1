// IPersistStream's work for any host of a compositor: the saved record (persisted_state.h)
// written to and read from a host's stream. Windows builds only.
#pragma once

#include <objidl.h>

#include "frame_compositor.h"

// The exact size Save writes. E_POINTER; STG_E_CANTSAVE for a state no record holds (a
// picture side over 65535).
HRESULT StateSizeMax(const FrameCompositor& compositor, ULARGE_INTEGER* size);
// Writes the record; clearDirty makes the compositor clean as of what was written.
HRESULT SaveState(FrameCompositor* compositor, IStream* stream, BOOL clearDirty);
// Reads exactly one record and restores it whole, or refuses it with nothing changed:
// VFW_E_INVALID_FILE_VERSION for another version, E_FAIL for a stream that is short or a
// record that does not hold together, the picture's own failure otherwise.
HRESULT LoadState(FrameCompositor* compositor, IStream* stream);
