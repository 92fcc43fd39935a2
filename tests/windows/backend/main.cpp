// main.cpp: the Windows backend test program: runs every group and fails on any failed check.
#include "backend_tests.h"
#include "check.h"

#include <cstdio>

int main() {
    backendtest::errorTranslation();
    backendtest::deviceEnumeration();
    backendtest::readSlots();
    backendtest::platformServices();
    backendtest::hostWithoutCamera();
    backendtest::winUsbHost();
    std::printf("backend: %d checks, %d failed\n", wintest::checksMade(), wintest::failures());
    return wintest::failures() == 0 ? 0 : 1;
}
