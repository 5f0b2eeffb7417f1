/*
 * Walks a filter's pins or a graph's filters through COM enumerators, keeping the reference counts
 * balanced.
 */
#include "graph_pieces.h"

#include <vfwmsgs.h>

#include <vector>

bool FindFreePin(IBaseFilter* filter, PIN_DIRECTION direction, ComRef<IPin>* found) {
  ComRef<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.Out()))) return false;
  ComRef<IPin> pin;
  while (pins->Next(1, pin.Out(), nullptr) == S_OK) {
    PIN_DIRECTION pinDirection;
    ComRef<IPin> peer;
    if (SUCCEEDED(pin->QueryDirection(&pinDirection)) && pinDirection == direction &&
        pin->ConnectedTo(peer.Out()) == VFW_E_NOT_CONNECTED) {
      *found->Out() = pin.Get();
      // The local pin releases its reference on return, so the caller's copy needs one of its own.
      pin->AddRef();
      return true;
    }
  }
  return false;
}

void RemoveAllFilters(IGraphBuilder* graph) {
  std::vector<IBaseFilter*> all;
  ComRef<IEnumFilters> filters;
  if (SUCCEEDED(graph->EnumFilters(filters.Out()))) {
    IBaseFilter* filter = nullptr;
    while (filters->Next(1, &filter, nullptr) == S_OK) all.push_back(filter);
  }
  // Removal waits until the listing is done, because changing the graph puts its enumerator out of
  // sync.
  for (IBaseFilter* filter : all) {
    graph->RemoveFilter(filter);
    filter->Release();
  }
}
