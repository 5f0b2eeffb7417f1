# cmake -DBUILD=<win32 build folder> -P build_win32_module.cmake: brings that build's
# KVSubPic.ax up to date when the folder is configured; without it the test that needs
# the module reports itself skipped.
if(NOT EXISTS ${BUILD}/CMakeCache.txt)
  message(STATUS "no 32-bit build in ${BUILD}")
  return()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target KVSubPic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the 32-bit KVSubPic.ax in ${BUILD} failed")
endif()
