// The compositor's side of a saved state: what it holds taken under the picture lock, and
// a loaded state made whole before it is swapped in.
#include <cstring>
#include <new>

#include "frame_compositor.h"

namespace {

bool FileIsMissing(const WCHAR* name) {
  if (GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

void FrameCompositor::CaptureState(PersistedState* state, bool withPixels, LONG* changes) const {
  std::lock_guard<std::mutex> lock(m_csPicture);
  state->source = m_PictureSource;
  if (m_PictureSource == PICTURE_FILE) state->fileName = m_szFileName;
  if (m_PictureSource == PICTURE_PIXELS && m_pPicture) {
    // The picture is 32-bit and bottom-up, as the record keeps it.
    const BITMAPINFOHEADER& h = m_pPicture->info.bmiHeader;
    state->width = h.biWidth;
    state->height = h.biHeight;
    if (withPixels && RecordBytes(*state) != 0) {
      const size_t row = 4 * static_cast<size_t>(h.biWidth);
      state->pixels.resize(row * h.biHeight);
      for (LONG y = 0; y < h.biHeight; ++y)
        std::memcpy(&state->pixels[row * y],
                    m_pPicture->bits + static_cast<ptrdiff_t>(y) * m_pPicture->stride, row);
    }
  }
  state->regions = m_SourceRegions;
  state->placement = m_Placement;
  state->window = m_Window;
  if (changes) *changes = m_cChanges;
}

HRESULT FrameCompositor::RestoreState(PersistedState* state) {
  if (!m_pUtility) return E_UNEXPECTED;
  ImageRecord* picture = nullptr;
  const WCHAR* name = nullptr;
  if (state->source == PICTURE_FILE) {
    name = state->fileName.c_str();
    if (state->fileName.size() >= kFileNameCapacity) return E_INVALIDARG;
    // A file that is gone keeps its name and leaves no picture, as a host sees it after
    // a SetFileName it has yet to follow up: the host's graph still loads, and the name
    // says which file to bring back.
    if (!FileIsMissing(name)) {
      picture = m_pUtility->LoadImageFile(name);
      // What SetPictureFile answers for a file it cannot decode.
      if (!picture) return E_INVALIDARG;
    }
  } else if (state->source == PICTURE_PIXELS) {
    picture = m_pUtility->CreateImage(state->width, state->height, 32);
    if (!picture) return E_OUTOFMEMORY;
    const size_t row = 4 * static_cast<size_t>(state->width);
    if (state->pixels.size() != row * state->height) {
      m_pUtility->FreeImage(picture);
      return E_INVALIDARG;
    }
    for (LONG y = 0; y < state->height; ++y)
      std::memcpy(picture->bits + static_cast<ptrdiff_t>(y) * picture->stride,
                  &state->pixels[row * y], row);
  }
  // Regions belong to a picture: none without one.
  RegionList regions;
  if (picture) regions.swap(state->regions);
  state->placement.cbSize = sizeof(KVSUBPIC_PLACEMENT);
  const HRESULT hr = SetPicture(picture, name, false, &regions, &state->placement, &state->window);
  if (FAILED(hr)) return hr;
  std::lock_guard<std::mutex> lock(m_csPicture);
  m_cCleanChanges = m_cChanges;
  return S_OK;
}

bool FrameCompositor::IsDirty() const {
  std::lock_guard<std::mutex> lock(m_csPicture);
  return m_cChanges != m_cCleanChanges;
}

void FrameCompositor::MarkClean(LONG changes) {
  std::lock_guard<std::mutex> lock(m_csPicture);
  m_cCleanChanges = changes;
}
