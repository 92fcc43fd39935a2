// firmware_loader.cpp: loads the controller firmware record by record between two CPUCS writes.
#include "platform/platform.h"
#include "usb/connection.h"
#include "usb/control_protocol.h"
#include "wire/firmware_image.h"
#include "wire/request_codes.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace korvelux {

namespace {
constexpr std::uint8_t CPU_HOLD = 1;
constexpr std::uint8_t CPU_RUN = 0;

void writeCpucs(std::uint8_t value) { controlOut(REQ_FIRMWARE_LOAD, &value, 1, 0, CPUCS_ADDRESS); }
} // namespace

void loadFirmware() {
    writeCpucs(CPU_HOLD);
    platform().sleepMs(FIRMWARE_LOAD_PAUSE_MS);
    // In table order: the image is not sorted by address, and the controller
    // is loaded exactly as the image lists it.
    for (const FirmwareRecord *record = firmwareImage; record->type == 0; ++record) {
        std::array<std::uint8_t, sizeof record->data> data{};
        const std::uint32_t length = std::min<std::uint32_t>(record->length, data.size());
        std::memcpy(data.data(), record->data, length);
        controlOut(REQ_FIRMWARE_LOAD, data.data(), length, 0, record->address);
    }
    platform().sleepMs(FIRMWARE_LOAD_PAUSE_MS);
    writeCpucs(CPU_RUN);
}

} // namespace korvelux
