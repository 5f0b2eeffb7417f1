// The registration data a filter module describes itself with. The filter mapper's own
// structures carry the pin and media-type rows; the filter row is ours.
#pragma once

#include <dshow.h>

typedef REGPINTYPES AMOVIESETUP_MEDIATYPE;
typedef REGPINTYPES* PAMOVIESETUP_MEDIATYPE;
typedef REGPINTYPES* LPAMOVIESETUP_MEDIATYPE;

typedef REGFILTERPINS AMOVIESETUP_PIN;
typedef REGFILTERPINS* PAMOVIESETUP_PIN;
typedef REGFILTERPINS* LPAMOVIESETUP_PIN;

typedef struct _AMOVIESETUP_FILTER {
  const CLSID* clsID;
  const WCHAR* strName;
  DWORD dwMerit;
  UINT nPins;
  const AMOVIESETUP_PIN* lpPin;
} AMOVIESETUP_FILTER, *PAMOVIESETUP_FILTER, *LPAMOVIESETUP_FILTER;

// The filter mapper's registration of one filter (IFilterMapper2, or IFilterMapper where
// that is missing), in the default DirectShow filter category. Any earlier registration is
// removed first; bRegister FALSE only removes. A removal of nothing is not a failure. COM
// must be initialised on the calling thread.
HRESULT MapperRegisterFilter(const AMOVIESETUP_FILTER& filter, BOOL bRegister);
