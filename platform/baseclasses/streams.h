// Our DirectShow base classes: the one header a filter includes.
//
// An in-place video filter derives from CTransInPlaceFilter and overrides:
//   CheckInputType(const CMediaType*)            accept or refuse a proposed type
//                                                (both pins ask it, then the other side's peer)
//   CheckTransform(const CMediaType*, const CMediaType*)
//   CompleteConnect(PIN_DIRECTION, IPin*)        read the connection's format; end by calling
//                                                CTransInPlaceFilter::CompleteConnect
//   Transform(IMediaSample*)                     one sample, in place, under m_csReceive;
//                                                S_OK delivers, S_FALSE drops, a failure goes
//                                                back upstream undelivered
//   NonDelegatingQueryInterface(REFIID, void**)  for its own interfaces (DECLARE_IUNKNOWN for
//                                                their IUnknown methods)
// and keeps GetMediaType (no types of its own) and GetSetupData (none). Locks: m_csFilter
// for connections and state changes, m_csReceive around every sample.
//
// A module supplies g_Templates[] and g_cTemplates, a DllMain that calls DllEntryPoint, and
// DllRegisterServer / DllUnregisterServer that call AMovieDllRegisterServer2(TRUE / FALSE);
// its .def file exports those two with DllGetClassObject and DllCanUnloadNow.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "platform/baseclasses/com_object.h"
#include "platform/baseclasses/locks.h"
#include "platform/baseclasses/media_type.h"
#include "platform/baseclasses/setup_data.h"
#include "platform/baseclasses/base_filter.h"
#include "platform/baseclasses/base_pin.h"
#include "platform/baseclasses/input_pin.h"
#include "platform/baseclasses/output_pin.h"
#include "platform/baseclasses/enumerators.h"
#include "platform/baseclasses/seeking_passthru.h"
#include "platform/baseclasses/source_seeking.h"
#include "platform/baseclasses/transform_filter.h"
#include "platform/baseclasses/trans_in_place.h"
#include "platform/baseclasses/class_factory.h"
