// reader_entry.cpp: the catalogue reader module's C entry point, which keeps exceptions on its own side.
#include "catalogue_reader_abi.h"

#include "korvelux/catalogue/index_stars.h"

#include <cstdio>
#include <exception>
#include <vector>

namespace {
// Cuts the text to the buffer and always terminates it; without a buffer the message is dropped.
void tell(char *message, size_t messageSize, const char *text) {
    if (message != nullptr && messageSize > 0) std::snprintf(message, messageSize, "%s", text);
}
} // namespace

// The whole file is read before the sink is first called, so an unreadable file hands over no
// stars at all.
extern "C" __attribute__((visibility("default"))) int
korvelux_catalogue_read_v1(const char *path, const KorveluxCatalogueSink *sink, char *message, size_t messageSize) {
    try {
        const std::vector<korvelux::catalogue::IndexStar> stars = korvelux::catalogue::readIndexStars(path);
        if (sink->reserve(sink->context, stars.size()) != 0) {
            tell(message, messageSize, "stopped");
            return -1;
        }
        for (const auto &s : stars)
            if (sink->star(sink->context, s.ra, s.dec, s.magnitude) != 0) {
                // The stars handed over before the stop stay with the sink; the caller has to
                // discard them.
                tell(message, messageSize, "stopped");
                return -1;
            }
        return 0;
    } catch (const std::exception &e) {
        tell(message, messageSize, e.what());
    } catch (...) {
        tell(message, messageSize, "unknown failure");
    }
    // Both handlers end here, once the message is written.
    return -1;
}
