// focus_metrics.cpp: exposure figures of a frame; the star measures are still to come.
#include "korvelux/client/focus_metrics.h"

#include <algorithm>

namespace korvelux::client {

FocusMetrics focusMetricsOf(std::span<const std::uint8_t> mosaic, unsigned width, unsigned height) {
    FocusMetrics metrics;
    const std::size_t count = std::min<std::size_t>(mosaic.size(), std::size_t{width} * height);
    for (std::size_t i = 0; i < count; ++i)
        ++metrics.histogram[mosaic[i]];
    for (unsigned value = 256; value-- > 0;)
        if (metrics.histogram[value] != 0) {
            metrics.peak = value;
            break;
        }
    if (count != 0) metrics.saturatedPercent = 100.0 * metrics.histogram[MAX_ADU] / static_cast<double>(count);
    return metrics;
}

FocusMetrics focusMetricsOf(const Frame &frame) {
    return focusMetricsOf(frame.mosaic(), frame.width(), frame.height());
}

} // namespace korvelux::client
