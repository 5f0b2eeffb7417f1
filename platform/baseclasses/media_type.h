// AM_MEDIA_TYPE with an owned format block, and the helpers for plain AM_MEDIA_TYPEs.
#pragma once

#include <dshow.h>

// Releases the format block and the pUnk of mt (not mt itself); mt is left empty.
void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt);
// FreeMediaType, then CoTaskMemFree of the structure itself. Null is allowed.
void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt);
// Deep copy of pmtSource into pmtTarget (whose old contents are not freed). On failure
// pmtTarget has no format block and E_OUTOFMEMORY comes back.
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);
// A deep copy in CoTaskMemAlloc memory (free with DeleteMediaType), or null.
AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc);

class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType();
  explicit CMediaType(const GUID* majortype);
  CMediaType(const AM_MEDIA_TYPE& mt, HRESULT* phr = nullptr);
  CMediaType(const CMediaType& mt, HRESULT* phr = nullptr);
  ~CMediaType();

  CMediaType& operator=(const CMediaType& mt);
  CMediaType& operator=(const AM_MEDIA_TYPE& mt);
  // Same major type, subtype, format type and format bytes.
  bool operator==(const CMediaType& mt) const;
  bool operator!=(const CMediaType& mt) const { return !(*this == mt); }

  // Deep copies; E_OUTOFMEMORY leaves this type empty.
  HRESULT Set(const CMediaType& mt);
  HRESULT Set(const AM_MEDIA_TYPE& mt);

  BOOL IsValid() const { return !IsEqualGUID(majortype, GUID_NULL); }

  const GUID* Type() const { return &majortype; }
  void SetType(const GUID* ptype) { majortype = *ptype; }
  const GUID* Subtype() const { return &subtype; }
  void SetSubtype(const GUID* ptype) { subtype = *ptype; }
  const GUID* FormatType() const { return &formattype; }
  void SetFormatType(const GUID* ptype) { formattype = *ptype; }

  BOOL IsFixedSize() const { return bFixedSizeSamples; }
  BOOL IsTemporalCompressed() const { return bTemporalCompression; }
  ULONG GetSampleSize() const { return bFixedSizeSamples ? lSampleSize : 0; }
  void SetSampleSize(ULONG sz);
  void SetVariableSize() { bFixedSizeSamples = FALSE; }
  void SetTemporalCompression(BOOL bCompressed) { bTemporalCompression = bCompressed; }

  BYTE* Format() const { return pbFormat; }
  ULONG FormatLength() const { return cbFormat; }
  // Copies length bytes in as the format block.
  BOOL SetFormat(BYTE* pFormat, ULONG length);
  void ResetFormatBuffer();
  // A format block of length bytes (its old contents lost), or null.
  BYTE* AllocFormatBuffer(ULONG length);
  // A format block of length bytes keeping what fits of the old one, or null.
  BYTE* ReallocFormatBuffer(ULONG length);

  // Empties the type: GUID_NULL everywhere, fixed size samples of 1 byte, no format.
  void InitMediaType();
  // True when every field that ppartial specifies (not GUID_NULL) matches this type.
  BOOL MatchesPartial(const CMediaType* ppartial) const;
  // True when the major type, subtype or format type is GUID_NULL.
  BOOL IsPartiallySpecified() const;
};
