#include "output_file.h"

#include <windows.h>

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Reserve(const std::wstring& output, ApplyFailure* failure) {
  DWORD attributes = GetFileAttributesW(output.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return failure->Set(EXIT_APPLY_OUTPUT, L"cannot write " + output + L": it is a folder");
  std::wstring temporary = output + L".kvsubpic-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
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
