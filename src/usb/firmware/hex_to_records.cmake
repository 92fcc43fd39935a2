# hex_to_records.cmake: turns an Intel HEX firmware image into the driver's load-record table.
#
#   cmake -DHEX=image.hex -DOUT=firmware_image.cpp -P hex_to_records.cmake
#
# Every record is checked (form, length field, checksum, size, address range)
# before anything is written; the first bad one stops the build with
# "file:line: what is wrong". Data records become FirmwareRecords in file
# order, because the controller is loaded in that order; the table ends with
# an end record (length 0, address 0, type 1).
cmake_minimum_required(VERSION 3.20)

if(NOT DEFINED HEX OR NOT DEFINED OUT)
  message(FATAL_ERROR "usage: cmake -DHEX=image.hex -DOUT=firmware_image.cpp -P hex_to_records.cmake")
endif()

# One unwrapped line, in the form compilers use, then the failure itself.
function(fail lineNumber text)
  message(NOTICE "${HEX}:${lineNumber}: error: ${text}")
  message(FATAL_ERROR "firmware image ${HEX} rejected")
endfunction()

if(NOT EXISTS "${HEX}" OR IS_DIRECTORY "${HEX}")
  fail(0 "cannot read the firmware image")
endif()
file(READ "${HEX}" content)

# One list element per line. Characters that CMake lists treat specially can
# never be part of a valid record, so they become '?' and fail that line.
string(REPLACE ";" "?" content "${content}")
string(REPLACE "[" "?" content "${content}")
string(REPLACE "]" "?" content "${content}")
string(REPLACE "\n" ";" lines "${content}")

set(entries "")
set(dataRecords 0)
set(dataBytes 0)
set(endSeen FALSE)
set(lineNumber 0)
set(lastLine 0)
foreach(line IN LISTS lines)
  math(EXPR lineNumber "${lineNumber} + 1")
  string(REGEX REPLACE "[ \t\r]+$" "" line "${line}")
  if(line STREQUAL "")
    continue()
  endif()
  set(lastLine ${lineNumber})
  if(endSeen)
    fail(${lineNumber} "record after the end-of-file record")
  endif()
  if(NOT line MATCHES "^:([0-9A-Fa-f][0-9A-Fa-f])+$")
    fail(${lineNumber} "not an Intel HEX record (':' followed by pairs of hex digits)")
  endif()
  string(TOUPPER "${line}" line)
  string(LENGTH "${line}" characters)
  math(EXPR byteCount "(${characters} - 1) / 2")
  if(byteCount LESS 5)
    fail(${lineNumber} "record too short (${byteCount} bytes; at least 5)")
  endif()

  set(values "")
  set(pairs "")
  set(sum 0)
  math(EXPR last "${byteCount} - 1")
  foreach(i RANGE 0 ${last})
    math(EXPR offset "1 + 2 * ${i}")
    string(SUBSTRING "${line}" ${offset} 2 pair)
    math(EXPR value "0x${pair}")
    list(APPEND values ${value})
    list(APPEND pairs ${pair})
    math(EXPR sum "${sum} + ${value}")
  endforeach()

  list(GET values 0 length)
  list(GET values 1 addressHigh)
  list(GET values 2 addressLow)
  list(GET values 3 type)
  list(GET pairs 3 typeText)
  math(EXPR expected "${length} + 5")
  if(NOT byteCount EQUAL expected)
    fail(${lineNumber} "length field says ${length} data bytes, the record holds ${byteCount} bytes in all (expected ${expected})")
  endif()
  math(EXPR sum "${sum} & 255")
  if(NOT sum EQUAL 0)
    list(GET pairs ${last} given)
    list(GET values ${last} givenValue)
    math(EXPR wanted "((${givenValue} - ${sum}) & 255) + 256" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${wanted}" 3 2 wanted)
    string(TOUPPER "${wanted}" wanted)
    fail(${lineNumber} "checksum mismatch: record has 0x${given}, its bytes need 0x${wanted}")
  endif()
  math(EXPR address "${addressHigh} * 256 + ${addressLow}")

  if(type EQUAL 0)
    if(length EQUAL 0)
      fail(${lineNumber} "data record without data bytes")
    endif()
    if(length GREATER 16)
      fail(${lineNumber} "data record of ${length} bytes; a load record holds at most 16")
    endif()
    math(EXPR end "${address} + ${length}")
    if(end GREATER 65536)
      fail(${lineNumber} "data record runs past the end of the controller's 64 KiB address space")
    endif()
    list(GET pairs 1 a1)
    list(GET pairs 2 a2)
    math(EXPR dataEnd "3 + ${length}")
    set(data "")
    foreach(i RANGE 4 ${dataEnd})
      list(GET pairs ${i} pair)
      list(APPEND data "0x${pair}")
    endforeach()
    list(JOIN data ", " dataText)
    string(APPEND entries "    {${length}, 0, 0x${a1}${a2}, 0, {${dataText}}, 0},\n")
    math(EXPR dataRecords "${dataRecords} + 1")
    math(EXPR dataBytes "${dataBytes} + ${length}")
  elseif(type EQUAL 1)
    if(NOT length EQUAL 0)
      fail(${lineNumber} "end-of-file record with data bytes")
    endif()
    set(endSeen TRUE)
  elseif(type EQUAL 2 OR type EQUAL 4)
    # Extended addresses: harmless when they stay in the first 64 KiB.
    if(NOT length EQUAL 2)
      fail(${lineNumber} "extended address record needs 2 data bytes")
    endif()
    list(GET values 4 upperHigh)
    list(GET values 5 upperLow)
    if(NOT upperHigh EQUAL 0 OR NOT upperLow EQUAL 0)
      fail(${lineNumber} "extended address beyond the controller's 64 KiB address space")
    endif()
  elseif(type EQUAL 3 OR type EQUAL 5)
    # Start addresses: the controller always starts at 0 when released.
  else()
    fail(${lineNumber} "unknown record type 0x${typeText}")
  endif()
endforeach()

if(NOT endSeen)
  fail(${lastLine} "no end-of-file record (:00000001FF)")
endif()
if(dataRecords EQUAL 0)
  fail(${lastLine} "no data records")
endif()

# The name of the image in the generated comment: only plain characters.
get_filename_component(imageName "${HEX}" NAME)
string(REGEX REPLACE "[^A-Za-z0-9._+-]" "_" imageName "${imageName}")

file(WRITE "${OUT}.tmp"
"// firmware_image.cpp: the controller firmware table, generated from ${imageName} by hex_to_records.cmake.
// ${dataRecords} data records, ${dataBytes} bytes. Do not edit; change the image instead.
#include \"wire/firmware_image.h\"

namespace korvelux {

const FirmwareRecord firmwareImage[] = {
${entries}    {0, 0, 0x0000, 1, {}, 0},
};

} // namespace korvelux
")
file(RENAME "${OUT}.tmp" "${OUT}")
