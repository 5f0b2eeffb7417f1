// The host's entry points for the picture and the regions. A new picture is made whole
// first and then swapped in under the picture lock, so a frame sees the old picture and
// regions or the new ones, never a mix, and no call waits for frames to flow.
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "frame_compositor.h"
#include "scale/stretch_image.h"

namespace {

// A count of RECTs that an array at regions can have: not negative, and a byte size that
// fits 32 bits without the end address wrapping (the end pointer would otherwise wrap to
// a short or inverted span).
bool RegionCountFits(const RECT* regions, int count) {
  if (count < 0) return false;
  const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(RECT);
  return bytes <= UINT32_MAX && bytes <= PTRDIFF_MAX &&
         reinterpret_cast<uintptr_t>(regions) <= UINTPTR_MAX - bytes;
}

size_t NameLength(const WCHAR* name) { return std::char_traits<WCHAR>::length(name); }

}  // namespace

void FrameCompositor::MapRegions(LONG pw, LONG ph, SharedRegions* regions) {
  // Into the box the overlay was made for; a box not made yet is mapped into by the
  // overlay build.
  const RECT& target = m_Placement.dwMode == KVSP_STRETCH ? m_rcFrame : m_rcBox;
  // A new list each time: a frame's blend may still read the one it replaces.
  ::MapRegions(m_SourceRegions, target, pw, ph, regions->get());
  m_pFrameRegions.swap(*regions);
}

HRESULT FrameCompositor::SetPicture(ImageRecord* picture, const WCHAR* name, bool mapNow,
                                    RegionList* given, const KVSUBPIC_PLACEMENT* placement,
                                    const TimeWindow* window) {
  BITMAPINFO info = {};
  if (picture) m_pUtility->GetImageInfo(picture, &info);
  const RECT full = FullPictureRegion(info.bmiHeader);
  OverlayBuild build;
  RegionList regions;
  SharedRegions mapped;
  try {
    if (given) {
      regions.swap(*given);
    } else if (picture) {
      regions.push_back(full);
    }
    build.sourceRegions = regions;
    // Should the shared pointer not be made, it frees the picture itself.
    CImageUtility* utility = m_pUtility;
    build.picture.reset(picture, [utility](ImageRecord* image) {
      if (image) utility->FreeImage(image);
    });
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Room for the mapping first, so nothing under the lock can fail half-way.
  if (mapNow && !(mapped = NewRegions(regions.size()))) return E_OUTOFMEMORY;
  uint64_t ticket;
  SharedOverlay retired;
  {
    std::lock_guard<std::mutex> lock(m_csPicture);
    ticket = ++m_PictureTickets;
    // A placement that comes with the picture is the next frame's to build for.
    if (!placement) TakeBuildInputs(&build);
    retired.swap(m_pRetired);
  }
  // What a frame handed back: its planes written over by this build where they fit, or
  // released here (an RGB image into the utility's spare, which the build may take).
  ReusePlanes(&build, &retired);
  // The overlay for the frames now arriving, built while they still blend the old one. A
  // picture that cannot be scaled, or no memory for its overlay: the next frame builds
  // (and tries again).
  const HRESULT built = RunBuild(&build, true);
  std::shared_ptr<ImageRecord> oldPicture;
  SharedOverlay oldOverlay;
  HRESULT hr = S_OK;
  try {
    std::lock_guard<std::mutex> lock(m_csPicture);
    // A later call's picture is in already: this one never was the newest.
    if (ticket > m_PictureVersion) {
      oldPicture.swap(m_pPicture);
      m_pPicture = build.picture;
      m_PictureVersion = ticket;
      m_SourceRegions.swap(regions);
      ++m_RegionsVersion;
      // The old image goes (when no frame's blend holds it any more); planes stay for a
      // frame's build to write over.
      if (m_pOverlay && m_pOverlay->image) oldOverlay.swap(m_pOverlay);
      m_OverlayFamily = FRAME_FAMILY_NONE;
      build.pictureVersion = m_PictureVersion;
      build.regionsVersion = m_RegionsVersion;
      // Installed unless a frame changed the type meanwhile; the old planes go with the
      // build's leftovers.
      const bool installed = built == S_OK && InstallBuild(&build);
      if (!installed && mapNow) MapRegions(full.right, full.bottom, &mapped);
      if (name) std::memcpy(m_szFileName, name, (NameLength(name) + 1) * sizeof(WCHAR));
      m_PictureSource = name ? PICTURE_FILE : picture ? PICTURE_PIXELS : PICTURE_NONE;
      if (placement) {
        m_Placement = *placement;
        ++m_PlacementVersion;
      }
      if (window) m_Window = *window;
      ++m_cChanges;
    }
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  // Nothing refers to them any more; released without holding up a frame.
  ReleaseBuild(&build);
  oldOverlay.reset();
  mapped.reset();
  oldPicture.reset();
  return hr;
}

HRESULT FrameCompositor::SetPictureFile(const WCHAR* fileName) {
  if (!m_pUtility) return E_UNEXPECTED;
  // A name that could not be handed back whole is refused before anything is loaded.
  if (fileName && NameLength(fileName) >= kFileNameCapacity) return E_INVALIDARG;
  // Decoded before the picture lock is taken: neither frames nor the host's state
  // changes wait for a file.
  ImageRecord* picture = m_pUtility->LoadImageFile(fileName);
  if (!picture) return E_INVALIDARG;
  // The frame regions are mapped by the overlay that the next frame builds.
  return SetPicture(picture, fileName, false);
}

size_t FrameCompositor::FileName(WCHAR (&name)[kFileNameCapacity]) const {
  std::lock_guard<std::mutex> lock(m_csPicture);
  const size_t length = NameLength(m_szFileName);
  std::memcpy(name, m_szFileName, (length + 1) * sizeof(WCHAR));
  return length;
}

HRESULT FrameCompositor::SetPictureBitmap(HBITMAP bitmap, void* pixels, const BITMAPINFO* info) {
  if (!info || !pixels) return E_INVALIDARG;
  if (!m_pUtility) return E_UNEXPECTED;
  // A header larger than the host's own section would have the copy read past it.
  if (bitmap && info->bmiHeader.biBitCount >= 24 && !DibFitsBitmap(bitmap, pixels, info->bmiHeader))
    return E_INVALIDARG;
  ImageRecord* wrapped = m_pUtility->CreateImageFromDib(bitmap, pixels, info);
  if (!wrapped) return E_OUTOFMEMORY;
  const LONG w = info->bmiHeader.biWidth;
  const int64_t rows = AbsRows(info->bmiHeader.biHeight);
  ImageRecord* picture = rows <= INT32_MAX ? m_pUtility->CreateImage(w, static_cast<LONG>(rows), 32)
                                           : nullptr;
  if (!picture) {
    m_pUtility->FreeImageFromDib(wrapped);
    return E_OUTOFMEMORY;
  }
  // Copied before anything is replaced: a refused copy (a bitmap of another bit count)
  // leaves the picture, overlay and regions as they were.
  const HRESULT copied =
      CopyImage(m_pUtility, picture, 0, 0, w, static_cast<LONG>(rows), wrapped, 0, 0);
  m_pUtility->FreeImageFromDib(wrapped);
  if (FAILED(copied)) {
    m_pUtility->FreeImage(picture);
    return copied;
  }
  // The region reset of SetRegions without an array, mapped at once.
  const HRESULT installed = SetPicture(picture, nullptr, true);
  return FAILED(installed) ? installed : copied;
}

HRESULT FrameCompositor::SetRegions(const RECT* regions, int count) {
  if (!m_pUtility) return E_UNEXPECTED;
  // Both lists made before the lock, the host's array read there too; the lists they
  // replace are released after it.
  HRESULT prepared = S_OK;
  RegionList sourceRegions;
  SharedRegions mapped;
  if (regions && !RegionCountFits(regions, count)) {
    prepared = count < 0 ? E_INVALIDARG : E_OUTOFMEMORY;
  } else {
    try {
      if (!regions) {
        sourceRegions.reserve(1);
      } else if (count > 0) {
        sourceRegions.assign(regions, regions + count);
      }
    } catch (const std::exception&) {
      // No memory for the list, or a count no list could hold.
      prepared = E_OUTOFMEMORY;
    }
    if (SUCCEEDED(prepared) && !(mapped = NewRegions(sourceRegions.capacity())))
      prepared = E_OUTOFMEMORY;
  }
  std::lock_guard<std::mutex> lock(m_csPicture);
  if (!m_pPicture) return E_UNEXPECTED;
  if (FAILED(prepared)) return prepared;
  BITMAPINFO info;
  m_pUtility->GetImageInfo(m_pPicture.get(), &info);
  const RECT full = FullPictureRegion(info.bmiHeader);
  // Into the room reserved above.
  if (!regions) sourceRegions.push_back(full);
  m_SourceRegions.swap(sourceRegions);
  ++m_RegionsVersion;
  ++m_cChanges;
  MapRegions(full.right, full.bottom, &mapped);
  return S_OK;
}
