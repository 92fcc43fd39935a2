# KorveluxUsbIds.cmake: turns the USB ID build settings (lists of vvvv:pppp) into code and udev rules.

# Checks a list of "vvvv:pppp" entries; fails the configuration on a bad one.
function(korvelux_check_usb_ids setting)
  foreach(id IN LISTS ${setting})
    if(NOT id MATCHES "^[0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F]:[0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F]$")
      message(FATAL_ERROR "${setting}: \"${id}\" is not a USB ID of the form vvvv:pppp (four hex digits each)")
    endif()
  endforeach()
endfunction()

# Sets <out>_TABLE to a C++ initializer list of UsbId and <out>_COUNT to its length.
function(korvelux_usb_id_table ids out)
  set(table "")
  set(count 0)
  foreach(id IN LISTS ids)
    string(REPLACE ":" ";" parts "${id}")
    list(GET parts 0 vendor)
    list(GET parts 1 product)
    string(APPEND table "{0x${vendor}, 0x${product}}, ")
    math(EXPR count "${count} + 1")
  endforeach()
  set(${out}_TABLE "${table}" PARENT_SCOPE)
  set(${out}_COUNT ${count} PARENT_SCOPE)
endfunction()

# Writes the source file holding the given IDs to <file>.
function(korvelux_generate_usb_ids file loader_ids camera_ids)
  korvelux_usb_id_table("${loader_ids}" KORVELUX_LOADER_ID)
  korvelux_usb_id_table("${camera_ids}" KORVELUX_CAMERA_ID)
  configure_file(${PROJECT_SOURCE_DIR}/src/usb/libusb/usb_ids.cpp.in ${file} @ONLY)
endfunction()

# Writes a udev rules file that gives the logged-in user (uaccess) and the
# plugdev group access to exactly the configured devices, and nobody else.
function(korvelux_generate_udev_rules file loader_ids camera_ids)
  set(rules "# udev rules for the korvelux camera, generated from the build's USB IDs.\n")
  string(APPEND rules "# The logged-in user (uaccess) and the plugdev group may use the camera; nobody else.\n")
  set(ids ${loader_ids} ${camera_ids})
  list(REMOVE_DUPLICATES ids)
  if(NOT ids)
    string(APPEND rules "# No USB IDs were configured (KORVELUX_LOADER_IDS, KORVELUX_CAMERA_IDS): no rules.\n")
  endif()
  foreach(id IN LISTS ids)
    string(REPLACE ":" ";" parts "${id}")
    list(GET parts 0 vendor)
    list(GET parts 1 product)
    string(TOLOWER "${vendor}" vendor)
    string(TOLOWER "${product}" product)
    string(APPEND rules "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"${vendor}\", "
                        "ATTR{idProduct}==\"${product}\", TAG+=\"uaccess\", GROUP=\"plugdev\", MODE=\"0660\"\n")
  endforeach()
  file(WRITE ${file} "${rules}")
endfunction()
