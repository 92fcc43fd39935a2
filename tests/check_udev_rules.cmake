# Checks the udev rules generated from USB ID settings: one rule per ID, access for the seat's user
# and the plugdev group only, and none at all without IDs.
include(${SOURCE_DIR}/cmake/KorveluxUsbIds.cmake)

korvelux_generate_udev_rules(${WORK_DIR}/with-ids.rules "1856:0011" "1856:0012;ABCD:00EF;1856:0011")
file(STRINGS ${WORK_DIR}/with-ids.rules rules REGEX "^SUBSYSTEM")
set(expected
    "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"1856\", ATTR{idProduct}==\"0011\", TAG+=\"uaccess\", GROUP=\"plugdev\", MODE=\"0660\""
    "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"1856\", ATTR{idProduct}==\"0012\", TAG+=\"uaccess\", GROUP=\"plugdev\", MODE=\"0660\""
    "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"abcd\", ATTR{idProduct}==\"00ef\", TAG+=\"uaccess\", GROUP=\"plugdev\", MODE=\"0660\"")
if(NOT rules STREQUAL expected)
  message(FATAL_ERROR "rules with IDs:\n${rules}\nexpected:\n${expected}")
endif()

korvelux_generate_udev_rules(${WORK_DIR}/without-ids.rules "" "")
file(STRINGS ${WORK_DIR}/without-ids.rules rules REGEX "^[^#]")
if(rules)
  message(FATAL_ERROR "rules without IDs must hold none:\n${rules}")
endif()
message(STATUS "udev rules as expected")
