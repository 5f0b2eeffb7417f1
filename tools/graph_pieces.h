// Small pieces of graph handling that kvsubpic-apply and its stage benchmark share.
#pragma once

#include <windows.h>
#include <strmif.h>

#include "platform/com_ptr.h"

// The first pin of the given direction that is not yet connected.
bool FindFreePin(IBaseFilter* filter, PIN_DIRECTION direction, ComPtr<IPin>* found);

// Stops every filter of the graph itself, downstream ones first, each given a moment to
// finish; false when one did not stop.
bool StopAllFilters(IGraphBuilder* graph);
// Stops every filter as StopAllFilters does, then removes each one that stopped, so that
// the filters are released when the graph goes. False when a filter did not stop or stayed
// in the graph: releasing the graph may then never return (Wine's retries the removal
// forever), so the caller keeps its reference.
bool RemoveAllFilters(IGraphBuilder* graph);
