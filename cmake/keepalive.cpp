// Sleeps until wineserver is stopped: keeps Wine's desktop process alive between tests.
#include <windows.h>

int main() {
  Sleep(INFINITE);
  return 0;
}
