// Media Foundation pieces for the transform's tests: types, samples over memory and 2D
// buffers, and one frame pushed through a transform.
#pragma once

#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mftransform.h>

#include <cstring>
#include <vector>

#include "platform/com_ptr.h"

// MF for the whole test program.
class MfSession {
 public:
  MfSession() : m_hr(MFStartup(MF_VERSION, MFSTARTUP_FULL)) {}
  ~MfSession() {
    if (SUCCEEDED(m_hr)) MFShutdown();
  }
  HRESULT Result() const { return m_hr; }

 private:
  HRESULT m_hr;
};

struct TypeFields {
  const GUID* subtype;
  UINT32 width, height;
  bool hasStride = false;
  INT32 stride = 0;
  bool hasInterlace = false;
  UINT32 interlace = 0;
};

inline ComPtr<IMFMediaType> MakeVideoType(const TypeFields& f) {
  ComPtr<IMFMediaType> type;
  if (FAILED(MFCreateMediaType(type.Out()))) return type;
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, *f.subtype);
  MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, f.width, f.height);
  if (f.hasStride) type->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(f.stride));
  if (f.hasInterlace) type->SetUINT32(MF_MT_INTERLACE_MODE, f.interlace);
  return type;
}

// A sample of one memory buffer holding bytes, its current length length (all of bytes
// when -1).
inline ComPtr<IMFSample> MemorySample(const std::vector<BYTE>& bytes, LONGLONG time = 0,
                                      long length = -1) {
  ComPtr<IMFSample> sample;
  ComPtr<IMFMediaBuffer> buffer;
  const DWORD size = static_cast<DWORD>(bytes.size());
  if (FAILED(MFCreateMemoryBuffer(size, buffer.Out()))) return sample;
  BYTE* data = nullptr;
  buffer->Lock(&data, nullptr, nullptr);
  std::memcpy(data, bytes.data(), size);
  buffer->Unlock();
  buffer->SetCurrentLength(length < 0 ? size : static_cast<DWORD>(length));
  MFCreateSample(sample.Out());
  sample->AddBuffer(buffer.Get());
  sample->SetSampleTime(time);
  sample->SetSampleDuration(400000);
  return sample;
}

inline std::vector<BYTE> SampleBytes(IMFSample* sample) {
  std::vector<BYTE> bytes;
  ComPtr<IMFMediaBuffer> buffer;
  if (FAILED(sample->GetBufferByIndex(0, buffer.Out()))) return bytes;
  BYTE* data = nullptr;
  DWORD length = 0;
  if (FAILED(buffer->Lock(&data, nullptr, &length))) return bytes;
  bytes.assign(data, data + length);
  buffer->Unlock();
  return bytes;
}

// ProcessInput then ProcessOutput; the sample that came out, or null (with *hr) on failure.
inline ComPtr<IMFSample> PushFrame(IMFTransform* transform, IMFSample* sample, HRESULT* hr) {
  ComPtr<IMFSample> out;
  *hr = transform->ProcessInput(0, sample, 0);
  if (FAILED(*hr)) return out;
  MFT_OUTPUT_DATA_BUFFER output = {};
  DWORD status = 0;
  *hr = transform->ProcessOutput(0, 1, &output, &status);
  if (output.pEvents) output.pEvents->Release();
  if (SUCCEEDED(*hr)) *out.Out() = output.pSample;
  return out;
}

inline HRESULT SetBothTypes(IMFTransform* transform, IMFMediaType* type) {
  HRESULT hr = transform->SetInputType(0, type, 0);
  if (SUCCEEDED(hr)) hr = transform->SetOutputType(0, type, 0);
  return hr;
}
