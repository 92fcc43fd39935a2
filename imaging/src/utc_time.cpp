// utc_time.cpp: time stamps as FITS DATE-OBS and the front ends write them.
#include "korvelux/imaging/frame_facts.h"

#include <cstdio>
#include <ctime>

namespace korvelux::imaging {

std::string isoUtcMilliseconds(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto sinceEpoch = time.time_since_epoch();
    auto secondsPart = duration_cast<seconds>(sinceEpoch);
    auto millisecondsPart = duration_cast<milliseconds>(sinceEpoch - secondsPart).count();
    if (millisecondsPart < 0) { // before 1970: keep the fraction positive
        secondsPart -= seconds(1);
        millisecondsPart += 1000;
    }
    const std::time_t whole = static_cast<std::time_t>(secondsPart.count());
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millisecondsPart));
    return text;
}

} // namespace korvelux::imaging
