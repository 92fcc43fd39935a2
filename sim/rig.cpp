// rig.cpp: rig settings set by name, within their ranges.
#include "sim/rig.h"

#include <algorithm>
#include <cmath>

namespace korvelux::sim {

// Either side of best focus blurs alike: by default, 49900 and 50100 both give 100 * 0.02 = 2
// pixels.
double RigSettings::focuserDefocus() const { return std::abs(focusPosition - bestFocus) * blurPerStep; }

bool setRigSetting(RigSettings &rig, std::string_view name, double value) {
    const auto it = std::find_if(RIG_SETTING_NAMES.begin(), RIG_SETTING_NAMES.end(),
                                 [name](const RigSettingName &n) { return n.name == name; });
    // NaN fails both comparisons, so the negated test rejects it; asking instead whether value is
    // below or above the range would let it in.
    if (it == RIG_SETTING_NAMES.end() || !(value >= it->lowest && value <= it->highest)) return false;
    rig.*(it->member) = value;
    return true;
}

} // namespace korvelux::sim
