# firmware_tests.cmake: tests of the firmware image pipeline (the converter and the test image generator).
set(KORVELUX_FIRMWARE_DIR ${PROJECT_SOURCE_DIR}/src/usb/firmware)
set(KORVELUX_FIRMWARE_CASES
  valid_image_keeps_file_order crlf_lowercase_and_zero_extended_address_are_accepted
  bad_checksum text_that_is_no_record odd_number_of_digits list_separator_in_a_record record_too_short
  record_longer_than_16_bytes length_field_disagrees data_record_without_data data_past_64k
  extended_address_above_64k unknown_record_type end_record_with_data missing_end_record record_after_end
  no_data_records missing_file)
foreach(case IN LISTS KORVELUX_FIRMWARE_CASES)
  add_test(NAME firmware.converter.${case}
           COMMAND ${CMAKE_COMMAND} -DCASE=${case} -DCONVERTER=${KORVELUX_FIRMWARE_DIR}/hex_to_records.cmake
                   -DWORK=${CMAKE_CURRENT_BINARY_DIR}/firmware_cases -P ${CMAKE_CURRENT_SOURCE_DIR}/firmware_converter_cases.cmake)
endforeach()

# The committed test image is what its generator writes.
add_test(NAME firmware.test_image_is_reproducible
         COMMAND ${CMAKE_COMMAND} -DGENERATOR=${KORVELUX_FIRMWARE_DIR}/generate_test_image.cmake
                 -DCOMMITTED=${KORVELUX_FIRMWARE_DIR}/test_image.hex
                 -DWORK=${CMAKE_CURRENT_BINARY_DIR}/firmware_cases -P ${CMAKE_CURRENT_SOURCE_DIR}/firmware_regenerate.cmake)

# The shape tests of the table hold for the test image only; the table is
# compared with the image the build carries, read independently.
if(KORVELUX_FIRMWARE)
  get_filename_component(KORVELUX_BUILT_FIRMWARE "${KORVELUX_FIRMWARE}" ABSOLUTE)
else()
  set(KORVELUX_BUILT_FIRMWARE ${KORVELUX_FIRMWARE_DIR}/test_image.hex)
  target_compile_definitions(korvelux_tests PRIVATE KORVELUX_TEST_FIRMWARE_IMAGE=1)
endif()
target_compile_definitions(korvelux_tests PRIVATE KORVELUX_BUILT_FIRMWARE="${KORVELUX_BUILT_FIRMWARE}")
