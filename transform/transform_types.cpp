#include "transform_types.h"

#include <mferror.h>

#include "mf_platform.h"

#include <cstdint>

const TransformSubtype kTransformSubtypes[kTransformSubtypeCount] = {
    {&MFVideoFormat_NV12, FRAME_NV12}, {&MFVideoFormat_YV12, FRAME_YV12},
    {&MFVideoFormat_I420, FRAME_I420}, {&MFVideoFormat_IYUV, FRAME_IYUV},
    {&MFVideoFormat_YUY2, FRAME_YUY2}, {&MFVideoFormat_UYVY, FRAME_UYVY},
    {&MFVideoFormat_RGB32, FRAME_RGB32}, {&MFVideoFormat_ARGB32, FRAME_ARGB32},
    {&MFVideoFormat_RGB24, FRAME_RGB24},
};

namespace {

// Far beyond any video, and small enough that every product below stays in 64 bits.
constexpr LONG kMaxSide = 1 << 16;

FrameFormat FormatOfSubtype(const GUID& subtype) {
  for (const TransformSubtype& listed : kTransformSubtypes) {
    if (subtype == *listed.subtype) return listed.format;
  }
  return FRAME_FORMAT_NONE;
}

bool IsRgb(FrameFormat format) { return FamilyOfFormat(format) == FRAME_FAMILY_RGB; }

}  // namespace

FrameFamily FamilyOfFormat(FrameFormat format) {
  const AcceptedSubtype* entry = FindFrameFormat(format);
  return entry ? entry->family : FRAME_FAMILY_NONE;
}

LONG DefaultStride(FrameFormat format, LONG width) {
  const LONG row = MinimumRowBytes(format, width);
  return IsRgb(format) ? (row + 3) & ~3 : row;
}

LONG MinimumRowBytes(FrameFormat format, LONG width) {
  switch (format) {
    case FRAME_RGB24:
      return 3 * width;
    case FRAME_RGB32:
    case FRAME_ARGB32:
      return 4 * width;
    case FRAME_YUY2:
    case FRAME_UYVY:
      return 4 * ((width + 1) / 2);
    case FRAME_NV12:
    case FRAME_YV12:
    case FRAME_IYUV:
    case FRAME_I420:
      return width;
    case FRAME_FORMAT_NONE:
      break;
  }
  return 0;
}

DWORD FrameBytesAtStride(FrameFormat format, LONG height, LONG stride) {
  const int64_t pitch = stride < 0 ? -static_cast<int64_t>(stride) : stride;
  int64_t bytes = pitch * height;
  if (FamilyOfFormat(format) == FRAME_FAMILY_YUV420) {
    const int64_t chromaRows = (height + 1) / 2;
    bytes += format == FRAME_NV12 ? pitch * chromaRows : 2 * (pitch / 2) * chromaRows;
  }
  return bytes <= UINT32_MAX ? static_cast<DWORD>(bytes) : 0;
}

HRESULT ReadTransformType(IMFMediaType* type, TransformType* read) {
  if (!type || !read) return MF_E_INVALIDMEDIATYPE;
  GUID major = GUID_NULL;
  GUID subtype = GUID_NULL;
  if (FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) || major != MFMediaType_Video)
    return MF_E_INVALIDMEDIATYPE;
  if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype))) return MF_E_INVALIDMEDIATYPE;
  const FrameFormat format = FormatOfSubtype(subtype);
  if (format == FRAME_FORMAT_NONE) return MF_E_INVALIDMEDIATYPE;

  UINT32 width = 0, height = 0;
  if (FAILED(MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height)) || width == 0 ||
      height == 0 || width > kMaxSide || height > kMaxSide)
    return MF_E_INVALIDMEDIATYPE;
  // Interlaced frames would need the picture drawn per field; unknown and progressive
  // frames are drawn as one picture.
  UINT32 interlace = MFVideoInterlace_Progressive;
  if (SUCCEEDED(type->GetUINT32(MF_MT_INTERLACE_MODE, &interlace)) &&
      interlace != MFVideoInterlace_Progressive && interlace != MFVideoInterlace_Unknown)
    return MF_E_INVALIDMEDIATYPE;

  const LONG w = static_cast<LONG>(width);
  const LONG h = static_cast<LONG>(height);
  LONG stride = DefaultStride(format, w);
  UINT32 given = 0;
  if (SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &given))) {
    stride = static_cast<LONG>(static_cast<INT32>(given));
    // Only RGB comes bottom-up; every stride must hold a row.
    if (stride < 0 && !IsRgb(format)) return MF_E_INVALIDMEDIATYPE;
    const int64_t pitch = stride < 0 ? -static_cast<int64_t>(stride) : stride;
    if (pitch < MinimumRowBytes(format, w)) return MF_E_INVALIDMEDIATYPE;
  }
  const DWORD bytes = FrameBytesAtStride(format, h, stride);
  if (bytes == 0) return MF_E_INVALIDMEDIATYPE;

  read->format = format;
  read->subtype = subtype;
  read->width = w;
  read->height = h;
  read->stride = stride;
  read->frameBytes = bytes;
  return S_OK;
}

HRESULT MakeListedType(DWORD index, IMFMediaType** type) {
  if (!type) return E_POINTER;
  *type = nullptr;
  if (index >= kTransformSubtypeCount) return MF_E_NO_MORE_TYPES;
  IMFMediaType* made = nullptr;
  HRESULT hr = PlatformCreateMediaType(&made);
  if (FAILED(hr)) return hr;
  hr = made->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  if (SUCCEEDED(hr)) hr = made->SetGUID(MF_MT_SUBTYPE, *kTransformSubtypes[index].subtype);
  if (FAILED(hr)) {
    made->Release();
    return hr;
  }
  *type = made;
  return S_OK;
}
