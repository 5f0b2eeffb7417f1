#include "output_file.h"

#include <windows.h>

namespace {

// Reserve builds the name from these two and RemoveLeftovers takes it apart again; the 4 used
// there is the length of TEMPORARY_END.
const wchar_t TEMPORARY_MARK[] = L".kvsubpic-";
const wchar_t TEMPORARY_END[] = L".tmp";

// The first call returns the length with the terminating null, the second without it, so the
// resize drops the null from the string.
std::wstring FullPath(const std::wstring& path) {
  DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  length = GetFullPathNameW(path.c_str(), length, &full[0], nullptr);
  full.resize(length);
  return full;
}

// Access 0 asks for metadata only, so a file that others hold open can still be identified;
// FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too.
bool FileIdentity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION* info) {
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
  // The text comparison comes first because it needs no file: an OUTPUT not created yet can still
  // match by name, while FileIdentity fails for it.
  if (CompareStringOrdinal(fullA.c_str(), -1, fullB.c_str(), -1, TRUE) == CSTR_EQUAL) return true;
  BY_HANDLE_FILE_INFORMATION infoA, infoB;
  return FileIdentity(a, &infoA) && FileIdentity(b, &infoB) &&
         infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
         infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
}

OutputFile::~OutputFile() { Discard(); }

namespace {

// The temporary files of runs that wrote OUTPUT and were killed: OUTPUT.kvsubpic-PID.tmp
// whose process is gone. One of a run still going is left alone.
void RemoveLeftovers(const std::wstring& output) {
  const std::wstring prefix = output + TEMPORARY_MARK;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((prefix + L"*" + TEMPORARY_END).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  size_t slash = output.find_last_of(L"\\/");
  std::wstring folder = slash == std::wstring::npos ? L"" : output.substr(0, slash + 1);
  const std::wstring name = prefix.substr(folder.size());
  do {
    std::wstring file = found.cFileName;
    if (file.size() <= name.size() + 4 || file.compare(0, name.size(), name) != 0) continue;
    std::wstring digits = file.substr(name.size(), file.size() - name.size() - 4);
    // Ten digits hold the largest DWORD, 4294967295, and the limit keeps stoull from throwing on a
    // long run of digits.
    if (digits.empty() || digits.find_first_not_of(L"0123456789") != std::wstring::npos ||
        digits.size() > 10)
      continue;
    DWORD pid = static_cast<DWORD>(std::stoull(digits));
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    // A process handle is signalled once the process has ended, so a wait of 0 that times out
    // means it still runs.
    bool running = process != nullptr && WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    if (process != nullptr) CloseHandle(process);
    if (!running && pid != GetCurrentProcessId()) DeleteFileW((folder + file).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

bool OutputFile::Reserve(const std::wstring& output, ApplyFailure* failure) {
  DWORD attributes = GetFileAttributesW(output.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return failure->Set(EXIT_APPLY_OUTPUT, L"cannot write " + output + L": it is a folder");
  RemoveLeftovers(output);
  std::wstring temporary =
      output + TEMPORARY_MARK + std::to_wstring(GetCurrentProcessId()) + TEMPORARY_END;
  // CREATE_NEW fails on a name that exists, so no file is taken over. The handle shares nothing
  // and is closed at once, so that the writer can open the path itself.
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return failure->Set(EXIT_APPLY_OUTPUT,
                        L"cannot write " + output + L": " + SystemErrorText(GetLastError()));
  CloseHandle(file);
  m_output = output;
  m_temporary = temporary;
  m_committed = false;
  return true;
}

bool OutputFile::Commit(ApplyFailure* failure) {
  // The writer must have closed the file by now, since an open handle that does not share deletion
  // blocks the rename. After a failure m_committed stays false and Discard still removes the file.
  if (!MoveFileExW(m_temporary.c_str(), m_output.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
    return failure->Set(EXIT_APPLY_OUTPUT, L"cannot rename the finished output to " + m_output +
                                               L": " + SystemErrorText(GetLastError()));
  m_committed = true;
  return true;
}

void OutputFile::Discard() {
  if (!m_committed && !m_temporary.empty()) DeleteFileW(m_temporary.c_str());
  // With the name cleared, a second call, such as the destructor's after an explicit Discard, does
  // nothing.
  m_temporary.clear();
}
