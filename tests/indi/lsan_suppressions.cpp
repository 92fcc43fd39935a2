// lsan_suppressions.cpp: leaks LeakSanitizer finds inside libindi's client library at exit, which are not ours.
// libindiclient 1.9.9 keeps a device's properties in shared_ptr cycles (property <-> device) that nothing breaks
// when the client goes; every such block is allocated by libindiclient itself, so the rule names that library
// alone. The driver's own leaks stay reported: it runs in indiserver, and its reports are checked apart.
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions() {
    return "leak:libindiclient.so\n";
}
