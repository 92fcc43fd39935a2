# KorveluxEmulator.cmake: hands a test program the emulator that runs this build's programs, for tests that start them as child processes.
# A cross build's programs run under CMAKE_CROSSCOMPILING_EMULATOR (qemu-aarch64 for the aarch64 build):
# CTest puts it in front of the tests it starts, but a test that starts another program of the build
# (the tool, a server) must do the same. korvelux_emulator_words(target) writes that command's words as
# C++ string literals, one per line, into emulator_words.inc on the target's include path; it is empty
# in a native build.
function(korvelux_emulator_words target)
  set(words "")
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
      string(APPEND words "\"${word}\",\n")
    endforeach()
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/generated/${target})
  file(CONFIGURE OUTPUT ${dir}/emulator_words.inc CONTENT "${words}" @ONLY)
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
