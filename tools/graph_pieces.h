// Small pieces of graph handling that kvsubpic-apply and its stage benchmark share.
#pragma once

#include <windows.h>
#include <strmif.h>

#include "com_ref.h"

// The first pin of the given direction that is not yet connected.
bool FindFreePin(IBaseFilter* filter, PIN_DIRECTION direction, ComRef<IPin>* found);

// Leaves no filter in the graph, so that the filters are released when the graph goes.
void RemoveAllFilters(IGraphBuilder* graph);
