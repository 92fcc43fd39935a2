// usbfs_main.cpp: runs the usbfs tests on an emulated bus, which must exist before libusb looks.
#include "fixtures/emulated_bus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv) {
    korvelux::usbfs::EmulatedBus::instance();
    const char *preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr || std::strstr(preload, "libumockdev-preload") == nullptr) {
        std::fprintf(stderr, "run under umockdev-wrapper: the emulated bus needs its preload library\n");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    korvelux::usbfs::EmulatedBus::instance().stopWatching();
    return result;
}
