// YUV frames for the filter's tests, laid out by hand from the layouts' definitions.
#pragma once

#include <windows.h>
#include <uuids.h>

#include <vector>

// A frame of a YUV layout with every luma byte y and every chroma byte u or v, laid out
// by hand: packed Y0 U Y1 V or U Y0 V Y1; planar luma plane, then the chroma planes.
inline std::vector<BYTE> YuvFrame(const GUID& subtype, LONG width, LONG rows, BYTE y, BYTE u, BYTE v) {
  std::vector<BYTE> frame;
  if (subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_UYVY) {
    const bool uyvy = subtype == MEDIASUBTYPE_UYVY;
    for (LONG i = 0; i < width * rows / 2; ++i) {
      const BYTE pair[4] = {y, u, y, v}, reordered[4] = {u, y, v, y};
      frame.insert(frame.end(), uyvy ? reordered : pair, (uyvy ? reordered : pair) + 4);
    }
    return frame;
  }
  const size_t blocks = static_cast<size_t>(width / 2) * (rows / 2);
  frame.assign(static_cast<size_t>(width) * rows, y);
  if (subtype == MEDIASUBTYPE_NV12) {
    for (size_t i = 0; i < blocks; ++i) {
      frame.push_back(u);
      frame.push_back(v);
    }
  } else {
    const bool vFirst = subtype == MEDIASUBTYPE_YV12;
    frame.insert(frame.end(), blocks, vFirst ? v : u);
    frame.insert(frame.end(), blocks, vFirst ? u : v);
  }
  return frame;
}
