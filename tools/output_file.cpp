/*
 * Tells whether two paths lead to one file, and stages output under a temporary name. Reserve
 * creates the temporary file and remembers both names, and Commit moves what was written there
 * over the target. Discard, which the destructor also runs, deletes the temporary file unless
 * Commit has succeeded.
 */
#include "output_file.h"

#include <windows.h>

namespace {

std::wstring FullPath(const std::wstring& path) {
  // Without a buffer the returned length counts the terminating null, with one it does not: C:\a
  // gives 5, then 4, and resize drops the spare character.
  DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  length = GetFullPathNameW(path.c_str(), length, &full[0], nullptr);
  full.resize(length);
  return full;
}

bool FileIdentity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION* info) {
  // Access 0 is enough to query the file's identity, and FILE_FLAG_BACKUP_SEMANTICS lets folders
  // be opened too.
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BOOL ok = GetFileInformationByHandle(file, info);
  CloseHandle(file);
  return ok != FALSE;
}

}  // namespace

bool NamesSameFile(const std::wstring& a, const std::wstring& b) {
  std::wstring fullA = FullPath(a), fullB = FullPath(b);
  if (CompareStringOrdinal(fullA.c_str(), -1, fullB.c_str(), -1, TRUE) == CSTR_EQUAL) return true;
  BY_HANDLE_FILE_INFORMATION infoA, infoB;
  return FileIdentity(a, &infoA) && FileIdentity(b, &infoB) &&
         infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
         infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Reserve(const std::wstring& output, ApplyFailure* failure) {
  DWORD attributes = GetFileAttributesW(output.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return failure->Set(EXIT_APPLY_OUTPUT, L"cannot write " + output + L": it is a folder");
  std::wstring temporary = output + L".kvsubpic-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  // CREATE_NEW fails when the name is already taken, so no existing file is emptied.
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return failure->Set(EXIT_APPLY_OUTPUT,
                        L"cannot write " + output + L": " + SystemErrorText(GetLastError()));
  CloseHandle(file);
  // Set only once the file exists, so a failed Reserve gives Discard nothing new to delete.
  m_output = output;
  m_temporary = temporary;
  m_committed = false;
  return true;
}

bool OutputFile::Commit(ApplyFailure* failure) {
  if (!MoveFileExW(m_temporary.c_str(), m_output.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
    return failure->Set(EXIT_APPLY_OUTPUT, L"cannot rename the finished output to " + m_output +
                                               L": " + SystemErrorText(GetLastError()));
  m_committed = true;
  return true;
}

void OutputFile::Discard() {
  if (!m_committed && !m_temporary.empty()) DeleteFileW(m_temporary.c_str());
  m_temporary.clear();
}
