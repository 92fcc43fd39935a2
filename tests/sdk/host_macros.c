/* host_macros.c: a host built with macros named like entry points (-DDEBUG=1, as many hosts are) includes the
   headers, keeps its macro, and still reaches the query. Built as C and as C++. */
#include <korvelux/korvelux.h>
#include <korvelux/sim.h>
#include <korvelux/version.h>

#if !defined(DEBUG) || DEBUG != 1
#error "the host's DEBUG macro was not given back"
#endif

#include <stdio.h>
#include <string.h>

static int hostDebugLevel(void) { return DEBUG; }

#undef DEBUG

int main(void) {
    if (hostDebugLevel() != 1) return 1;
    if (strlen(KORVELUX_VERSION_STRING) < 5) return 2;
    if (KORVELUX_VERSION !=
        KORVELUX_VERSION_NUMBER(KORVELUX_VERSION_MAJOR, KORVELUX_VERSION_MINOR, KORVELUX_VERSION_PATCH))
        return 3;
    /* No camera is open: the query answers -1. */
    if (DEBUG(KORVELUX_QUERY_FIRMWARE_VERSION) != -1) return 4;
    printf("korvelux %s: the host's DEBUG kept, the query reached\n", KORVELUX_VERSION_STRING);
    return 0;
}
