// Frames done of frames total while the graph runs: a bar redrawn in place on a console,
// plain lines (at most one a second, and the last one) when the output is a pipe or file.
#pragma once

#include <windows.h>

class ProgressDisplay {
 public:
  ProgressDisplay(HANDLE stream, LONGLONG total);
  void Update(LONGLONG done);
  void Finish(LONGLONG done);  // the final figure, and the end of the bar's line

 private:
  void Draw(LONGLONG done);

  HANDLE m_stream;
  LONGLONG m_total;
  bool m_bar;
  LONGLONG m_shown;
  ULONGLONG m_lastLineTick;
};
