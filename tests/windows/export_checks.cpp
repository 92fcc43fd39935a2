// export_checks.cpp: every entry point resolves by name and by ordinal to the same code.
#include "check.h"
#include "entry_points.h"
#include "test_groups.h"

#include <cstdio>

namespace wintest {

namespace {
void *byName(HMODULE module, const char *name) { return reinterpret_cast<void *>(GetProcAddress(module, name)); }
void *byOrdinal(HMODULE module, unsigned ordinal) {
    return reinterpret_cast<void *>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
}
} // namespace

void checkExports(const Driver &d, bool simulator) {
    for (const ExportedEntry &entry : ENTRY_POINTS) {
        void *named = byName(d.module, entry.name);
        void *numbered = byOrdinal(d.module, entry.ordinal);
        if (!CHECK(named != nullptr && named == numbered))
            std::printf("       %s: by name %p, by ordinal %u %p\n", entry.name, named, entry.ordinal, numbered);
    }
    // The two decorated entry points are not reachable under their plain names,
    // nor with the 32-bit C decoration of a leading underscore.
    CHECK(byName(d.module, "OpenDevice") == nullptr);
    CHECK(byName(d.module, "debayerImageW") == nullptr);
    CHECK(byName(d.module, "_openUSB") == nullptr);
    CHECK(byOrdinal(d.module, 35) == (simulator ? byName(d.module, "ksim_reset") : nullptr));

    // The table binds to the functions the names promise: a few with visible effects.
    CHECK(d.getbufptr == byOrdinal(d.module, 32));
    CHECK(d.OpenDevice == byOrdinal(d.module, 12));
    CHECK(d.debayerImageW == byOrdinal(d.module, 29));
}

} // namespace wintest
