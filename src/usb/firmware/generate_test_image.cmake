# generate_test_image.cmake: writes the repository's test firmware image (Intel HEX).
#
# The image is a TEST IMAGE, not camera firmware: its bytes are a fixed
# pseudo-random sequence that no controller can run. It has the shape of the
# camera's image (342 data records carrying 4,916 bytes at addresses 0x0000 to
# 0x1E8F, most of them 16 bytes long, the first a 4-byte record for 0x0200, not
# sorted by address), so that the build, the load sequence and the simulated
# camera are exercised as with the real one. Builds use it when no image is
# given with -DKORVELUX_FIRMWARE=path.
#
#   cmake -DOUT=src/usb/firmware/test_image.hex -P src/usb/firmware/generate_test_image.cmake
#
# The output depends on nothing but this file, so running it again reproduces
# the committed image byte for byte (a test checks that).
cmake_minimum_required(VERSION 3.20)

if(NOT DEFINED OUT)
  message(FATAL_ERROR "usage: cmake -DOUT=test_image.hex -P generate_test_image.cmake")
endif()

# Memory segments in the order the image lists them: start address (hex) and
# length in bytes. Each is cut into 16-byte records with a shorter last one.
# First a small block at 0x0200, then the interrupt vectors, then code and
# tables in the order a linker might place them.
set(SEGMENTS
  0200:4
  0000:3 0003:3 000B:3 0013:3 001B:3 0023:3 002B:3 0033:3 003B:3 0043:3 004B:3 0053:3 005B:3 0063:3
  0204:67 0EDA:162 1B10:66 0A53:101 1665:212 0618:56 1258:151 1E59:55 0E41:90 1A09:201
  09E7:45 159B:140 0528:177 11D9:65 1D5C:191 0D2F:211 1959:114 0902:166 1528:53 0480:105
  10D3:200 1CB6:104 0C65:139 18F1:42 0865:94 142D:189 035F:226 1023:113 1C67:17 0BF2:52
  1810:163 074F:215 1389:102 0286:154 0FBB:41 1B90:153 0AF7:188 1777:91 068F:129 132D:30)

set(DIGITS 0 1 2 3 4 5 6 7 8 9 A B C D E F)
function(hexByte value outVar)
  math(EXPR hi "(${value} >> 4) & 15")
  math(EXPR lo "${value} & 15")
  list(GET DIGITS ${hi} h)
  list(GET DIGITS ${lo} l)
  set(${outVar} "${h}${l}" PARENT_SCOPE)
endfunction()

# A fixed linear congruential sequence: the same bytes on every machine.
set(seed 20121005)
set(text "")
set(records 0)
set(bytes 0)
foreach(segment IN LISTS SEGMENTS)
  string(REPLACE ":" ";" parts "${segment}")
  list(GET parts 0 startHex)
  list(GET parts 1 length)
  math(EXPR address "0x${startHex}")
  while(length GREATER 0)
    if(length GREATER 16)
      set(count 16)
    else()
      set(count ${length})
    endif()
    math(EXPR addressHigh "${address} >> 8")
    math(EXPR addressLow "${address} & 255")
    math(EXPR sum "${count} + ${addressHigh} + ${addressLow}")
    hexByte(${count} countText)
    hexByte(${addressHigh} highText)
    hexByte(${addressLow} lowText)
    set(line ":${countText}${highText}${lowText}00")
    foreach(i RANGE 1 ${count})
      math(EXPR seed "(${seed} * 1103515245 + 12345) % 2147483648")
      math(EXPR value "(${seed} >> 16) & 255")
      math(EXPR sum "${sum} + ${value}")
      hexByte(${value} valueText)
      string(APPEND line "${valueText}")
    endforeach()
    math(EXPR check "(256 - (${sum} & 255)) & 255")
    hexByte(${check} checkText)
    string(APPEND text "${line}${checkText}\n")
    math(EXPR address "${address} + ${count}")
    math(EXPR length "${length} - ${count}")
    math(EXPR records "${records} + 1")
    math(EXPR bytes "${bytes} + ${count}")
  endwhile()
endforeach()
string(APPEND text ":00000001FF\n")

if(NOT records EQUAL 342 OR NOT bytes EQUAL 4916)
  message(FATAL_ERROR "segment table gives ${records} records of ${bytes} bytes; the image needs 342 of 4916")
endif()
file(WRITE "${OUT}" "${text}")
