# check_dll_exports.cmake: fails unless the DLL exports exactly the 34 entry points at their
# ordinals (plus, for the simulator, every ksim_ function of SIM_HEADER, at the ordinal the
# entry-point table gives it), imports no runtime DLLs of the compiler, and binds SetupAPI and
# WinUSB only at run time; and unless the entry-point table, which the export lists are made
# from, gives the same 34 names and ordinals.
# -DOBJDUMP=... -DLIBRARY=... -DPOINTER_BYTES=4|8 [-DSIM_HEADER=...]
cmake_policy(VERSION 3.20)
if(POINTER_BYTES EQUAL 8)
  set(ptr E)
else()
  set(ptr "")
endif()
set(expected
    1 BinImage 2 CancelExposure 3 CancelGuide 4 CopyRight 5 DEBUG 6 Exposure 7 ExposureSemaphore
    8 GETBUFFER 9 GuideCommand 10 GuideCommandXY 11 HighVolumeUSB 12 ?OpenDevice@@YAXXZ
    13 ProgramCamera 14 SETBUFFERMODE 15 SetBinning 16 SetExpoTime 17 SetFrame 18 SetGain
    19 SetGainPCT 20 SetNoiseReduction 21 SetVBLANK 22 ThreadedExposure 23 _staticCall 24 bufferCopy
    25 checkdevice 26 closeUSB 27 debayerBuffer 28 debayerImage 29 ?debayerImageW@@YAXP${ptr}BGP${ptr}AEII@Z
    30 getVIDPID 31 getbufptr16 32 getbufptr 33 isExposing 34 openUSB)

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}")
endif()
if(NOT dump MATCHES "Ordinal Base[ \t]+([0-9]+)")
  message(FATAL_ERROR "${LIBRARY} has no export table")
endif()
set(base ${CMAKE_MATCH_1})

# "[Ordinal/Name Pointer] Table" lists "[index] name", the ordinal being base + index.
string(REPLACE ";" "\\;" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")
set(in_names OFF)
set(found)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names ON)
  elseif(in_names AND line MATCHES "^[ \t]*\\[ *([0-9]+)\\] (.+)$")
    math(EXPR ordinal "${base} + ${CMAKE_MATCH_1}")
    list(APPEND found "${ordinal} ${CMAKE_MATCH_2}")
  elseif(in_names)
    set(in_names OFF)
  endif()
endforeach()

set(wanted)
list(LENGTH expected n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET expected ${i} ordinal)
  list(GET expected ${j} name)
  list(APPEND wanted "${ordinal} ${name}")
endforeach()

# The table lists the same 34 first, then the simulator's functions.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/EntryPoints.cmake)
korvelux_read_entry_points(${POINTER_BYTES})
set(table_driver)
set(table_sim)
foreach(ordinal name exported library IN ZIP_LISTS KORVELUX_EP_ORDINALS KORVELUX_EP_NAMES KORVELUX_EP_EXPORT_NAMES
                                                   KORVELUX_EP_LIBRARIES)
  if(library STREQUAL "driver")
    list(APPEND table_driver "${ordinal} ${exported}")
  else()
    list(APPEND table_sim "${ordinal} ${name}")
  endif()
endforeach()
if(NOT table_driver STREQUAL wanted)
  string(REPLACE ";" "\n    " table_text "${table_driver}")
  message(FATAL_ERROR "the entry-point table differs from the 34 entry points:\n    ${table_text}")
endif()

# The simulator adds its own functions after the driver's, where the table puts them.
if(SIM_HEADER)
  file(READ ${SIM_HEADER} header)
  string(REGEX MATCHALL "KORVELUX_CALL (ksim_[A-Za-z0-9_]+)\\(" declared "${header}")
  set(extra)
  foreach(declaration IN LISTS declared)
    string(REGEX REPLACE "KORVELUX_CALL (ksim_[A-Za-z0-9_]+)\\(" "\\1" name "${declaration}")
    list(APPEND extra ${name})
  endforeach()
  set(remaining)
  foreach(entry IN LISTS found)
    if(entry MATCHES "^([0-9]+) (ksim_.*)$")
      list(FIND extra ${CMAKE_MATCH_2} at)
      if(at EQUAL -1 OR CMAKE_MATCH_1 LESS_EQUAL 34)
        message(FATAL_ERROR "unexpected simulator export ${entry}")
      endif()
      list(REMOVE_ITEM extra ${CMAKE_MATCH_2})
      if(NOT entry IN_LIST table_sim)
        message(FATAL_ERROR "${entry} is not where the entry-point table puts it: ${table_sim}")
      endif()
    else()
      list(APPEND remaining "${entry}")
    endif()
  endforeach()
  if(extra)
    message(FATAL_ERROR "simulator functions not exported: ${extra}")
  endif()
  set(found ${remaining})
endif()

list(SORT found)
list(SORT wanted)
if(NOT found STREQUAL wanted)
  string(REPLACE ";" "\n    " found_text "${found}")
  string(REPLACE ";" "\n    " wanted_text "${wanted}")
  message(FATAL_ERROR "exports of ${LIBRARY} differ:\n  found:\n    ${found_text}\n  expected:\n    ${wanted_text}")
endif()

# Imports: system DLLs only. The compiler's runtime is linked in, and SetupAPI
# and WinUSB are bound at run time so that the DLL loads where they are missing.
string(REGEX MATCHALL "DLL Name: [^;]+" imports "${dump}")
foreach(import IN LISTS imports)
  string(REGEX REPLACE "DLL Name: " "" dll "${import}")
  string(TOLOWER "${dll}" dll)
  if(dll MATCHES "^lib" OR dll MATCHES "^(setupapi|winusb)\\.dll$")
    message(FATAL_ERROR "${LIBRARY} imports ${dll}")
  endif()
endforeach()
list(LENGTH found count)
message(STATUS "${LIBRARY}: the 34 entry points at their ordinals; imports: ${imports}")
