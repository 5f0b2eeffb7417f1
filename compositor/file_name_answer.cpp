/*
 * Copies the compositor's file name to a stack buffer first, so the caller's block is only as long
 * as the name.
 */
#include "file_name_answer.h"

#include <cstring>

HRESULT AnswerCurFile(const FrameCompositor& compositor, LPOLESTR* fileName,
                      AM_MEDIA_TYPE* type) {
  if (!fileName) return E_POINTER;
  *fileName = nullptr;
  WCHAR name[FrameCompositor::kFileNameCapacity];
  // Plus one for the terminating zero: an empty name still takes 2 bytes.
  const size_t bytes = (compositor.FileName(name) + 1) * sizeof(WCHAR);
  *fileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!*fileName) return E_OUTOFMEMORY;
  std::memcpy(*fileName, name, bytes);
  if (type) std::memset(type, 0, sizeof(*type));
  return S_OK;
}
