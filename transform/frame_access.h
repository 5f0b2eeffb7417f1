// A sample's frame bytes as the compositor needs them: the buffer locked (Lock2D where the
// buffer has it, so its own pitch is used; a contiguous Lock at the type's stride
// otherwise) and the frame described by a bitmap header of that layout.
#pragma once

#include <windows.h>
#include <mfobjects.h>

#include "transform_types.h"

class LockedFrame {
 public:
  LockedFrame() = default;
  ~LockedFrame();
  LockedFrame(const LockedFrame&) = delete;
  LockedFrame& operator=(const LockedFrame&) = delete;

  // S_OK with the buffer locked; Holds() then says whether the whole frame of the type is
  // inside it. A failed lock is returned as it came.
  HRESULT Lock(IMFMediaBuffer* buffer, const TransformType& type);

  bool Holds() const { return m_bytes != 0; }
  // The lowest address of the frame, and the bytes from there that its planes use.
  BYTE* Bits() const { return m_bits; }
  DWORD Bytes() const { return m_bytes; }
  // Bytes from one row to the next, and the row order in memory.
  LONG Pitch() const { return m_pitch; }
  bool BottomUp() const { return m_bottomUp; }

 private:
  // The 2D lock's surface; false when the frame is not inside it.
  bool Take2D(const TransformType& type, BYTE* scan0, LONG pitch, const BYTE* start,
              DWORD length);

  IMFMediaBuffer* m_buffer = nullptr;
  IMF2DBuffer* m_2d = nullptr;
  BYTE* m_bits = nullptr;
  DWORD m_bytes = 0;
  LONG m_pitch = 0;
  bool m_bottomUp = false;
};

// The DIB header and frame rectangle under which the compositor draws this layout into
// the frame exactly as into a DirectShow sample of that type: the rows' length comes from
// the pitch, the frame's size from the type. False for a layout no header can describe
// (a pitch a DIB row cannot have, odd 4:2:0 sizes): such a frame is left as it is.
bool DescribeFrame(const TransformType& type, LONG pitch, bool bottomUp,
                   BITMAPINFOHEADER* header, RECT* frame);
