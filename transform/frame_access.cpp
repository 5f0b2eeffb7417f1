#include "frame_access.h"

#include <cstdint>

LockedFrame::~LockedFrame() {
  if (m_2d) {
    m_2d->Unlock2D();
    m_2d->Release();
  } else if (m_buffer) {
    m_buffer->Unlock();
  }
}

bool LockedFrame::Take2D(const TransformType& type, BYTE* scan0, LONG pitch, const BYTE* start,
                         DWORD length) {
  const int64_t magnitude = pitch < 0 ? -static_cast<int64_t>(pitch) : pitch;
  if (!scan0 || magnitude < MinimumRowBytes(type.format, type.width) || magnitude > INT32_MAX)
    return false;
  // Only RGB comes bottom-up; Lock2D gives its top row, which in memory is its last.
  const bool bottomUp = pitch < 0;
  if (bottomUp && FamilyOfFormat(type.format) != FRAME_FAMILY_RGB) return false;
  BYTE* bits = bottomUp ? scan0 + static_cast<intptr_t>(pitch) * (type.height - 1) : scan0;
  const DWORD bytes = FrameBytesAtStride(type.format, type.height, static_cast<LONG>(magnitude));
  if (bytes == 0 || bits < start ||
      static_cast<uint64_t>(bits - start) + bytes > static_cast<uint64_t>(length))
    return false;
  m_bits = bits;
  m_bytes = bytes;
  m_pitch = static_cast<LONG>(magnitude);
  m_bottomUp = bottomUp;
  return true;
}

HRESULT LockedFrame::Lock(IMFMediaBuffer* buffer, const TransformType& type) {
  if (!buffer || m_buffer || m_2d) return E_UNEXPECTED;
  // Lock2DSize says where the surface ends, so every plane is checked against it.
  IMF2DBuffer2* sized = nullptr;
  if (SUCCEEDED(buffer->QueryInterface(IID_IMF2DBuffer2, reinterpret_cast<void**>(&sized)))) {
    BYTE* scan0 = nullptr;
    BYTE* start = nullptr;
    LONG pitch = 0;
    DWORD length = 0;
    if (SUCCEEDED(sized->Lock2DSize(MF2DBuffer_LockFlags_ReadWrite, &scan0, &pitch, &start,
                                    &length))) {
      m_2d = sized;
      Take2D(type, scan0, pitch, start, length);
      return S_OK;
    }
    sized->Release();
  }
  IMF2DBuffer* twoD = nullptr;
  if (SUCCEEDED(buffer->QueryInterface(IID_IMF2DBuffer, reinterpret_cast<void**>(&twoD)))) {
    BYTE* scan0 = nullptr;
    LONG pitch = 0;
    if (SUCCEEDED(twoD->Lock2D(&scan0, &pitch))) {
      m_2d = twoD;
      // Without Lock2DSize: a surface as tall as its contiguous form, which must hold the
      // frame.
      DWORD contiguous = 0;
      const DWORD needed =
          FrameBytesAtStride(type.format, type.height, DefaultStride(type.format, type.width));
      if (SUCCEEDED(twoD->GetContiguousLength(&contiguous)) && contiguous >= needed && scan0) {
        const int64_t magnitude = pitch < 0 ? -static_cast<int64_t>(pitch) : pitch;
        const BYTE* start =
            pitch < 0 ? scan0 + static_cast<intptr_t>(pitch) * (type.height - 1) : scan0;
        Take2D(type, scan0, pitch, start,
               FrameBytesAtStride(type.format, type.height,
                                  magnitude > INT32_MAX ? 0 : static_cast<LONG>(magnitude)));
      }
      return S_OK;
    }
    twoD->Release();
  }
  BYTE* data = nullptr;
  DWORD maxLength = 0, length = 0;
  const HRESULT hr = buffer->Lock(&data, &maxLength, &length);
  if (FAILED(hr)) return hr;
  m_buffer = buffer;
  // A contiguous buffer has the type's layout: its first byte is the top row, or the
  // bottom one for a negative stride.
  if (!data || length < type.frameBytes) return S_OK;
  m_bits = data;
  m_pitch = type.stride < 0 ? -type.stride : type.stride;
  m_bottomUp = type.stride < 0;
  m_bytes = type.frameBytes;
  return S_OK;
}

bool DescribeFrame(const TransformType& type, LONG pitch, bool bottomUp,
                   BITMAPINFOHEADER* header, RECT* frame) {
  *header = BITMAPINFOHEADER();
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biPlanes = 1;
  header->biHeight = type.height;
  switch (FamilyOfFormat(type.format)) {
    case FRAME_FAMILY_RGB: {
      // A DIB row is biWidth pixels rounded up to a DWORD: a pitch that is a multiple of
      // four is the row of pitch / bytes-per-pixel pixels (rounded down).
      const WORD bits = type.format == FRAME_RGB24 ? 24 : 32;
      if (pitch % 4 != 0) return false;
      header->biBitCount = bits;
      header->biWidth = pitch / (bits / 8);
      header->biHeight = bottomUp ? type.height : -type.height;
      break;
    }
    case FRAME_FAMILY_YUY2:
      // The packed blend takes its row length from biSizeImage over the rows.
      header->biBitCount = 16;
      header->biWidth = type.width;
      break;
    case FRAME_FAMILY_YUV420:
      // Planar rows are biWidth long, the chroma's half that; odd sizes pass unchanged
      // in the filter and so here.
      if (type.width % 2 != 0 || type.height % 2 != 0 || pitch % 2 != 0) return false;
      header->biBitCount = 12;
      header->biWidth = pitch;
      break;
    case FRAME_FAMILY_NONE:
      return false;
  }
  header->biCompression = FamilyOfFormat(type.format) == FRAME_FAMILY_RGB ? BI_RGB
                                                                          : type.subtype.Data1;
  header->biSizeImage = FrameBytesAtStride(type.format, type.height, pitch);
  SetRect(frame, 0, 0, type.width, type.height);
  return true;
}
