// The output is written under a temporary name beside OUTPUT and renamed only when it is
// complete, so a failed run never leaves a half-written file under OUTPUT's name.
#pragma once

#include <string>

#include "apply_failure.h"

// True when the two paths name one file: the same full path (case aside), or, for files
// that exist, the same file on the same volume (links, short names).
bool NamesSameFile(const std::wstring& a, const std::wstring& b);

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Checks that OUTPUT names no folder, removes the temporary files that runs killed while
  // writing OUTPUT left (their process is gone), and creates the empty temporary file.
  bool Reserve(const std::wstring& output, ApplyFailure* failure);
  const std::wstring& TemporaryPath() const { return m_temporary; }
  // Replaces OUTPUT (if it exists) with the temporary file.
  bool Commit(ApplyFailure* failure);
  void Discard();

 private:
  std::wstring m_output;
  std::wstring m_temporary;
  bool m_committed = false;
};
