// Which Media Foundation video types the transform takes, and the frame layout each one
// gives: the same formats the filter's pins take, named by their MF subtypes.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>

#include <cstddef>

#include "compositor/frame_formats.h"

// The transform's subtypes in the order GetInputAvailableType lists them and the
// registration names them.
struct TransformSubtype {
  const GUID* subtype;
  FrameFormat format;
};
constexpr size_t kTransformSubtypeCount = 9;
extern const TransformSubtype kTransformSubtypes[kTransformSubtypeCount];

// A type the transform accepted, read once: everything a frame's layout needs.
struct TransformType {
  FrameFormat format = FRAME_FORMAT_NONE;
  GUID subtype = GUID_NULL;
  LONG width = 0;
  LONG height = 0;
  // Bytes from one row to the next of a contiguous frame: MF_MT_DEFAULT_STRIDE when the
  // type has it (negative: bottom-up RGB), else the format's own (top-down).
  LONG stride = 0;
  // A contiguous frame of that stride, every plane included.
  DWORD frameBytes = 0;
};

// The family of a format in the compositor's table; FRAME_FAMILY_NONE for none.
FrameFamily FamilyOfFormat(FrameFormat format);

// Bytes a row of the format's first plane needs at this width (no padding).
LONG MinimumRowBytes(FrameFormat format, LONG width);

// The stride of a type without MF_MT_DEFAULT_STRIDE, and of a buffer's contiguous form:
// DWORD-aligned rows for RGB, the bare row for the YUV formats, top-down for all.
LONG DefaultStride(FrameFormat format, LONG width);

// Bytes of a frame whose first plane's rows are |stride| apart (4:2:0 chroma rows half that
// for YV12 and I420, as long as NV12's interleaved rows); 0 when it does not fit 32 bits.
DWORD FrameBytesAtStride(FrameFormat format, LONG height, LONG stride);

// S_OK and *read filled for a progressive uncompressed video type of one of the subtypes,
// with a frame size and (if any) a stride that fits it; MF_E_INVALIDMEDIATYPE otherwise.
HRESULT ReadTransformType(IMFMediaType* type, TransformType* read);

// The partial type listed at index: major type and subtype only. MF_E_NO_MORE_TYPES past
// the end.
HRESULT MakeListedType(DWORD index, IMFMediaType** type);
