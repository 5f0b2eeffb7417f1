#include "overlay_setup.h"

#include "com_ref.h"
#include "kvsubpic.h"

bool GiveOverlayPicture(IBaseFilter* overlay, const std::wstring& picture,
                        const std::vector<RECT>& regions, ApplyFailure* failure) {
  DWORD attributes = GetFileAttributesW(picture.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return failure->Set(EXIT_APPLY_PICTURE, L"picture not found: " + picture);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    return failure->Set(EXIT_APPLY_PICTURE, L"picture is a folder, not a file: " + picture);

  ComRef<IFileSinkFilter> file;
  HRESULT hr = overlay->QueryInterface(IID_IFileSinkFilter, file.OutVoid());
  if (FAILED(hr))
    return failure->Set(EXIT_APPLY_PLATFORM,
                        L"the filter does not take a picture file (" + HresultText(hr) + L")");
  // The file exists, so a refusal means GDI+ could not decode it.
  hr = file->SetFileName(picture.c_str(), nullptr);
  if (FAILED(hr))
    return failure->Set(EXIT_APPLY_PICTURE,
                        L"cannot decode picture " + picture +
                            L": not a format GDI+ reads (BMP, PNG, JPEG, GIF, TIFF)");
  if (regions.empty()) return true;

  ComRef<IKVSubPic> subpic;
  hr = overlay->QueryInterface(IID_IKVSubPic, subpic.OutVoid());
  if (SUCCEEDED(hr)) {
    std::vector<RECT> copy(regions);
    hr = subpic->SetRegions(copy.data(), static_cast<int>(copy.size()));
  }
  if (FAILED(hr))
    return failure->Set(EXIT_APPLY_PLATFORM,
                        L"the filter refused the regions (" + HresultText(hr) + L")");
  return true;
}
