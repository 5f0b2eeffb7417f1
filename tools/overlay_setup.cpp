/*
 * Prepares the overlay filter before a run and turns each refusal into an ApplyFailure with its
 * own exit code and text. GiveOverlayPicture checks and measures the picture itself, loads it into
 * the filter through IFileSinkFilter, then hands over the clipped regions through IKVSubPic.
 * GiveOverlayPlacement separately sets placement and time window through IKVSubPic2.
 * WindowOnSampleTimes only computes, so a caller whose stream is shifted applies it to the window
 * before passing it on. Regions that are left out are warnings, not failures.
 */
#include "overlay_setup.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/com_ptr.h"
#include "kvsubpic.h"
#include "platform/gdiplus_flat.h"

namespace {

// Written as left, top, width, height: the edges 10, 20, 110, 70 give "10,20,100,50". The
// subtraction is done in 64 bits because the difference of two extreme LONGs does not fit in a
// LONG.
std::wstring RegionText(const RECT& r) {
  return std::to_wstring(r.left) + L"," + std::to_wstring(r.top) + L"," +
         std::to_wstring(static_cast<LONGLONG>(r.right) - r.left) + L"," +
         std::to_wstring(static_cast<LONGLONG>(r.bottom) - r.top);
}

// The picture's size through GDI+, the decoder the filter uses too. False when GDI+ cannot
// read the file.
bool ReadPictureSize(const std::wstring& picture, LONG* width, LONG* height) {
  GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (GdiplusStartup(&token, &input, nullptr) != Ok) return false;
  GpImage* image = nullptr;
  UINT w = 0, h = 0;
  // The chain stops at the first failing call, and a size of zero counts as unreadable too.
  bool ok = GdipLoadImageFromFile(picture.c_str(), &image) == Ok &&
            GdipGetImageWidth(image, &w) == Ok && GdipGetImageHeight(image, &h) == Ok &&
            w > 0 && h > 0;
  // The image has to go before GdiplusShutdown, as no GDI+ object may be used after it.
  if (image != nullptr) GdipDisposeImage(image);
  GdiplusShutdown(token);
  *width = static_cast<LONG>(w);
  *height = static_cast<LONG>(h);
  return ok;
}

// Serves only to choose the error text once decoding has failed. The count actually read is passed
// on, so the zero padding of a file shorter than 8 bytes is never compared.
bool FileStartsLikePicture(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BYTE head[8] = {};
  DWORD got = 0;
  BOOL read = ReadFile(file, head, sizeof(head), &got, nullptr);
  CloseHandle(file);
  return read && LooksLikePicture(head, got);
}

}  // namespace

std::vector<RECT> ClipRegionsToPicture(const std::vector<RECT>& regions, LONG width,
                                       LONG height, std::vector<std::wstring>* warnings) {
  std::vector<RECT> kept;
  const std::wstring size = std::to_wstring(width) + L"x" + std::to_wstring(height);
  for (const RECT& r : regions) {
    // The right and bottom edges are exclusive. In a 100x50 picture the region 80, 40, 130, 60
    // becomes 80, 40, 100, 50, while one starting at left 100 ends with left equal to right and is
    // dropped.
    RECT clipped = {std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0),
                    std::min<LONG>(r.right, width), std::min<LONG>(r.bottom, height)};
    if (clipped.left < clipped.right && clipped.top < clipped.bottom) {
      kept.push_back(clipped);
    } else if (r.left == r.right || r.top == r.bottom) {
      warnings->push_back(L"region " + RegionText(r) + L" is empty; left out");
    } else {
      warnings->push_back(L"region " + RegionText(r) + L" lies wholly outside the " + size +
                          L" picture; left out");
    }
  }
  return kept;
}

// Lengths are stored beside the signatures because both TIFF marks contain a zero byte, where
// strlen would stop short. The size test comes before memcmp, so a short head is not read past its
// end.
bool LooksLikePicture(const BYTE* head, size_t size) {
  struct Signature {
    const char* bytes;
    size_t length;
  };
  static const Signature SIGNATURES[] = {
      {"\x89PNG\r\n\x1a\n", 8}, {"\xff\xd8\xff", 3}, {"GIF8", 4},
      {"BM", 2},                {"II*\0", 4},        {"MM\0*", 4},
  };
  for (const Signature& s : SIGNATURES)
    if (size >= s.length && memcmp(head, s.bytes, s.length) == 0) return true;
  return false;
}

bool GiveOverlayPicture(IUnknown* overlay, const std::wstring& picture,
                        const std::vector<RECT>& regions, std::vector<std::wstring>* warnings,
                        ApplyFailure* failure) {
  DWORD attributes = GetFileAttributesW(picture.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, the folder bit included, so it must be tested first
  // or a missing picture would be reported as a folder.
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return failure->Set(EXIT_APPLY_PICTURE, L"picture not found: " + picture);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    return failure->Set(EXIT_APPLY_PICTURE, L"picture is a folder, not a file: " + picture);

  LONG width = 0, height = 0;
  // Decoding here, ahead of the filter, gives a precise message on failure and the size that the
  // clipping below needs.
  if (!ReadPictureSize(picture, &width, &height)) {
    if (FileStartsLikePicture(picture))
      return failure->Set(EXIT_APPLY_PICTURE, L"picture " + picture +
                                                  L" is damaged or unreadable (cut short or "
                                                  L"corrupt); GDI+ cannot decode it");
    return failure->Set(EXIT_APPLY_PICTURE,
                        L"cannot decode picture " + picture +
                            L": not a format GDI+ reads (PNG, JPEG, GIF, BMP, TIFF)");
  }

  // The filter takes the picture's path through the sink interface's SetFileName, although it
  // reads that file rather than writes it.
  ComPtr<IFileSinkFilter> file;
  HRESULT hr = overlay->QueryInterface(IID_IFileSinkFilter, file.OutVoid());
  if (FAILED(hr))
    return failure->Set(EXIT_APPLY_PLATFORM,
                        L"the filter does not take a picture file (" + HresultText(hr) + L")");
  hr = file->SetFileName(picture.c_str(), nullptr);
  if (FAILED(hr))
    return failure->Set(EXIT_APPLY_PICTURE, L"the filter cannot load picture " + picture + L" (" +
                                                HresultText(hr) + L")");
  // An empty list from the caller leaves the filter's regions untouched. A list that becomes empty
  // only through clipping goes on and is sent with a count of 0.
  if (regions.empty()) return true;

  // Clipped here: the filter itself treats a region past the picture differently for RGB
  // and YUY2 frames.
  std::vector<RECT> kept = ClipRegionsToPicture(regions, width, height, warnings);
  ComPtr<IKVSubPic> subpic;
  hr = overlay->QueryInterface(IID_IKVSubPic, subpic.OutVoid());
  // With every region left out the list is empty and nothing is drawn; the array must not
  // be null then, which would mean the whole picture.
  RECT none = {};
  // A failed query leaves subpic null, so the call is skipped and both kinds of failure share the
  // message below.
  if (SUCCEEDED(hr))
    hr = subpic->SetRegions(kept.empty() ? &none : kept.data(), static_cast<int>(kept.size()));
  if (FAILED(hr))
    return failure->Set(EXIT_APPLY_PLATFORM,
                        L"the filter refused the regions (" + HresultText(hr) + L")");
  return true;
}

bool GiveOverlayPlacement(IUnknown* overlay, const KVSUBPIC_PLACEMENT* placement,
                          const TimeWindow* window, ApplyFailure* failure) {
  // With nothing to set, the interface is not even asked for, so a filter without IKVSubPic2 still
  // works for plain runs.
  if (!placement && !window) return true;
  ComPtr<IKVSubPic2> subpic;
  HRESULT hr = overlay->QueryInterface(IID_IKVSubPic2, subpic.OutVoid());
  if (FAILED(hr))
    return failure->Set(EXIT_APPLY_PLATFORM, L"the filter takes no placement or time window (" +
                                                 HresultText(hr) + L"): an older KVSubPic.ax?");
  if (placement) hr = subpic->SetPlacement(placement);
  // When placement is null, hr still holds the successful query and the window is set alone. A
  // refused placement skips the window; a refused window leaves the placement already set.
  if (SUCCEEDED(hr) && window)
    hr = subpic->SetTimeWindow(window->start, window->stop, window->fadeIn, window->fadeOut);
  if (FAILED(hr))
    return failure->Set(EXIT_APPLY_PLATFORM,
                        L"the filter refused the placement or time window (" + HresultText(hr) + L")");
  return true;
}

// With an offset of 800000 (80 ms), a start of 10000000 becomes 9200000; with -800000 it becomes
// 10800000.
TimeWindow WindowOnSampleTimes(const TimeWindow& window, REFERENCE_TIME offset) {
  auto less = [offset](REFERENCE_TIME t) {
    REFERENCE_TIME moved;
    // Subtracting a negative offset can only overflow upwards and a positive one only downwards,
    // so the sign of offset picks the limit. A stop of INT64_MAX with a negative offset therefore
    // stays INT64_MAX instead of wrapping to a time far in the past.
    if (__builtin_sub_overflow(t, offset, &moved)) moved = offset < 0 ? INT64_MAX : INT64_MIN;
    return moved;
  };
  TimeWindow moved = window;
  moved.start = less(window.start);
  moved.stop = less(window.stop);
  return moved;
}
