# cmake -DBUILD=<win32 build folder> -P build_win32_peer.cmake: brings that build's
# KVSubPic.ax and kvsubpic-apply up to date when the folder is configured; without it the
# tests that need them report themselves skipped.
if(NOT EXISTS ${BUILD}/CMakeCache.txt)
  message(STATUS "no 32-bit build in ${BUILD}")
  return()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target KVSubPic kvsubpic-apply
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the 32-bit KVSubPic.ax and kvsubpic-apply in ${BUILD} failed")
endif()
