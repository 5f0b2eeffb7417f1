// The host's entry points for placement and the time window: checked first, then swapped
// in under the picture lock, like the picture inputs. Neither rebuilds anything here: a
// box of another size makes its overlay on the next frame, and opacity and fades only set
// the level each frame is blended at.
#include "frame_compositor.h"

HRESULT FrameCompositor::SetPlacement(const KVSUBPIC_PLACEMENT* placement) {
  const KVSUBPIC_PLACEMENT value = placement ? *placement : DefaultPlacement();
  if (FAILED(CheckPlacement(value))) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_csPicture);
  m_Placement = value;
  ++m_cChanges;
  ++m_PlacementVersion;
  return S_OK;
}

KVSUBPIC_PLACEMENT FrameCompositor::Placement() const {
  std::lock_guard<std::mutex> lock(m_csPicture);
  return m_Placement;
}

HRESULT FrameCompositor::SetTimeWindow(const TimeWindow& window) {
  if (FAILED(CheckTimeWindow(window))) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_csPicture);
  m_Window = window;
  ++m_cChanges;
  return S_OK;
}

TimeWindow FrameCompositor::CurrentTimeWindow() const {
  std::lock_guard<std::mutex> lock(m_csPicture);
  return m_Window;
}

HRESULT FrameCompositor::GetPlacement(KVSUBPIC_PLACEMENT* placement) const {
  if (!placement) return E_POINTER;
  if (placement->cbSize != sizeof(KVSUBPIC_PLACEMENT)) return E_INVALIDARG;
  *placement = Placement();
  return S_OK;
}

HRESULT FrameCompositor::GetTimeWindow(REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                       REFERENCE_TIME* fadeIn, REFERENCE_TIME* fadeOut) const {
  if (!start || !stop || !fadeIn || !fadeOut) return E_POINTER;
  const TimeWindow window = CurrentTimeWindow();
  *start = window.start;
  *stop = window.stop;
  *fadeIn = window.fadeIn;
  *fadeOut = window.fadeOut;
  return S_OK;
}
