/*
 * Shows progress as a console bar or as lines; Update skips repeated or too frequent figures, and
 * Draw records the last one shown so that Finish does not print it twice.
 */
#include "progress_display.h"

#include <cwchar>
#include <string>

#include "console_output.h"

namespace {
const int BAR_WIDTH = 40;
const ULONGLONG LINE_INTERVAL_MS = 1000;
}  // namespace

ProgressDisplay::ProgressDisplay(HANDLE stream, LONGLONG total)
    : m_stream(stream), m_total(total), m_bar(IsConsole(stream)), m_shown(-1), m_lastLineTick(0) {}

void ProgressDisplay::Update(LONGLONG done) {
  if (done == m_shown) return;
  if (!m_bar) {
    ULONGLONG now = GetTickCount64();
    // m_shown is -1 until the first draw, so the first line appears without a wait.
    if (m_shown >= 0 && now - m_lastLineTick < LINE_INTERVAL_MS) return;
    m_lastLineTick = now;
  }
  Draw(done);
}

void ProgressDisplay::Finish(LONGLONG done) {
  if (done != m_shown) Draw(done);
  if (m_bar) WriteText(m_stream, L"\n");
}

void ProgressDisplay::Draw(LONGLONG done) {
  m_shown = done;
  wchar_t figures[64];
  if (m_total > 0)
    swprintf(figures, 64, L"%lld of %lld frames", done, m_total);
  else
    swprintf(figures, 64, L"%lld frames", done);
  if (!m_bar) {
    WriteLine(m_stream, std::wstring(L"progress: ") + figures);
    return;
  }
  // 30 of 120 frames fill 30 * 40 / 120 = 10 cells; the cap at BAR_WIDTH keeps the remainder below
  // from going negative.
  LONGLONG filled = m_total > 0 ? (done >= m_total ? BAR_WIDTH : done * BAR_WIDTH / m_total) : 0;
  std::wstring line = L"\r[";
  line.append(static_cast<size_t>(filled), L'#');
  line.append(static_cast<size_t>(BAR_WIDTH - filled), L'-');
  line += L"] ";
  line += figures;
  WriteText(m_stream, line);
}
