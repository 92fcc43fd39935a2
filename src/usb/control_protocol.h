// control_protocol.h: the one routine every control request passes through, the device query and the abort byte.
#pragma once

#include <cstdint>

namespace korvelux {

// One synchronous control transfer on the open interface. Value, index and
// length are cut to 16 bits. 0 on success, 1 on failure. Index comes before
// value, as every caller writes it.
int controlTransfer(std::uint8_t requestType, std::uint8_t request, std::uint8_t *buffer, std::uint32_t length,
                    std::uint32_t index, std::uint32_t value);

int controlOut(std::uint8_t request, std::uint8_t *buffer, std::uint32_t length, std::uint32_t index,
               std::uint32_t value);
int controlIn(std::uint8_t request, std::uint8_t *buffer, std::uint32_t length, std::uint32_t index,
              std::uint32_t value);

// Asks the open camera a 32-bit question and returns its answer: -1 with no
// camera open, the query itself when the transfer failed.
int queryDevice(int query);

// Writes the abort byte to the command pipe: the camera drops the frame in
// flight and ends the pending reads short.
void writeAbortByte();

} // namespace korvelux
