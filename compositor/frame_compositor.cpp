// The picture into one frame, in place: what the blend reads is taken under the picture
// lock, and the blend runs after it is let go.
#include "frame_compositor.h"

#include <atomic>
#include <new>

#include "blend/alpha_level.h"

FrameCompositor::FrameCompositor() {
  m_szFileName[0] = 0;
  // Without one every picture call and every frame answers E_UNEXPECTED; the host says so.
  m_pUtility = new (std::nothrow) CImageUtility();
}

FrameCompositor::~FrameCompositor() {
  // Images first: the utility that made them ends the GDI+ session when it goes.
  m_pPicture.reset();
  m_pOverlay.reset();
  m_pRetired.reset();
  delete m_pUtility;
  m_pUtility = nullptr;
  m_pFrameRegions.reset();
  RegionList().swap(m_SourceRegions);
}

SharedOverlay FrameCompositor::NewOverlay() const {
  CImageUtility* utility = m_pUtility;
  FrameOverlay* overlay = new (std::nothrow) FrameOverlay();
  if (!overlay) return nullptr;
  try {
    return SharedOverlay(overlay, [utility](FrameOverlay* made) {
      if (made->image) utility->FreeImage(made->image);
      ReleaseOverlayPlanes(&made->planes);
      delete made;
    });
  } catch (const std::bad_alloc&) {
    // The deleter has run.
    return nullptr;
  }
}

SharedRegions FrameCompositor::NewRegions(size_t capacity) {
  try {
    SharedRegions regions = std::make_shared<RegionList>();
    regions->reserve(capacity);
    return regions;
  } catch (const std::exception&) {
    // No memory, or a count no list could hold.
    return nullptr;
  }
}

void FrameCompositor::ReusePlanes(OverlayBuild* build, SharedOverlay* old) const {
  if (!build->overlay) build->overlay = NewOverlay();
  const bool takesPlanes = build->overlay && build->format &&
                           build->format->family != FRAME_FAMILY_RGB &&
                           !build->overlay->planes.packed && !build->overlay->planes.alpha &&
                           !build->overlay->planes.yuv420;
  if (takesPlanes && *old && old->use_count() == 1) {
    // Pairs with the release of the last other holder: its reads of the planes are done.
    std::atomic_thread_fence(std::memory_order_acquire);
    std::swap(build->overlay->planes, (*old)->planes);
  }
  old->reset();
}

void FrameCompositor::RetireOverlay(SharedOverlay* overlay) {
  // One retired before and not taken yet (pictures replaced faster than frames blend):
  // released here, after the lock.
  SharedOverlay older;
  std::lock_guard<std::mutex> lock(m_csPicture);
  older.swap(m_pRetired);
  m_pRetired.swap(*overlay);
}

const OverlayPlanes& FrameCompositor::Planes() const {
  static const OverlayPlanes none;
  return m_pOverlay ? m_pOverlay->planes : none;
}

const RegionList& FrameCompositor::FrameRegions() const {
  static const RegionList none;
  return m_pFrameRegions ? *m_pFrameRegions : none;
}

void FrameCompositor::SetFrameType(const FrameType& type) {
  std::lock_guard<std::mutex> lock(m_csPicture);
  TakeFrameType(type);
}

void FrameCompositor::TakeFrameType(const FrameType& type) {
  ++m_TypeVersion;
  m_rcFrame = type.rcFrame;
  m_bihFrame = type.bihFrame;
  m_pFrameFormat = FindFrameFormat(type.format);
}

FrameType FrameCompositor::CurrentFrameType() const {
  std::lock_guard<std::mutex> lock(m_csPicture);
  FrameType type;
  type.format = m_pFrameFormat ? m_pFrameFormat->format : FRAME_FORMAT_NONE;
  type.rcFrame = m_rcFrame;
  type.bihFrame = m_bihFrame;
  return type;
}

bool FrameCompositor::HasPicture() const {
  std::lock_guard<std::mutex> lock(m_csPicture);
  return m_pPicture && m_pUtility;
}

FrameFamily FrameCompositor::Family() const {
  return m_pFrameFormat ? m_pFrameFormat->family : FRAME_FAMILY_NONE;
}

bool FrameCompositor::BufferHoldsFrame(int64_t size, LONG fw, LONG fh) const {
  if (!m_pFrameFormat || size <= 0 || AbsRows(m_bihFrame.biHeight) == 0) return false;
  const uint64_t bytes =
      m_pFrameFormat->frameBytes(m_bihFrame, fw, fh, static_cast<uint64_t>(size));
  return bytes != 0 && bytes <= static_cast<uint64_t>(size);
}

bool FrameCompositor::OverlayFitsBox(LONG bw, LONG bh) const {
  // A switch of family at the same size needs the other family's overlay: the 32-bit
  // image, the packed planes or the 4:2:0 planes.
  if (m_OverlayFamily != Family() || !m_pOverlay) return false;
  const FrameOverlay& overlay = *m_pOverlay;
  if (!overlay.image) return overlay.planes.width == bw && overlay.planes.height == bh;
  BITMAPINFO info;
  if (FAILED(m_pUtility->GetImageInfo(overlay.image, &info))) return false;
  const BITMAPINFOHEADER& h = info.bmiHeader;
  return h.biWidth == bw && AbsRows(h.biHeight) == bh;
}

bool FrameCompositor::PlaceOverlay(const ImageRecord* picture, PlacedBox* box) const {
  BITMAPINFO info = {};
  if (!picture || FAILED(m_pUtility->GetImageInfo(picture, &info))) return false;
  const int64_t ph = AbsRows(info.bmiHeader.biHeight);
  if (ph > INT32_MAX) return false;
  *box = PlaceBox(m_Placement, FrameWidth(m_rcFrame), FrameHeight(m_rcFrame),
                  info.bmiHeader.biWidth, static_cast<LONG>(ph), Family());
  // A box of no pixels draws nothing; one beyond 32 bits could never be made.
  return box->width > 0 && box->height > 0 && box->width <= INT32_MAX &&
         box->height <= INT32_MAX;
}

void FrameCompositor::TakeBuildInputs(OverlayBuild* build) const {
  build->format = m_pFrameFormat;
  build->typeVersion = m_TypeVersion;
  build->placementVersion = m_PlacementVersion;
  PlacedBox box;
  if (build->format && FrameWidth(m_rcFrame) > 0 && FrameHeight(m_rcFrame) > 0 &&
      PlaceOverlay(build->picture.get(), &box)) {
    build->box = RECT{0, 0, static_cast<LONG>(box.width), static_cast<LONG>(box.height)};
    // The regions go into the box, which is the frame under KVSP_STRETCH.
    build->mapTarget = m_Placement.dwMode == KVSP_STRETCH ? m_rcFrame : build->box;
  }
}

HRESULT FrameCompositor::RunBuild(OverlayBuild* build, bool host) const {
  const ImageRecord* picture = build->picture.get();
  const LONG bw = build->box.right, bh = build->box.bottom;
  if (!picture || !build->format || bw <= 0 || bh <= 0) return S_FALSE;
  if (m_BuildObserver) m_BuildObserver(host);
  BITMAPINFO info = {};
  HRESULT hr = m_pUtility->GetImageInfo(picture, &info);
  if (FAILED(hr)) return S_FALSE;
  if (!build->overlay) build->overlay = NewOverlay();
  if (!build->frameRegions) build->frameRegions = NewRegions(0);
  if (!build->overlay || !build->frameRegions) return E_OUTOFMEMORY;
  hr = build->format->buildOverlay(m_pUtility, picture, info.bmiHeader, bw, bh,
                                   build->overlay.get());
  if (hr != S_OK) return hr;
  const LONG pw = info.bmiHeader.biWidth;
  const LONG ph = static_cast<LONG>(AbsRows(info.bmiHeader.biHeight));
  return SUCCEEDED(::MapRegions(build->sourceRegions, build->mapTarget, pw, ph,
                                build->frameRegions.get()))
             ? S_OK
             : E_OUTOFMEMORY;
}

bool FrameCompositor::BuildIsStale(const OverlayBuild& build) const {
  return build.pictureVersion != m_PictureVersion || build.typeVersion != m_TypeVersion ||
         build.placementVersion != m_PlacementVersion;
}

bool FrameCompositor::InstallBuild(OverlayBuild* build) {
  if (BuildIsStale(*build)) return false;
  // Regions set during the build: mapped again, as SetRegions maps them, into the
  // build's list (before anything is swapped, so nothing below can fail half-way).
  if (build->regionsVersion != m_RegionsVersion) {
    const LONG pw = m_pPicture->info.bmiHeader.biWidth;
    const LONG ph = static_cast<LONG>(AbsRows(m_pPicture->info.bmiHeader.biHeight));
    if (FAILED(::MapRegions(m_SourceRegions, build->mapTarget, pw, ph, build->frameRegions.get())))
      return false;
  }
  m_pOverlay.swap(build->overlay);
  m_pFrameRegions.swap(build->frameRegions);
  m_rcBox = build->box;
  m_OverlayFamily = build->format->family;
  return true;
}

void FrameCompositor::ReleaseBuild(OverlayBuild* build) const {
  build->overlay.reset();
  build->frameRegions.reset();
  build->picture.reset();
}

HRESULT FrameCompositor::BuildOverlay(std::unique_lock<std::mutex>& lock, LONG bw, LONG bh) {
  // A round whose build went stale met a newer picture, frame type or placement, whose own
  // build (a host's) may fit already; while a host replaces the picture faster than this
  // builds, frames pass untouched rather than wait for it.
  for (int round = 0; round < 4; ++round) {
    OverlayBuild build;
    build.picture = m_pPicture;
    build.pictureVersion = m_PictureVersion;
    build.regionsVersion = m_RegionsVersion;
    try {
      build.sourceRegions = m_SourceRegions;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    TakeBuildInputs(&build);
    // The overlay that does not fit leaves before the new one is made (released outside
    // the lock). Once no other frame's blend holds it, the build writes over its planes
    // where their size fits; RGB frames keep none.
    SharedOverlay replaced, retired;
    replaced.swap(m_pOverlay);
    retired.swap(m_pRetired);
    m_OverlayFamily = FRAME_FAMILY_NONE;
    lock.unlock();
    // No memory for the new overlay: RunBuild tries once more and answers E_OUTOFMEMORY.
    ReusePlanes(&build, &replaced);
    ReusePlanes(&build, &retired);
    HRESULT hr = RunBuild(&build, false);
    lock.lock();
    const bool stale = BuildIsStale(build);
    if (!stale && hr == S_OK) InstallBuild(&build);
    // Released outside the lock: whatever the build made or replaced.
    lock.unlock();
    ReleaseBuild(&build);
    lock.lock();
    if (!stale && hr != S_OK) return hr;
    if (OverlayFitsBox(bw, bh)) return S_OK;
  }
  return S_FALSE;
}

HRESULT FrameCompositor::ComposeFrame(const FrameType* changed, BYTE* frame, int64_t bytes,
                                      const REFERENCE_TIME* time) {
  // Declared first: what the blend held is let go after the lock.
  FrameSnapshot taken;
  const HRESULT hr = TakeFrame(changed, frame, bytes, time, &taken);
  if (hr != S_OK || !taken.overlay) return hr;
  static const RegionList kNoRegions;
  const RegionList& regions = taken.regions ? *taken.regions : kNoRegions;
  if (taken.placed) {
    taken.format->blendPlaced(frame, static_cast<uint64_t>(bytes), taken.header, taken.fw,
                              taken.fh, taken.box.x, taken.box.y, taken.level, *taken.overlay,
                              regions);
  } else {
    // The picture over the whole frame at full level: the blend IKVSubPic always drew.
    taken.format->blend(m_pUtility, frame, static_cast<uint64_t>(bytes), taken.header,
                        *taken.overlay, regions);
  }
  // Replaced while this frame blended, and held by nothing else: handed back rather than
  // freed on the streaming thread.
  if (taken.overlay.use_count() == 1) RetireOverlay(&taken.overlay);
  return S_OK;
}

HRESULT FrameCompositor::TakeFrame(const FrameType* changed, BYTE* frame, int64_t bytes,
                                   const REFERENCE_TIME* time, FrameSnapshot* taken) {
  // One frame's composition only: a host hands the frame on after this returns.
  std::unique_lock<std::mutex> lock(m_csPicture);
  if (!m_pPicture || !m_pUtility) return E_UNEXPECTED;
  if (!frame) return E_INVALIDARG;
  if (changed) TakeFrameType(*changed);

  const LONG fw = FrameWidth(m_rcFrame);
  const LONG fh = FrameHeight(m_rcFrame);
  // A frame without a pixel to draw (a YUY2 header of width 0, a source rectangle too tall
  // for 32 bits), or a header that promises more than the buffer holds: the frame goes on
  // untouched.
  if (fw <= 0 || fh <= 0 || !BufferHoldsFrame(bytes, fw, fh)) return S_OK;

  // Outside the window no pixel is written; a frame without a time is at full level.
  int fade = 255;
  if (time) {
    if (!InTimeWindow(m_Window, *time)) return S_OK;
    fade = FadeLevel(m_Window, *time);
  }
  const int level = FrameLevel(m_Placement.dwOpacity, fade);

  PlacedBox box;
  if (!PlaceOverlay(m_pPicture.get(), &box)) return S_OK;
  const LONG bw = static_cast<LONG>(box.width), bh = static_cast<LONG>(box.height);

  if (!OverlayFitsBox(bw, bh)) {
    const uint64_t typeVersion = m_TypeVersion;
    const HRESULT hr = BuildOverlay(lock, bw, bh);
    if (hr == S_FALSE) return S_OK;
    if (FAILED(hr)) return hr;
    // The lock was let go meanwhile: a frame type or placement that changed since is the
    // next frame's to draw.
    if (m_TypeVersion != typeVersion || !PlaceOverlay(m_pPicture.get(), &box) ||
        !OverlayFitsBox(static_cast<LONG>(box.width), static_cast<LONG>(box.height)))
      return S_OK;
  }

  // The overlay and regions of one picture, with the values they were made for: the
  // picture installed next cannot reach this frame half-way.
  taken->overlay = m_pOverlay;
  taken->regions = m_pFrameRegions;
  taken->format = m_pFrameFormat;
  taken->header = m_bihFrame;
  taken->fw = fw;
  taken->fh = fh;
  taken->box = box;
  taken->level = level;
  taken->placed = m_Placement.dwMode != KVSP_STRETCH || level != kFullAlphaLevel;
  return S_OK;
}
