// When each track of an MP4 or MOV file starts, from its edit list: the time its first
// sample is shown at, against the media time the sample carries. Wine's GStreamer
// splitter hands on media times and drops the edit lists, so video that an edit list
// starts at 0 (H.264 with B-frames: its first sample at two frames in) comes out late, and
// sound that one delays (an empty edit) comes out at 0; the writer puts each stream back
// by the offset.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct Mp4TrackStart {
  bool video = false;  // a 'vide' track; otherwise 'soun', or another kind
  bool audio = false;
  // 100 ns units: presentation time = media time + offset. The empty edits at the start
  // (a delay), less the media time the first edit starts from.
  LONGLONG offset = 0;
  // Sound: its first sample description's rate and channels (0 when unknown), by which a
  // splitter's streams are told apart.
  DWORD sampleRate = 0;
  WORD channels = 0;
};

// The tracks in file order, from the bytes of a 'moov' box's contents. False when they
// hold no track.
bool ParseMp4TrackStarts(const BYTE* moov, size_t size, std::vector<Mp4TrackStart>* tracks);

// Finds the 'moov' box among the file's top-level boxes (wherever it is: ffmpeg writes it
// last unless told otherwise). False for a file that is not ISO media or holds no track.
bool ReadMp4TrackStarts(const std::wstring& path, std::vector<Mp4TrackStart>* tracks);
