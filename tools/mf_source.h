// kvsubpic-apply's source for --engine mf: Media Foundation's Source Reader reads and
// decodes the input, every video sample goes through the overlay transform, and the
// frames and the sound come out of the pins of a DirectShow source filter, for the tool's
// own AVI writer. One pin for the video ("Video", first), one for each audio stream
// (decoded to PCM or IEEE float). One thread reads the samples in the reader's order and
// delivers each to its pin; the times are the reader's. A failure to read or to draw
// ends the stream with EC_ERRORABORT.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <mftransform.h>

#include <string>

// S_OK and *filter, the transform's types set to the decoder's. Otherwise a failure, with
// what failed in *problem: MF_E_UNSUPPORTED_BYTESTREAM_TYPE (or another failure of the
// reader) for an input nothing reads, MF_E_INVALIDMEDIATYPE for video the decoders give in
// no type the transform takes, and for audio that cannot be decoded to PCM.
// Media Foundation must be started (MFStartup) for the life of the filter.
HRESULT CreateMfSource(const wchar_t* path, IMFTransform* overlay, bool audio,
                       IBaseFilter** filter, std::wstring* problem);
