// The Kestrova Sub-Picture Transform: the filter's overlay for Media Foundation hosts, a
// synchronous video effect with one input and one output stream. The output sample is
// the input sample, with the picture blended into its buffer.
#pragma once

#include <windows.h>
#include <mfidl.h>
#include <mftransform.h>

#include "compositor/frame_compositor.h"
#include "kvsubpic.h"
#include "platform/baseclasses/streams.h"
#include "transform_types.h"

#define KVSUBPIC_TRANSFORM_NAME L"Kestrova Sub-Picture Transform"

class KVSubPicTransform : public CUnknown,
                          public IMFTransform,
                          public IKVSubPic2,
                          public IFileSinkFilter,
                          public IPersistStream {
 public:
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* phr);

  DECLARE_IUNKNOWN;
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IMFTransform
  STDMETHODIMP GetStreamLimits(DWORD* inputMinimum, DWORD* inputMaximum, DWORD* outputMinimum,
                               DWORD* outputMaximum) override;
  STDMETHODIMP GetStreamCount(DWORD* inputs, DWORD* outputs) override;
  STDMETHODIMP GetStreamIDs(DWORD inputSize, DWORD* inputIds, DWORD outputSize,
                            DWORD* outputIds) override;
  STDMETHODIMP GetInputStreamInfo(DWORD stream, MFT_INPUT_STREAM_INFO* info) override;
  STDMETHODIMP GetOutputStreamInfo(DWORD stream, MFT_OUTPUT_STREAM_INFO* info) override;
  STDMETHODIMP GetAttributes(IMFAttributes** attributes) override;
  STDMETHODIMP GetInputStreamAttributes(DWORD stream, IMFAttributes** attributes) override;
  STDMETHODIMP GetOutputStreamAttributes(DWORD stream, IMFAttributes** attributes) override;
  STDMETHODIMP DeleteInputStream(DWORD stream) override;
  STDMETHODIMP AddInputStreams(DWORD count, DWORD* ids) override;
  STDMETHODIMP GetInputAvailableType(DWORD stream, DWORD index, IMFMediaType** type) override;
  STDMETHODIMP GetOutputAvailableType(DWORD stream, DWORD index, IMFMediaType** type) override;
  STDMETHODIMP SetInputType(DWORD stream, IMFMediaType* type, DWORD flags) override;
  STDMETHODIMP SetOutputType(DWORD stream, IMFMediaType* type, DWORD flags) override;
  STDMETHODIMP GetInputCurrentType(DWORD stream, IMFMediaType** type) override;
  STDMETHODIMP GetOutputCurrentType(DWORD stream, IMFMediaType** type) override;
  STDMETHODIMP GetInputStatus(DWORD stream, DWORD* flags) override;
  STDMETHODIMP GetOutputStatus(DWORD* flags) override;
  STDMETHODIMP SetOutputBounds(LONGLONG lower, LONGLONG upper) override;
  STDMETHODIMP ProcessEvent(DWORD stream, IMFMediaEvent* event) override;
  STDMETHODIMP ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) override;
  STDMETHODIMP ProcessInput(DWORD stream, IMFSample* sample, DWORD flags) override;
  STDMETHODIMP ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers,
                             DWORD* status) override;

  // IKVSubPic and IFileSinkFilter: the filter's own, on the same compositor code.
  STDMETHODIMP SetSubPicture(HBITMAP bitmap, void* pixels, BITMAPINFO* info) override;
  STDMETHODIMP SetRegions(RECT* regions, int count) override;
  STDMETHODIMP SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;
  // IKVSubPic2: the time window is read against the MF sample time (100 ns units, as
  // REFERENCE_TIME; MF has no segment start).
  STDMETHODIMP SetPlacement(const KVSUBPIC_PLACEMENT* placement) override;
  STDMETHODIMP GetPlacement(KVSUBPIC_PLACEMENT* placement) override;
  STDMETHODIMP SetTimeWindow(REFERENCE_TIME start, REFERENCE_TIME stop, REFERENCE_TIME fadeIn,
                             REFERENCE_TIME fadeOut) override;
  STDMETHODIMP GetTimeWindow(REFERENCE_TIME* start, REFERENCE_TIME* stop, REFERENCE_TIME* fadeIn,
                             REFERENCE_TIME* fadeOut) override;
  // IPersistStream: the filter's saved state, under the transform's class.
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  STDMETHODIMP IsDirty() override;
  STDMETHODIMP Load(IStream* stream) override;
  STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

 private:
  KVSubPicTransform(LPUNKNOWN outer, HRESULT* phr);
  ~KVSubPicTransform() override;

  // Under m_csStream.
  HRESULT ComposeHeld(IMFSample* sample);
  void DropHeld();
  // One stream's type set (or cleared, type null) once the other's allows it.
  HRESULT SetStreamType(bool input, IMFMediaType* type, DWORD flags);
  HRESULT CurrentType(bool input, IMFMediaType** type);
  HRESULT AvailableType(bool input, DWORD index, IMFMediaType** type);

  FrameCompositor m_Compositor;
  // Guards the types and the held sample: the streaming side. The picture has the
  // compositor's own lock, so the host's picture calls never wait on this one.
  CCritSec m_csStream;
  IMFMediaType* m_pInputType = nullptr;
  IMFMediaType* m_pOutputType = nullptr;
  TransformType m_Type;  // read from the input type (or the output type, set first)
  IMFSample* m_pHeld = nullptr;
  IMFAttributes* m_pAttributes = nullptr;
};
