// exposure_worker.h: taking one frame, and the bookkeeping around a running exposure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvelux {

// The stack the exposure thread asks for.
inline constexpr std::size_t WORKER_STACK_BYTES = 10240;

// Marks an exposure as running, for the caller's destination. False when one
// already runs (nothing is changed then).
bool claimExposure(std::uint8_t *destination);
// Ends a claimed exposure: the worker has let go of the device and of the
// caller's buffer, and a new exposure may start.
void finishExposure();

// Programs the camera if settings changed, reads the frame into rawBuffer,
// strips its lines into the caller's buffer or in place, and releases the
// registered semaphore once. A frame that did not come releases nothing.
// Always ends with finishExposure.
void exposureWorker();

} // namespace korvelux
