// firmware_image.h: the controller firmware carried by the driver, as load records.
#pragma once

#include <cstdint>

namespace korvelux {

// One load record, 22 bytes as the table holds it.
struct FirmwareRecord {
    std::uint8_t length; // data bytes in this record, 1 to 16
    std::uint8_t alignment0;
    std::uint16_t address; // target address in the controller's memory
    std::uint8_t type;     // 0: data; anything else ends the image
    std::uint8_t data[16];
    std::uint8_t alignment1;
};
static_assert(sizeof(FirmwareRecord) == 22);

// The image in load order, ending with the first record whose type is not 0.
extern const FirmwareRecord firmwareImage[];

} // namespace korvelux
