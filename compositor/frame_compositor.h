// The picture drawn into frames in place, whichever host delivers them: the picture and
// its name, the region list, the overlay made from the picture at the frame size, and what
// the host last said of the frames. Hosts (the DirectShow filter; any other transform of
// this module) forward their picture calls and each frame's buffer here.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "frame_formats.h"
#include "image/image_utility.h"
#include "kvsubpic.h"
#include "persisted_state.h"
#include "placement.h"
#include "region_list.h"

// An overlay shared by the compositor and the frames blending from it; a region list the
// same way.
using SharedOverlay = std::shared_ptr<FrameOverlay>;
using SharedRegions = std::shared_ptr<RegionList>;

// The frames a host delivers: their layout and their geometry, the frame rectangle and
// the bitmap header (its biHeight keeps its sign) read from the host's format.
struct FrameType {
  FrameFormat format = FRAME_FORMAT_NONE;  // NONE: frames pass untouched
  RECT rcFrame = {0, 0, 0, 0};
  BITMAPINFOHEADER bihFrame = {};
};

class FrameCompositor {
 public:
  // The longest file name kept, with its terminating zero: a longer one is refused.
  static constexpr size_t kFileNameCapacity = 260;

  FrameCompositor();
  ~FrameCompositor();
  FrameCompositor(const FrameCompositor&) = delete;
  FrameCompositor& operator=(const FrameCompositor&) = delete;

  // The picture from a file, decoded before the lock is taken. E_UNEXPECTED without a
  // utility, E_INVALIDARG for a name that does not fit or a file that does not decode
  // (nothing changed). Its region is mapped by the next frame's overlay.
  HRESULT SetPictureFile(const WCHAR* fileName);
  // The picture copied from a host's 32-bit DIB (top-down ones stored upright), with the
  // region reset of SetRegions(nullptr, 0). E_INVALIDARG for no info or pixels, a header
  // larger than the section, or a bitmap CopyImage refuses (nothing changed then);
  // E_UNEXPECTED without a utility; E_OUTOFMEMORY when the bitmap cannot be wrapped or
  // copied. The file name stays.
  HRESULT SetPictureBitmap(HBITMAP bitmap, void* pixels, const BITMAPINFO* info);
  // Makes picture (a 32-bit record of the utility's, now owned here) the picture, with
  // its one full-picture region, and releases the old picture and overlay. Its overlay for
  // the current frame type and placement is built on the calling thread first, outside
  // the lock, so the next frame only blends; without a frame type, or when a frame
  // changes the type (or a host the placement) during the build, the next frame builds
  // it. Of two calls at once the later one's picture stays. name: the file it came from,
  // kept for FileName, or null to keep the old name. mapNow maps the regions into the
  // current frame at once where nothing was built; otherwise the next overlay does.
  // E_OUTOFMEMORY (the picture released, nothing changed) when the region list cannot
  // grow.
  // regions, when given, are swapped in in place of the full-picture region. A null
  // picture (with a name) leaves no picture and no regions.
  // placement and window, when given, are taken in the same step.
  HRESULT SetPicture(ImageRecord* picture, const WCHAR* name, bool mapNow,
                     RegionList* regions = nullptr, const KVSUBPIC_PLACEMENT* placement = nullptr,
                     const TimeWindow* window = nullptr);
  // Source regions in picture pixels, mapped into the current frame at once. regions null:
  // the whole picture (count not read); an array and a count of 0: none. E_UNEXPECTED
  // without a picture or utility; with an array, E_INVALIDARG for a negative count and
  // E_OUTOFMEMORY for one no list holds (nothing changed).
  HRESULT SetRegions(const RECT* regions, int count);
  // Copies the last file name loaded (empty before any) with its terminating zero; its
  // length in characters.
  size_t FileName(WCHAR (&name)[kFileNameCapacity]) const;

  // What a host saves (compositor_state.cpp): where the picture came from (a file by its
  // name, or its pixels when withPixels), the regions, and the count of changes so far.
  void CaptureState(PersistedState* state, bool withPixels, LONG* changes) const;
  // A parsed state made whole (the file decoded, the pixels copied) and then swapped in at
  // once; on failure nothing changed. A file that no longer exists keeps its name and
  // leaves no picture. Clean afterwards.
  HRESULT RestoreState(PersistedState* state);
  // Whether anything saved has changed since MarkClean with the count CaptureState gave.
  bool IsDirty() const;
  void MarkClean(LONG changes);

  // Where and how strongly the picture is drawn (placement.h has the arithmetic). null
  // restores the defaults, under which every frame comes out as without them. A refused
  // record (E_INVALIDARG) changes nothing. A new picture keeps both.
  HRESULT SetPlacement(const KVSUBPIC_PLACEMENT* placement);
  KVSUBPIC_PLACEMENT Placement() const;
  // E_INVALIDARG (nothing changed) for a window CheckTimeWindow refuses.
  HRESULT SetTimeWindow(const TimeWindow& window);
  TimeWindow CurrentTimeWindow() const;
  // The two getters as every host's IKVSubPic2 answers them: E_POINTER for a null
  // out-pointer, E_INVALIDARG for a placement record whose cbSize is not its size.
  HRESULT GetPlacement(KVSUBPIC_PLACEMENT* placement) const;
  HRESULT GetTimeWindow(REFERENCE_TIME* start, REFERENCE_TIME* stop, REFERENCE_TIME* fadeIn,
                        REFERENCE_TIME* fadeOut) const;

  // The frames from now on, as a host's connection gives them.
  void SetFrameType(const FrameType& type);
  FrameType CurrentFrameType() const;
  // Whether frames can be drawn at all: a picture and a utility.
  bool HasPicture() const;

  // Draws the picture into one frame of `bytes` bytes at `buffer`. changed: the type this
  // frame carries when it differs from the last (it becomes the current type), or null.
  // E_UNEXPECTED without a picture or utility and E_INVALIDARG without a buffer (nothing
  // read, changed not taken); E_OUTOFMEMORY when the overlay cannot be made (the next frame
  // tries again). Otherwise S_OK, also for a frame passed untouched: one without a pixel
  // to draw, one larger than the buffer, one whose overlay cannot be scaled, one whose
  // time lies outside the time window. time: the frame's time (FrameTime), or null for a
  // frame without one, which is drawn at full fade level.
  HRESULT ComposeFrame(const FrameType* changed, BYTE* buffer, int64_t bytes,
                       const REFERENCE_TIME* time = nullptr);

  // Unlocked views of the state, for tests and for a host that knows no frame is being
  // drawn.
  CImageUtility* Utility() const { return m_pUtility; }
  const ImageRecord* Picture() const { return m_pPicture.get(); }
  const ImageRecord* Overlay() const { return m_pOverlay ? m_pOverlay->image : nullptr; }
  const OverlayPlanes& Planes() const;
  const RegionList& SourceRegions() const { return m_SourceRegions; }
  const RegionList& FrameRegions() const;
  const RECT& FrameRect() const { return m_rcFrame; }
  const BITMAPINFOHEADER& FrameHeader() const { return m_bihFrame; }
  FrameFamily Family() const;

  // For tests: called on the building thread as an overlay build begins (true for a
  // host's build, false for a frame's). Set while nothing builds.
  void SetBuildObserverForTests(std::function<void(bool host)> observer) {
    m_BuildObserver = std::move(observer);
  }

 private:
  // What one overlay build reads, taken under the picture lock, and what it makes outside
  // it: the overlay at the box's size for one frame format, and the regions mapped.
  struct OverlayBuild {
    std::shared_ptr<ImageRecord> picture;
    RegionList sourceRegions;
    const AcceptedSubtype* format = nullptr;
    RECT box = {0, 0, 0, 0};        // (0, 0, bw, bh); empty: nothing to build
    RECT mapTarget = {0, 0, 0, 0};  // where the regions are mapped into
    // The picture, frame type, placement and regions it was taken from; a newer picture,
    // type or placement makes it stale, newer regions are mapped again.
    uint64_t pictureVersion = 0, typeVersion = 0, placementVersion = 0, regionsVersion = 0;
    SharedOverlay overlay;  // made empty with the build; NewOverlay
    SharedRegions frameRegions;
  };
  // What a frame's blend reads, taken under the lock and read after it is let go: the
  // overlay and regions held, so that a picture installed meanwhile frees them only when
  // the blend lets go.
  struct FrameSnapshot {
    SharedOverlay overlay;
    SharedRegions regions;
    const AcceptedSubtype* format = nullptr;
    BITMAPINFOHEADER header = {};
    LONG fw = 0, fh = 0;
    PlacedBox box = {};
    int level = 0;
    bool placed = false;  // blendPlaced, not the whole-frame blend
  };
  // An empty overlay whose image and planes go when the last holder lets go; an empty
  // region list. Null when there is no memory.
  SharedOverlay NewOverlay() const;
  static SharedRegions NewRegions(size_t capacity);
  // Gives the build's overlay (made here if need be) the planes of *old, when nothing
  // else holds *old and the build makes planes, to write over; *old is released either
  // way, on the building thread.
  void ReusePlanes(OverlayBuild* build, SharedOverlay* old) const;
  // Takes the overlay a frame's blend was the last to hold (replaced while it blended).
  void RetireOverlay(SharedOverlay* overlay);
  // The box of `picture` in the current frame under the current placement; false when it
  // has no pixels to draw.
  bool PlaceOverlay(const ImageRecord* picture, PlacedBox* box) const;
  // Takes the frame type and placement a build of build->picture reads.
  void TakeBuildInputs(OverlayBuild* build) const;
  // Builds outside the lock, for a host's call or for a frame. S_OK; S_FALSE when there is
  // no box to build for or the picture cannot be scaled; E_OUTOFMEMORY.
  HRESULT RunBuild(OverlayBuild* build, bool host) const;
  bool BuildIsStale(const OverlayBuild& build) const;
  // Installs a finished build under the lock unless it is stale (true); what it replaces
  // is left in it, to be released outside the lock.
  bool InstallBuild(OverlayBuild* build);
  void ReleaseBuild(OverlayBuild* build) const;
  // The source regions mapped into `regions` (room for them made beforehand, so nothing
  // fails), which then replace the frame regions; the old list is left in `regions`.
  void MapRegions(LONG pw, LONG ph, SharedRegions* regions);
  void TakeFrameType(const FrameType& type);
  // The overlay is made at the box's size and for the current frame family.
  bool OverlayFitsBox(LONG bw, LONG bh) const;
  // Makes the overlay at the box's size on the streaming thread, and maps the regions
  // into the box, the lock let go while it builds (`lock` holds it on entry and on
  // return). S_OK once an overlay that fits is in place; S_FALSE when the picture cannot
  // be scaled (the frame passes, the overlay released) or pictures keep arriving faster
  // than it builds; E_OUTOFMEMORY.
  HRESULT BuildOverlay(std::unique_lock<std::mutex>& lock, LONG bw, LONG bh);
  // ComposeFrame under the lock: its checks, the streaming thread's build where one is
  // due, and what the blend then reads (no overlay taken: nothing to blend).
  HRESULT TakeFrame(const FrameType* changed, BYTE* frame, int64_t bytes,
                    const REFERENCE_TIME* time, FrameSnapshot* taken);
  // Whether `bytes` hold the whole frame the header describes.
  bool BufferHoldsFrame(int64_t bytes, LONG fw, LONG fh) const;

  WCHAR m_szFileName[kFileNameCapacity];
  // Shared with a build running outside the lock, which may outlive its being replaced.
  std::shared_ptr<ImageRecord> m_pPicture;
  // Never written while installed: a frame's blend may hold it after it is replaced, and
  // a frame's build writes over its planes only once no other holder is left. What the
  // planes hold belongs to the current picture only while m_OverlayFamily is their
  // family.
  SharedOverlay m_pOverlay;
  // An overlay that a frame's blend let go of last, after it had been replaced: taken by
  // the next build (the host's or a frame's) to write over or release, so that no frame
  // pays for freeing one (at 8K as long as a blend).
  SharedOverlay m_pRetired;
  CImageUtility* m_pUtility = nullptr;
  BITMAPINFOHEADER m_bihFrame = {};
  RECT m_rcFrame = {0, 0, 0, 0};
  RegionList m_SourceRegions;
  // The source regions mapped into the overlay's box: the frame itself under KVSP_STRETCH.
  // Replaced whole, never changed in place, for the same reason as the overlay.
  SharedRegions m_pFrameRegions;
  KVSUBPIC_PLACEMENT m_Placement = DefaultPlacement();
  TimeWindow m_Window = DefaultTimeWindow();
  // The box the frame regions are mapped into: (0, 0, bw, bh) of the last overlay made;
  // MapRegions takes the frame rectangle instead under KVSP_STRETCH.
  RECT m_rcBox = {0, 0, 0, 0};
  // The entry of the frames now arriving, set with every connection and every changed
  // type; null for frames that pass untouched.
  const AcceptedSubtype* m_pFrameFormat = nullptr;
  // The family of the overlay (image or planes) made for the current picture;
  // FRAME_FAMILY_NONE while there is none.
  FrameFamily m_OverlayFamily = FRAME_FAMILY_NONE;
  // Where the picture came from: a file (m_szFileName), memory, or none.
  PictureSource m_PictureSource = PICTURE_NONE;
  // Changes to what is saved, and their count at the last save that cleaned or load.
  LONG m_cChanges = 0;
  LONG m_cCleanChanges = 0;
  // Counts of the pictures, frame types, placements and region lists taken so far: a
  // build taken from older ones is stale.
  uint64_t m_PictureVersion = 0;  // the ticket of the picture in place
  uint64_t m_PictureTickets = 0;  // one for each picture call, in the order they came
  uint64_t m_TypeVersion = 0;
  uint64_t m_PlacementVersion = 0;
  uint64_t m_RegionsVersion = 0;
  std::function<void(bool host)> m_BuildObserver;
  // Guards everything above that a frame reads: picture, overlay, planes, regions, file
  // name, frame type. A frame holds it only to take what its blend reads (never while it
  // blends, nor while a host hands the frame on, where a paused renderer may keep it, nor
  // while an overlay is built), so host calls never wait for the graph to run, for a
  // blend or for a build: frames composed back to back would otherwise keep an unfair
  // mutex from a host for seconds. A picture is decoded and its overlay built before it
  // is taken.
  mutable std::mutex m_csPicture;
};
