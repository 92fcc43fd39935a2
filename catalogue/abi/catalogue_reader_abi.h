// catalogue_reader_abi.h: the one C function the catalogue reader module exports, and the name it has there.
#pragma once

#include <stddef.h>

extern "C" {

// Where the reader hands the stars: reserve once with the number to come, then star for each; either returns 0 to
// go on, anything else to stop the reading (the reader then fails with the message "stopped").
struct KorveluxCatalogueSink {
    void *context;
    int (*reserve)(void *context, size_t count);
    int (*star)(void *context, double ra, double dec, double magnitude);
};

// Reads the astrometry.net index file at path into sink. 0 when every star was handed over; otherwise -1 with a
// message naming the file in message (NUL-terminated, cut to messageSize bytes).
typedef int (*KorveluxCatalogueRead)(const char *path, const KorveluxCatalogueSink *sink, char *message,
                                     size_t messageSize);
}

namespace korvelux::catalogue {
// Versioned: a reader of another layout of the sink is another name, so a stale module fails to bind rather than
// misread.
inline constexpr const char *CATALOGUE_READ_SYMBOL = "korvelux_catalogue_read_v1";
} // namespace korvelux::catalogue
