/*
 * Decides which media types the pins accept and translates an accepted subtype into its frame
 * format and family, every answer about a subtype coming from the one table lookup in Find.
 */
#include "media_types.h"

#include <amvideo.h>
#include <dvdmedia.h>
#include <uuids.h>

namespace {

const AcceptedSubtype* Find(const AM_MEDIA_TYPE* type) {
  return type ? FindAcceptedSubtype(type->subtype) : nullptr;
}

bool HasAcceptedSubtype(const AM_MEDIA_TYPE& type) { return Find(&type) != nullptr; }

// A peer's format block is only read where cbFormat says it has the whole structure.
bool BlockHolds(const AM_MEDIA_TYPE& type, size_t size) {
  return type.pbFormat != nullptr && type.cbFormat >= size;
}

}  // namespace

HRESULT CheckVideoType(const AM_MEDIA_TYPE* type) {
  if (!type) return VFW_E_TYPE_NOT_ACCEPTED;
  if (type->majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
  const bool info1 = type->formattype == FORMAT_VideoInfo;
  const bool info2 = type->formattype == FORMAT_VideoInfo2;
  if (!info1 && !info2) return VFW_E_TYPE_NOT_ACCEPTED;
  if (!HasAcceptedSubtype(*type)) return VFW_E_TYPE_NOT_ACCEPTED;
  // Has to come before the cast below: the format type only names a structure, and a block that is
  // null or shorter than it would be read past its end.
  if (!BlockHolds(*type, info1 ? sizeof(VIDEOINFOHEADER) : sizeof(VIDEOINFOHEADER2)))
    return VFW_E_TYPE_NOT_ACCEPTED;
  if (info2) {
    const auto* format = reinterpret_cast<const VIDEOINFOHEADER2*>(type->pbFormat);
    if (format->dwInterlaceFlags & AMINTERLACE_IsInterlaced) return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

HRESULT CheckVideoTransform(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output) {
  // The input itself is only tested for null; comparing its subtype with that of the output, which
  // has just passed the full test, is what ties it to the table.
  if (!input || CheckVideoType(output) != S_OK) return E_INVALIDARG;
  if (input->subtype != output->subtype) return E_INVALIDARG;
  return S_OK;
}

FrameFormat FrameFormatOf(const AM_MEDIA_TYPE* type) {
  const AcceptedSubtype* accepted = Find(type);
  return accepted ? accepted->format : FRAME_FORMAT_NONE;
}

FrameFamily FrameFamilyOf(const AM_MEDIA_TYPE* type) {
  const AcceptedSubtype* accepted = Find(type);
  return accepted ? accepted->family : FRAME_FAMILY_NONE;
}
