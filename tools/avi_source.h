// kvsubpic-apply's own source for uncompressed AVI files: one output pin for the video
// stream and one for each PCM audio stream. One thread reads the chunks in file order
// straight into the samples' buffers (RIFF and OpenDML AVIX lists alike, by walking the
// 'movi' lists, so no index is needed), and delivers each to its pin. Under Wine the
// platform's splitter, which copies every frame through GStreamer, is the slowest stage of
// the tool's graph; files this source does not take go through the platform as before.
#pragma once

#include <windows.h>
#include <strmif.h>

// S_OK and *filter when path is an AVI whose one video stream is uncompressed (24- or
// 32-bit BI_RGB, or a raw YUV FOURCC) and whose other streams are PCM or IEEE float audio;
// S_FALSE and no filter for any other file, which the platform's splitters may read.
HRESULT CreateAviSource(const wchar_t* path, IBaseFilter** filter);
