// kvsubpic-apply's own source for uncompressed AVI files: one output pin for the video
// stream and one for each PCM audio stream. One thread reads the chunks in file order
// straight into the samples' buffers (RIFF and OpenDML AVIX lists alike, by walking the
// 'movi' lists, so no index is needed), and delivers each to its pin. Under Wine the
// platform's splitter, which copies every frame through GStreamer, is the slowest stage of
// the tool's graph; files this source does not take go through the platform as before.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <string>

// S_OK and *filter when path is an AVI whose one video stream is uncompressed (24- or
// 32-bit BI_RGB, or a raw YUV FOURCC) and whose other streams are PCM or IEEE float audio;
// S_FALSE and no filter for any other file that the platform's splitters may read;
// VFW_E_INVALID_FILE_FORMAT and the reason in *problem (may be null) for an AVI whose
// headers no reader can play, which must not reach a splitter either (Wine's GStreamer
// splitter blocks on several such files).
HRESULT CreateAviSource(const wchar_t* path, IBaseFilter** filter, std::wstring* problem);
// Why the source's stream ended in an error (a frame of the wrong size, audio that is not
// whole blocks), in words; empty when it did not, or for another filter.
std::wstring AviSourceProblem(IBaseFilter* filter);
