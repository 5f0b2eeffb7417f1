#include "media_types.h"

#include <amvideo.h>
#include <dvdmedia.h>
#include <uuids.h>

// FOURCC 'I420' in the subtype form of every FOURCC: XXXXXXXX-0000-0010-8000-00AA00389B71.
const GUID KV_MEDIASUBTYPE_I420 = {
    0x30323449, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

const AcceptedSubtype kAcceptedSubtypes[kAcceptedSubtypeCount] = {
    {&MEDIASUBTYPE_ARGB32, FRAME_ARGB32, FRAME_FAMILY_RGB},
    {&MEDIASUBTYPE_RGB32, FRAME_RGB32, FRAME_FAMILY_RGB},
    {&MEDIASUBTYPE_RGB24, FRAME_RGB24, FRAME_FAMILY_RGB},
    {&MEDIASUBTYPE_YUY2, FRAME_YUY2, FRAME_FAMILY_YUY2},
    {&MEDIASUBTYPE_NV12, FRAME_NV12, FRAME_FAMILY_YUV420},
    {&MEDIASUBTYPE_YV12, FRAME_YV12, FRAME_FAMILY_YUV420},
    {&MEDIASUBTYPE_IYUV, FRAME_IYUV, FRAME_FAMILY_YUV420},
    {&KV_MEDIASUBTYPE_I420, FRAME_I420, FRAME_FAMILY_YUV420},
    {&MEDIASUBTYPE_UYVY, FRAME_UYVY, FRAME_FAMILY_YUY2},
};

namespace {

const AcceptedSubtype* Find(const AM_MEDIA_TYPE* type) {
  if (!type) return nullptr;
  for (const AcceptedSubtype& accepted : kAcceptedSubtypes) {
    if (type->subtype == *accepted.subtype) return &accepted;
  }
  return nullptr;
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
  if (!BlockHolds(*type, info1 ? sizeof(VIDEOINFOHEADER) : sizeof(VIDEOINFOHEADER2)))
    return VFW_E_TYPE_NOT_ACCEPTED;
  if (info2) {
    const auto* format = reinterpret_cast<const VIDEOINFOHEADER2*>(type->pbFormat);
    if (format->dwInterlaceFlags & AMINTERLACE_IsInterlaced) return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

HRESULT CheckVideoTransform(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output) {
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

FrameFamily FrameFamilyOfFormat(FrameFormat format) {
  for (const AcceptedSubtype& accepted : kAcceptedSubtypes) {
    if (accepted.format == format) return accepted.family;
  }
  return FRAME_FAMILY_NONE;
}
