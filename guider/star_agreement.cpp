// star_agreement.cpp: the stars' median offset and those that stand apart from it.
#include "star_agreement.h"

#include <algorithm>

namespace korvelux::guider {
namespace {

double median(std::vector<double> v) {
    const auto middle = v.begin() + long(v.size() / 2);
    std::nth_element(v.begin(), middle, v.end());
    if (v.size() % 2) return *middle;
    // An even count: the mean of the two middle values, so two stars of four cannot pull it to one side.
    return (*middle + *std::max_element(v.begin(), middle)) / 2;
}

} // namespace

StarAgreement starAgreement(const std::vector<std::optional<Point>> &offsets, double apartPx) {
    StarAgreement a;
    a.apart.assign(offsets.size(), false);
    std::vector<double> xs, ys;
    for (const auto &o : offsets)
        if (o) xs.push_back(o->x), ys.push_back(o->y);
    if (xs.empty()) return a;
    a.median = {median(xs), median(ys)};
    if (xs.size() < 3) return a;
    for (std::size_t i = 0; i < offsets.size(); ++i)
        a.apart[i] = offsets[i] && (*offsets[i] - a.median).length() > apartPx;
    return a;
}

} // namespace korvelux::guider
