/*
 * Shares the filter's display name and setup record between registration and filter.
 */
#pragma once

#include "platform/baseclasses/streams.h"

#define KVSUBPIC_FILTER_NAME L"Kestrova Sub-Picture Filter"

extern const AMOVIESETUP_FILTER g_KVSubPicSetup;
