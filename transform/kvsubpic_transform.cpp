/*
 * Draws a picture onto video frames as a Media Foundation transform that holds at most one sample.
 * ProcessInput keeps a reference in m_pHeld; ProcessOutput takes it out, lets ComposeHeld draw
 * into the sample's own buffer and hands that same sample on, or copies it into one the host
 * brought. Both stream types must be set first and agree in subtype and size; m_Type is the layout
 * read from them. m_csStream guards the types, the held sample and the attributes, while picture,
 * regions, placement, time window and saved state go straight to m_Compositor.
 */
#include "kvsubpic_transform.h"

#include <mfapi.h>
#include <mferror.h>

#include <cstring>
#include <new>

#include "compositor/file_name_answer.h"
#include "compositor/state_stream.h"
#include "frame_access.h"
#include "mf_platform.h"

namespace {

// The frames of every type arrive whole, one a sample and buffer, and are written where
// they lie.
constexpr DWORD kInputStreamFlags = MFT_INPUT_STREAM_WHOLE_SAMPLES |
                                    MFT_INPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER |
                                    MFT_INPUT_STREAM_FIXED_SAMPLE_SIZE |
                                    MFT_INPUT_STREAM_PROCESSES_IN_PLACE;
// PROVIDES_SAMPLES, because what comes out is the input sample itself: a host may leave pSample
// null and receives the reference there.
constexpr DWORD kOutputStreamFlags =
    MFT_OUTPUT_STREAM_WHOLE_SAMPLES | MFT_OUTPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER |
    MFT_OUTPUT_STREAM_FIXED_SAMPLE_SIZE | MFT_OUTPUT_STREAM_PROVIDES_SAMPLES;

// Makes a separate type with the same attributes, so that a holder who edits one does not change
// the other. On success the caller owns the one reference; on failure *copy stays null.
HRESULT CopyType(IMFMediaType* source, IMFMediaType** copy) {
  *copy = nullptr;
  IMFMediaType* made = nullptr;
  HRESULT hr = PlatformCreateMediaType(&made);
  if (FAILED(hr)) return hr;
  hr = source->CopyAllItems(made);
  if (FAILED(hr)) {
    made->Release();
    return hr;
  }
  *copy = made;
  return S_OK;
}

// The output buffer a host brought, though the transform offers its own: the composed
// frame is copied into it, with the sample's times.
HRESULT CopySample(IMFSample* from, IMFSample* to) {
  IMFMediaBuffer* source = nullptr;
  IMFMediaBuffer* target = nullptr;
  HRESULT hr = from->ConvertToContiguousBuffer(&source);
  // A host sample of several buffers is merged into one that replaces them in the sample, so bytes
  // written to target do arrive in the host's sample.
  if (SUCCEEDED(hr)) hr = to->ConvertToContiguousBuffer(&target);
  if (SUCCEEDED(hr)) {
    BYTE* in = nullptr;
    BYTE* out = nullptr;
    DWORD inLength = 0, outMax = 0;
    hr = source->Lock(&in, nullptr, &inLength);
    if (SUCCEEDED(hr)) {
      hr = target->Lock(&out, &outMax, nullptr);
      if (SUCCEEDED(hr)) {
        // Measured against the buffer's capacity, since the current length of a fresh buffer is 0.
        // A frame of 1000 bytes for a buffer of 800 ends here with nothing copied.
        if (outMax < inLength) {
          hr = MF_E_BUFFERTOOSMALL;
        } else {
          std::memcpy(out, in, inLength);
          // Writing through the locked pointer does not move the buffer's length, so without this
          // a reader would still see the old one.
          hr = target->SetCurrentLength(inLength);
        }
        target->Unlock();
      }
      source->Unlock();
    }
  }
  LONGLONG value = 0;
  // A sample may lawfully carry no time or duration: the failed getter then skips the setter and
  // leaves hr a success.
  if (SUCCEEDED(hr) && SUCCEEDED(from->GetSampleTime(&value))) hr = to->SetSampleTime(value);
  if (SUCCEEDED(hr) && SUCCEEDED(from->GetSampleDuration(&value)))
    hr = to->SetSampleDuration(value);
  if (target) target->Release();
  if (source) source->Release();
  return hr;
}

}  // namespace

CUnknown* WINAPI KVSubPicTransform::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  CUnknown* transform = new (std::nothrow) KVSubPicTransform(outer, phr);
  // When the nothrow new gives null the constructor has not run, so nobody else could have put the
  // failure into phr.
  if (!transform && phr) *phr = E_OUTOFMEMORY;
  return transform;
}

KVSubPicTransform::KVSubPicTransform(LPUNKNOWN outer, HRESULT* phr)
    : CUnknown(nullptr, outer, phr) {
  // As the filter: the transform still comes into being, and its picture calls answer
  // E_UNEXPECTED.
  if (!m_Compositor.Utility())
    OutputDebugStringW(L"KVSubPic: out of memory to create ImgUtility");
}

KVSubPicTransform::~KVSubPicTransform() {
  // A sample accepted by ProcessInput but never fetched is still owned here.
  DropHeld();
  if (m_pInputType) m_pInputType->Release();
  if (m_pOutputType) m_pOutputType->Release();
  if (m_pAttributes) m_pAttributes->Release();
}

// The owner's QueryInterface leads here, so an aggregating outer object is asked first. An
// interface missing from this list cannot be reached by clients, even if the class implements it.
STDMETHODIMP KVSubPicTransform::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMFTransform) return GetInterface(static_cast<IMFTransform*>(this), ppv);
  if (riid == IID_IKVSubPic) return GetInterface(static_cast<IKVSubPic*>(this), ppv);
  if (riid == IID_IKVSubPic2) return GetInterface(static_cast<IKVSubPic2*>(this), ppv);
  if (riid == IID_IPersistStream) return GetInterface(static_cast<IPersistStream*>(this), ppv);
  if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
  if (riid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP KVSubPicTransform::GetStreamLimits(DWORD* inputMinimum, DWORD* inputMaximum,
                                                DWORD* outputMinimum, DWORD* outputMaximum) {
  if (!inputMinimum || !inputMaximum || !outputMinimum || !outputMaximum) return E_POINTER;
  *inputMinimum = *inputMaximum = *outputMinimum = *outputMaximum = 1;
  return S_OK;
}

STDMETHODIMP KVSubPicTransform::GetStreamCount(DWORD* inputs, DWORD* outputs) {
  if (!inputs || !outputs) return E_POINTER;
  *inputs = *outputs = 1;
  return S_OK;
}

// Fixed streams numbered from 0: the documented answer is E_NOTIMPL.
STDMETHODIMP KVSubPicTransform::GetStreamIDs(DWORD, DWORD*, DWORD, DWORD*) { return E_NOTIMPL; }

STDMETHODIMP KVSubPicTransform::GetInputStreamInfo(DWORD stream, MFT_INPUT_STREAM_INFO* info) {
  if (!info) return E_POINTER;
  if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
  CAutoLock lock(&m_csStream);
  *info = MFT_INPUT_STREAM_INFO();
  info->dwFlags = kInputStreamFlags;
  // Follows the type in force, so a host has to ask again after changing types.
  info->cbSize = m_Type.frameBytes;
  return S_OK;
}

STDMETHODIMP KVSubPicTransform::GetOutputStreamInfo(DWORD stream, MFT_OUTPUT_STREAM_INFO* info) {
  if (!info) return E_POINTER;
  if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
  CAutoLock lock(&m_csStream);
  *info = MFT_OUTPUT_STREAM_INFO();
  info->dwFlags = kOutputStreamFlags;
  info->cbSize = m_Type.frameBytes;
  return S_OK;
}

STDMETHODIMP KVSubPicTransform::GetAttributes(IMFAttributes** attributes) {
  if (!attributes) return E_POINTER;
  *attributes = nullptr;
  CAutoLock lock(&m_csStream);
  // Made on the first call and kept, so later calls return the same object with whatever the host
  // has set on it.
  if (!m_pAttributes) {
    IMFAttributes* made = nullptr;
    HRESULT hr = PlatformCreateAttributes(&made, 1);
    if (FAILED(hr)) return hr;
    // System-memory buffers only.
    hr = made->SetUINT32(MF_SA_D3D_AWARE, FALSE);
    if (FAILED(hr)) {
      made->Release();
      return hr;
    }
    // Stored only once the attribute is in it: a failed attempt leaves the member null and the
    // next call starts afresh.
    m_pAttributes = made;
  }
  m_pAttributes->AddRef();
  *attributes = m_pAttributes;
  return S_OK;
}

STDMETHODIMP KVSubPicTransform::GetInputStreamAttributes(DWORD, IMFAttributes**) {
  return E_NOTIMPL;
}
STDMETHODIMP KVSubPicTransform::GetOutputStreamAttributes(DWORD, IMFAttributes**) {
  return E_NOTIMPL;
}
STDMETHODIMP KVSubPicTransform::DeleteInputStream(DWORD) { return E_NOTIMPL; }
STDMETHODIMP KVSubPicTransform::AddInputStreams(DWORD, DWORD*) { return E_NOTIMPL; }

// Serves both directions. While the other stream has no type, index walks the list behind
// MakeListedType; once it has one, index 0 yields a copy of that type and index 1 already ends the
// enumeration.
HRESULT KVSubPicTransform::AvailableType(bool input, DWORD index, IMFMediaType** type) {
  if (!type) return E_POINTER;
  *type = nullptr;
  CAutoLock lock(&m_csStream);
  // Once one stream has a type, the other's one choice is the same type.
  IMFMediaType* other = input ? m_pOutputType : m_pInputType;
  if (other) return index == 0 ? CopyType(other, type) : MF_E_NO_MORE_TYPES;
  return MakeListedType(index, type);
}

STDMETHODIMP KVSubPicTransform::GetInputAvailableType(DWORD stream, DWORD index,
                                                      IMFMediaType** type) {
  if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
  return AvailableType(true, index, type);
}

STDMETHODIMP KVSubPicTransform::GetOutputAvailableType(DWORD stream, DWORD index,
                                                       IMFMediaType** type) {
  if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
  return AvailableType(false, index, type);
}

// Checks first and replaces last: each failing path returns before own is touched, so a refused
// type leaves the current one in force. A null type clears the stream's type, and a test-only call
// changes nothing.
HRESULT KVSubPicTransform::SetStreamType(bool input, IMFMediaType* type, DWORD flags) {
  if (flags & ~static_cast<DWORD>(MFT_SET_TYPE_TEST_ONLY)) return E_INVALIDARG;
  const bool testOnly = (flags & MFT_SET_TYPE_TEST_ONLY) != 0;
  CAutoLock lock(&m_csStream);
  // A reference to the member pointer, so that the assignment further down replaces the member and
  // not a local copy.
  IMFMediaType*& own = input ? m_pInputType : m_pOutputType;
  IMFMediaType* other = input ? m_pOutputType : m_pInputType;
  // The held sample was accepted under the present layout and ComposeHeld will read it through
  // m_Type, so the layout must not change beneath it. ProcessOutput or a flush clears the way; a
  // test is harmless at any time.
  if (m_pHeld && !testOnly) return MF_E_TRANSFORM_CANNOT_CHANGE_MEDIATYPE_WHILE_PROCESSING;

  TransformType read;
  IMFMediaType* copy = nullptr;
  if (type) {
    HRESULT hr = ReadTransformType(type, &read);
    if (FAILED(hr)) return hr;
    // In place: a frame leaves in the layout it came in.
    if (other) {
      // To go from 640x480 to 1280x720 a host clears one stream with a null type, sets the other,
      // then sets the cleared one. Without the clearing, each stream would refuse the new size
      // because of the other.
      TransformType set;
      if (FAILED(ReadTransformType(other, &set)) || set.subtype != read.subtype ||
          set.width != read.width || set.height != read.height)
        return MF_E_INVALIDMEDIATYPE;
    }
    if (testOnly) return S_OK;
    // Copied before the old type is released, so a failure here keeps the old one. The copy also
    // shields the transform from later edits to the host's object.
    hr = CopyType(type, &copy);
    if (FAILED(hr)) return hr;
  } else if (testOnly) {
    return S_OK;
  }
  if (own) own->Release();
  own = copy;
  // Frames are laid out as the input type says; the output type stands in until then.
  IMFMediaType* layout = m_pInputType ? m_pInputType : m_pOutputType;
  // Reset first, so that clearing both types leaves nothing of the former layout. The read below
  // goes unchecked because a type is stored only after it has been read successfully once.
  m_Type = TransformType();
  if (layout) ReadTransformType(layout, &m_Type);
  return S_OK;
}

STDMETHODIMP KVSubPicTransform::SetInputType(DWORD stream, IMFMediaType* type, DWORD flags) {
  if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
  return SetStreamType(true, type, flags);
}

STDMETHODIMP KVSubPicTransform::SetOutputType(DWORD stream, IMFMediaType* type, DWORD flags) {
  if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
  return SetStreamType(false, type, flags);
}

// Gives out a copy, so the host cannot alter the type in force through the pointer it gets.
HRESULT KVSubPicTransform::CurrentType(bool input, IMFMediaType** type) {
  if (!type) return E_POINTER;
  *type = nullptr;
  CAutoLock lock(&m_csStream);
  IMFMediaType* own = input ? m_pInputType : m_pOutputType;
  if (!own) return MF_E_TRANSFORM_TYPE_NOT_SET;
  return CopyType(own, type);
}

STDMETHODIMP KVSubPicTransform::GetInputCurrentType(DWORD stream, IMFMediaType** type) {
  if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
  return CurrentType(true, type);
}

STDMETHODIMP KVSubPicTransform::GetOutputCurrentType(DWORD stream, IMFMediaType** type) {
  if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
  return CurrentType(false, type);
}

STDMETHODIMP KVSubPicTransform::GetInputStatus(DWORD stream, DWORD* flags) {
  if (!flags) return E_POINTER;
  if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
  CAutoLock lock(&m_csStream);
  if (!m_pInputType || !m_pOutputType) return MF_E_TRANSFORM_TYPE_NOT_SET;
  *flags = m_pHeld ? 0 : MFT_INPUT_STATUS_ACCEPT_DATA;
  return S_OK;
}

// Mirrors GetInputStatus: m_pHeld alone decides both, so once both types are set exactly one side
// is ready at a time.
STDMETHODIMP KVSubPicTransform::GetOutputStatus(DWORD* flags) {
  if (!flags) return E_POINTER;
  CAutoLock lock(&m_csStream);
  if (!m_pInputType || !m_pOutputType) return MF_E_TRANSFORM_TYPE_NOT_SET;
  *flags = m_pHeld ? MFT_OUTPUT_STATUS_SAMPLE_READY : 0;
  return S_OK;
}

STDMETHODIMP KVSubPicTransform::SetOutputBounds(LONGLONG, LONGLONG) { return E_NOTIMPL; }
STDMETHODIMP KVSubPicTransform::ProcessEvent(DWORD, IMFMediaEvent*) { return E_NOTIMPL; }

STDMETHODIMP KVSubPicTransform::ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR) {
  switch (message) {
    case MFT_MESSAGE_COMMAND_FLUSH: {
      // ProcessOutput keeps this lock while it composes, so a flush from another thread waits for
      // that frame and then drops only a sample still held.
      CAutoLock lock(&m_csStream);
      DropHeld();
      return S_OK;
    }
    // The one sample held still comes out of the next ProcessOutput; nothing else is kept.
    case MFT_MESSAGE_COMMAND_DRAIN:
    // Accepted without work, since nothing here is set up or torn down with streaming.
    case MFT_MESSAGE_NOTIFY_BEGIN_STREAMING:
    case MFT_MESSAGE_NOTIFY_END_STREAMING:
    case MFT_MESSAGE_NOTIFY_START_OF_STREAM:
    case MFT_MESSAGE_NOTIFY_END_OF_STREAM:
      return S_OK;
    // System-memory buffers only: a Direct3D device manager is refused.
    case MFT_MESSAGE_SET_D3D_MANAGER:
    default:
      return E_NOTIMPL;
  }
}

STDMETHODIMP KVSubPicTransform::ProcessInput(DWORD stream, IMFSample* sample, DWORD flags) {
  if (!sample) return E_POINTER;
  if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
  if (flags != 0) return E_INVALIDARG;
  CAutoLock lock(&m_csStream);
  if (!m_pInputType || !m_pOutputType) return MF_E_TRANSFORM_TYPE_NOT_SET;
  if (m_pHeld) return MF_E_NOTACCEPTING;
  // This reference lasts until ProcessOutput, a flush or the destructor gives it up. The buffer is
  // not examined here, so an unusable one shows only in ProcessOutput.
  sample->AddRef();
  m_pHeld = sample;
  return S_OK;
}

STDMETHODIMP KVSubPicTransform::ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers,
                                              DWORD* status) {
  if (!buffers || !status) return E_POINTER;
  if (count < 1) return E_INVALIDARG;
  if (buffers[0].dwStreamID != 0) return MF_E_INVALIDSTREAMNUMBER;
  CAutoLock lock(&m_csStream);
  if (!m_pInputType || !m_pOutputType) return MF_E_TRANSFORM_TYPE_NOT_SET;
  // The ordinary answer that sends the host back to ProcessInput, and also what ends a drain once
  // the held sample is out.
  if (!m_pHeld) return MF_E_TRANSFORM_NEED_MORE_INPUT;
  // The sample is given up whatever happens to it: a failure costs this frame only.
  IMFSample* sample = m_pHeld;
  m_pHeld = nullptr;
  HRESULT hr = ComposeHeld(sample);
  // The reference taken in ProcessInput ends in one of three ways: released after the copy into
  // the host's sample, passed to the host in pSample without a further AddRef, or released on
  // failure.
  if (SUCCEEDED(hr) && buffers[0].pSample) {
    hr = CopySample(sample, buffers[0].pSample);
    sample->Release();
  } else if (SUCCEEDED(hr)) {
    buffers[0].pSample = sample;
  } else {
    sample->Release();
  }
  // Catches a failed CopySample as well as a failed ComposeHeld; the sample has been released by
  // then in both cases.
  if (FAILED(hr)) return hr;
  buffers[0].dwStatus = 0;
  buffers[0].pEvents = nullptr;
  *status = 0;
  return S_OK;
}

// Runs under the lock ProcessOutput holds. A frame that does not fit its buffer, or that
// DescribeFrame turns down, such as 4:2:0 of odd width, is not drawn on; hr is still the lock's
// S_OK, so it passes unchanged.
HRESULT KVSubPicTransform::ComposeHeld(IMFSample* sample) {
  DWORD bufferCount = 0;
  HRESULT hr = sample->GetBufferCount(&bufferCount);
  if (FAILED(hr)) return hr;
  IMFMediaBuffer* buffer = nullptr;
  // A sample of several buffers is made one, in the sample itself, so it stays in place.
  hr = bufferCount == 1 ? sample->GetBufferByIndex(0, &buffer)
                        : sample->ConvertToContiguousBuffer(&buffer);
  if (FAILED(hr)) return hr;
  {
    // The inner scope matters: LockedFrame unlocks in its destructor and may hold the buffer
    // without a reference of its own, so it must be gone before buffer is released.
    LockedFrame locked;
    hr = locked.Lock(buffer, m_Type);
    LONGLONG time = 0;
    // A sample without a time is composed with a null time pointer, because the 0 in time would
    // read as a real position at the start.
    const bool hasTime = SUCCEEDED(sample->GetSampleTime(&time));
    // For example, RGB32 frames 640 wide in a surface of pitch 2816 get biWidth 2816 / 4 = 704,
    // while rcFrame stays 640 wide.
    FrameType frames;
    frames.format = m_Type.format;
    // Every frame says its layout: a buffer's own pitch may differ from the last one's.
    if (SUCCEEDED(hr) && locked.Holds() &&
        DescribeFrame(m_Type, locked.Pitch(), locked.BottomUp(), &frames.bihFrame,
                      &frames.rcFrame))
      hr = m_Compositor.ComposeFrame(&frames, locked.Bits(), locked.Bytes(),
                                     hasTime ? &time : nullptr);
    // Before any picture there is nothing to draw: frames pass as they came.
    if (hr == E_UNEXPECTED && !m_Compositor.HasPicture()) hr = S_OK;
  }
  buffer->Release();
  return hr;
}

// Callers on a live transform must hold m_csStream. Clearing the pointer makes a second call do
// nothing.
void KVSubPicTransform::DropHeld() {
  if (m_pHeld) m_pHeld->Release();
  m_pHeld = nullptr;
}

// Needs no stream type and may come while a sample is held: the drawing happens in ProcessOutput,
// with what the compositor has by then.
STDMETHODIMP KVSubPicTransform::SetSubPicture(HBITMAP bitmap, void* pixels, BITMAPINFO* info) {
  return m_Compositor.SetPictureBitmap(bitmap, pixels, info);
}

STDMETHODIMP KVSubPicTransform::SetRegions(RECT* regions, int count) {
  return m_Compositor.SetRegions(regions, count);
}

// The media type is ignored; only the name counts.
STDMETHODIMP KVSubPicTransform::SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE*) {
  return m_Compositor.SetPictureFile(fileName);
}

STDMETHODIMP KVSubPicTransform::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) {
  return AnswerCurFile(m_Compositor, fileName, type);
}

STDMETHODIMP KVSubPicTransform::SetPlacement(const KVSUBPIC_PLACEMENT* placement) {
  return m_Compositor.SetPlacement(placement);
}

STDMETHODIMP KVSubPicTransform::GetPlacement(KVSUBPIC_PLACEMENT* placement) {
  return m_Compositor.GetPlacement(placement);
}

STDMETHODIMP KVSubPicTransform::SetTimeWindow(REFERENCE_TIME start, REFERENCE_TIME stop,
                                              REFERENCE_TIME fadeIn, REFERENCE_TIME fadeOut) {
  // All four values have the same type, so only their order in the braces tells them apart.
  return m_Compositor.SetTimeWindow({start, stop, fadeIn, fadeOut});
}

STDMETHODIMP KVSubPicTransform::GetTimeWindow(REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                              REFERENCE_TIME* fadeIn, REFERENCE_TIME* fadeOut) {
  return m_Compositor.GetTimeWindow(start, stop, fadeIn, fadeOut);
}

// OleSaveToStream writes this id ahead of the state and OleLoadFromStream creates the object from
// it, so streams already saved depend on it.
STDMETHODIMP KVSubPicTransform::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_KVSubPicTransform;
  return S_OK;
}

// S_FALSE is a success code too, so callers must compare with S_OK and not use SUCCEEDED.
STDMETHODIMP KVSubPicTransform::IsDirty() { return m_Compositor.IsDirty() ? S_OK : S_FALSE; }

STDMETHODIMP KVSubPicTransform::GetSizeMax(ULARGE_INTEGER* size) {
  return StateSizeMax(m_Compositor, size);
}

// A host passes FALSE for clearDirty when it saves a mere copy and the object should still count
// as changed.
STDMETHODIMP KVSubPicTransform::Save(IStream* stream, BOOL clearDirty) {
  return SaveState(&m_Compositor, stream, clearDirty);
}

STDMETHODIMP KVSubPicTransform::Load(IStream* stream) { return LoadState(&m_Compositor, stream); }
