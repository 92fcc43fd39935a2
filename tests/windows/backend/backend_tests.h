// backend_tests.h: the groups of the Windows backend test program, which links the backend directly.
#pragma once

namespace backendtest {

void errorTranslation();
void deviceEnumeration();
void readSlots();
void platformServices();
void hostWithoutCamera();
void winUsbHost();

} // namespace backendtest
