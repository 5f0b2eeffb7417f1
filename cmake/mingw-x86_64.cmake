# Cross build for 64-bit Windows with mingw-w64 (SSE math is the default here; for the
# stack alignment of AVX code see the top CMakeLists.txt).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KV_MINGW_TARGET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
