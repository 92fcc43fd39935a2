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

# korvelux_emulated_command(target out_var): a path that runs the target's program, for a program that a native
# program of the system starts (indiserver starting a driver). In a native build that is the program itself; in a
# cross build it is a shell script, generated here, that runs the program under the emulator with its arguments,
# standard streams and signals, named like the program so logs read the same.
function(korvelux_emulated_command target out_var)
  if(NOT (CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR))
    set(${out_var} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
    return()
  endif()
  set(command "")
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(APPEND command "'${word}' ")
  endforeach()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/emulated/$<TARGET_FILE_NAME:${target}>)
  # exec: the emulator takes the script's process, so its pid is the program's and a signal reaches the program.
  file(GENERATE OUTPUT ${script}
       CONTENT "#!/bin/sh\n# $<TARGET_FILE_NAME:${target}> of this cross build, run under its emulator.\nexec ${command}'$<TARGET_FILE:${target}>' \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(${out_var} ${script} PARENT_SCOPE)
endfunction()
