# What both mingw-w64 toolchain files share; they set KV_MINGW_TARGET (the target triple)
# and CMAKE_SYSTEM_PROCESSOR first. The posix-thread compilers are the only ones that
# build GoogleTest and have std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${KV_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KV_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${KV_MINGW_TARGET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KV_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# No mingw runtime DLL beside the binaries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
