#include "graph_pieces.h"

#include <vfwmsgs.h>

#include <cstddef>
#include <vector>

bool FindFreePin(IBaseFilter* filter, PIN_DIRECTION direction, ComPtr<IPin>* found) {
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.Out()))) return false;
  ComPtr<IPin> pin;
  while (pins->Next(1, pin.Out(), nullptr) == S_OK) {
    PIN_DIRECTION pinDirection;
    ComPtr<IPin> peer;
    if (SUCCEEDED(pin->QueryDirection(&pinDirection)) && pinDirection == direction &&
        pin->ConnectedTo(peer.Out()) == VFW_E_NOT_CONNECTED) {
      *found->Out() = pin.Get();
      pin->AddRef();
      return true;
    }
  }
  return false;
}

namespace {

// How long a filter has to finish its state change once asked to stop.
const DWORD STOP_WAIT_MS = 2000;

// True when no output pin of the filter feeds a filter of pending: those go first.
bool FeedsNone(IBaseFilter* filter, const std::vector<IBaseFilter*>& pending) {
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.Out()))) return true;
  ComPtr<IPin> pin;
  while (pins->Next(1, pin.Out(), nullptr) == S_OK) {
    PIN_DIRECTION direction;
    ComPtr<IPin> peer;
    PIN_INFO info = {};
    if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT ||
        FAILED(pin->ConnectedTo(peer.Out())) || FAILED(peer->QueryPinInfo(&info)))
      continue;
    bool feeds = false;
    for (IBaseFilter* other : pending) feeds = feeds || other == info.pFilter;
    if (info.pFilter != nullptr) info.pFilter->Release();
    if (feeds) return false;
  }
  return true;
}

bool StopFilter(IBaseFilter* filter) {
  FILTER_STATE state = State_Running;
  filter->Stop();
  HRESULT hr = filter->GetState(STOP_WAIT_MS, &state);
  return SUCCEEDED(hr) && hr != VFW_S_STATE_INTERMEDIATE && state == State_Stopped;
}

// The graph's filters, downstream ones first: the order in which a graph stops them.
std::vector<IBaseFilter*> FiltersDownstreamFirst(IGraphBuilder* graph) {
  std::vector<IBaseFilter*> pending;
  ComPtr<IEnumFilters> filters;
  if (SUCCEEDED(graph->EnumFilters(filters.Out()))) {
    IBaseFilter* filter = nullptr;
    while (filters->Next(1, &filter, nullptr) == S_OK) pending.push_back(filter);
  }
  std::vector<IBaseFilter*> order;
  while (!pending.empty()) {
    size_t before = pending.size();
    for (size_t i = 0; i < pending.size();) {
      if (FeedsNone(pending[i], pending)) {
        order.push_back(pending[i]);
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    // A loop of connections: the rest in any order.
    if (pending.size() == before) {
      order.insert(order.end(), pending.begin(), pending.end());
      pending.clear();
    }
  }
  return order;
}

}  // namespace

// The graph's own Stop is not enough: when Run fails part way, Wine's graph keeps the
// filters that did pause paused, and its Stop, which finds the graph stopped, does nothing.
bool StopAllFilters(IGraphBuilder* graph) {
  bool allStopped = true;
  for (IBaseFilter* filter : FiltersDownstreamFirst(graph)) {
    allStopped = StopFilter(filter) && allStopped;
    filter->Release();
  }
  return allStopped;
}

bool RemoveAllFilters(IGraphBuilder* graph) {
  // All stopped before any goes: removing one disconnects its peers' pins too, which a
  // peer that still runs refuses.
  std::vector<IBaseFilter*> filters = FiltersDownstreamFirst(graph);
  std::vector<bool> stopped;
  for (IBaseFilter* filter : filters) stopped.push_back(StopFilter(filter));
  bool allRemoved = true;
  for (size_t i = 0; i < filters.size(); ++i) {
    if (!stopped[i] || FAILED(graph->RemoveFilter(filters[i]))) allRemoved = false;
    filters[i]->Release();
  }
  return allRemoved;
}
