#include "state_stream.h"

#include <vfwmsgs.h>

#include <new>

namespace {

// Reads what the stream gives, in steps, so that a record claiming more than the stream
// holds costs no more memory than the stream does.
HRESULT ReadExactly(IStream* stream, size_t bytes, std::vector<BYTE>* out) {
  const size_t kStep = 1 << 20;
  out->clear();
  while (out->size() < bytes) {
    const size_t at = out->size();
    const size_t step = bytes - at < kStep ? bytes - at : kStep;
    out->resize(at + step);
    ULONG got = 0;
    const HRESULT hr = stream->Read(out->data() + at, static_cast<ULONG>(step), &got);
    if (FAILED(hr)) return hr;
    if (got != step) return E_FAIL;
  }
  return S_OK;
}

}  // namespace

HRESULT StateSizeMax(const FrameCompositor& compositor, ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  PersistedState state;
  try {
    compositor.CaptureState(&state, false, nullptr);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  const uint64_t bytes = RecordBytes(state);
  if (!bytes) return STG_E_CANTSAVE;
  size->QuadPart = bytes;
  return S_OK;
}

HRESULT SaveState(FrameCompositor* compositor, IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  PersistedState state;
  std::vector<BYTE> record;
  LONG changes = 0;
  try {
    compositor->CaptureState(&state, true, &changes);
    if (!WriteRecord(state, &record)) return STG_E_CANTSAVE;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  ULONG written = 0;
  const HRESULT hr = stream->Write(record.data(), static_cast<ULONG>(record.size()), &written);
  if (FAILED(hr)) return hr;
  if (written != record.size()) return STG_E_MEDIUMFULL;
  if (clearDirty) compositor->MarkClean(changes);
  return S_OK;
}

HRESULT LoadState(FrameCompositor* compositor, IStream* stream) {
  if (!stream) return E_POINTER;
  try {
    BYTE header[kRecordHeaderBytes];
    ULONG got = 0;
    HRESULT hr = stream->Read(header, sizeof(header), &got);
    if (FAILED(hr)) return hr;
    if (got != sizeof(header)) return E_FAIL;
    uint32_t bodyBytes = 0;
    hr = ReadRecordHeader(header, &bodyBytes);
    if (FAILED(hr)) return hr;
    std::vector<BYTE> body;
    hr = ReadExactly(stream, bodyBytes, &body);
    if (FAILED(hr)) return hr;
    PersistedState state;
    hr = ParseRecordBody(body.data(), body.size(), &state);
    if (FAILED(hr)) return hr;
    return compositor->RestoreState(&state);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
