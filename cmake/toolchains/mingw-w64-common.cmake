# mingw-w64-common.cmake: what both Windows cross builds share; the including file sets the processor.
set(CMAKE_SYSTEM_NAME Windows)
set(KORVELUX_MINGW_TRIPLET ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
# The posix thread model gives std::thread, std::mutex and std::condition_variable.
set(CMAKE_C_COMPILER ${KORVELUX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVELUX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVELUX_MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${KORVELUX_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${KORVELUX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
