// guide_geometry.h: positions on the guide image and the two axes a mount moves a star along.
#pragma once

#include <cmath>

namespace korvelux::guider {

// A position or offset in pixels of the guide image, (0, 0) the centre of its first pixel.
struct Point {
    double x = 0, y = 0;
    Point operator+(Point o) const { return {x + o.x, y + o.y}; }
    Point operator-(Point o) const { return {x - o.x, y - o.y}; }
    Point operator*(double k) const { return {x * k, y * k}; }
    double length() const { return std::hypot(x, y); }
    bool operator==(const Point &) const = default;
};

// An offset split along the mount's axes: ra along the direction a West pulse moves the star, dec along the
// direction a North pulse moves it (the axes need not be square to each other on the image).
struct AxisOffset {
    double ra = 0, dec = 0;
};

} // namespace korvelux::guider
