// The main of every test program.
#include <gtest/gtest.h>

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
#ifdef _WIN32
  // Wine's loader now and then faults while it detaches the DLLs at process exit (a Unix
  // SIGSEGV after every test has passed), the more often the more programs run at once.
  // The verdict is known by now, so the program ends without that detach.
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
#endif
  return result;
}
