// error_translation_test.cpp: Windows error codes become the right read outcomes and operation outcomes.
#include "backend_tests.h"
#include "check.h"
#include "usb/winusb/winusb_errors.h"

#include <cstdio>

namespace backendtest {

using korvelux::ReadStatus;
using korvelux::UsbOutcome;

void errorTranslation() {
    struct Case {
        DWORD error;
        ReadStatus status;
    };
    const Case cases[] = {
        {ERROR_SEM_TIMEOUT, ReadStatus::TimedOut},        // the pipe's transfer time-out
        {ERROR_OPERATION_ABORTED, ReadStatus::Cancelled}, // WinUsb_AbortPipe, CancelIo
        {ERROR_IO_INCOMPLETE, ReadStatus::Pending},
        {ERROR_IO_PENDING, ReadStatus::Pending},
        {ERROR_DEVICE_NOT_CONNECTED, ReadStatus::NoDevice},
        {ERROR_BAD_COMMAND, ReadStatus::NoDevice},
        {ERROR_FILE_NOT_FOUND, ReadStatus::NoDevice},
        {ERROR_DEV_NOT_EXIST, ReadStatus::NoDevice},
        {ERROR_INVALID_HANDLE, ReadStatus::NoDevice},
        {ERROR_GEN_FAILURE, ReadStatus::Failed}, // a stall: the exposure decides whether to read again
        {ERROR_BROKEN_PIPE, ReadStatus::Failed},
    };
    for (const Case &c : cases) {
        if (!CHECK(korvelux::winusb::readStatusFromError(c.error) == c.status))
            std::printf("       error %lu\n", c.error);
    }
    // A call that failed is never Done, also when it left no error.
    struct OutcomeCase {
        DWORD error;
        UsbOutcome outcome;
    };
    const OutcomeCase outcomes[] = {
        {ERROR_SUCCESS, UsbOutcome::Other},           {ERROR_DEVICE_NOT_CONNECTED, UsbOutcome::NoDevice},
        {ERROR_INVALID_HANDLE, UsbOutcome::NoDevice}, {ERROR_GEN_FAILURE, UsbOutcome::Stall},
        {ERROR_SEM_TIMEOUT, UsbOutcome::TimedOut},    {ERROR_NOT_SUPPORTED, UsbOutcome::NotSupported},
        {ERROR_ACCESS_DENIED, UsbOutcome::Other},
    };
    for (const OutcomeCase &c : outcomes) {
        if (!CHECK(korvelux::winusb::outcomeOfError(c.error) == c.outcome)) std::printf("       error %lu\n", c.error);
    }
    CHECK(korvelux::winusb::isDeviceGone(ERROR_DEVICE_NOT_CONNECTED));
    CHECK(!korvelux::winusb::isDeviceGone(ERROR_SEM_TIMEOUT));
}

} // namespace backendtest
