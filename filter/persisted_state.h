// The record a filter saves into a host's stream (a graph file) and loads back: the
// picture's source, the regions, the placement and the time window. Plain bytes, the same
// in both widths; no COM here, so the format builds and is fuzzed natively too.
//
// Version 1, every field little-endian:
//   DWORD  version (1)
//   DWORD  body bytes that follow (at most kMaxRecordBody)
//   body:
//   DWORD  picture source: 0 none, 1 file, 2 pixels
//     file:   DWORD name length in characters (1..259), then that many UTF-16 units
//     pixels: LONG width, LONG height (each 1..65535), then width * height * 4 bytes,
//             B, G, R, A with straight alpha, rows bottom-up
//   DWORD  region count (0 without a picture), then each region as LONG left, top, right,
//          bottom
//   DWORD  placement mode, DWORD anchor, LONG margin x, LONG margin y, LONG width,
//          LONG height, DWORD opacity
//   LONGLONG window start, stop, fade in, fade out (100 ns units)
// The body holds exactly these fields: a later version appends and counts up.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "placement.h"

const DWORD kRecordVersion = 1;
const size_t kRecordHeaderBytes = 8;
// A bound on what a stream may make us read and hold: a 16384 x 16384 picture fits.
const uint32_t kMaxRecordBody = 0x40000000;
const LONG kMaxPersistedSide = 65535;
const size_t kMaxPersistedName = 259;

enum PictureSource : DWORD {
  PICTURE_NONE = 0,
  PICTURE_FILE = 1,
  PICTURE_PIXELS = 2,
};

struct PersistedState {
  PictureSource source = PICTURE_NONE;
  std::basic_string<WCHAR> fileName;  // PICTURE_FILE
  LONG width = 0;                     // PICTURE_PIXELS
  LONG height = 0;
  std::vector<BYTE> pixels;  // width * height * 4, rows bottom-up
  std::vector<RECT> regions;
  KVSUBPIC_PLACEMENT placement = DefaultPlacement();  // cbSize is not saved
  TimeWindow window = DefaultTimeWindow();
};

// The whole record's size, header included, from the sides alone (the pixels need not be
// there); 0 when the state has no valid record (a picture side or a name out of bounds, a
// body over kMaxRecordBody).
uint64_t RecordBytes(const PersistedState& state);

// The record for the state; false (and *record empty) when RecordBytes is 0 or the pixels
// do not match the sides.
bool WriteRecord(const PersistedState& state, std::vector<BYTE>* record);

// The body's size from a header: S_OK, VFW_E_INVALID_FILE_VERSION for a version other than
// this one, E_FAIL for a body over the bound.
HRESULT ReadRecordHeader(const BYTE (&header)[kRecordHeaderBytes], uint32_t* bodyBytes);

// Parses a body of exactly bodyBytes. S_OK with *state filled, or E_FAIL for a body whose
// counts and sizes do not match it exactly, a source, side or name out of bounds, or a
// placement or window the filter would refuse; *state is then unspecified.
HRESULT ParseRecordBody(const BYTE* body, size_t bodyBytes, PersistedState* state);
