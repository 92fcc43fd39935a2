// faults.cpp: fault names looked up, and the values of the faults set.
#include "sim/faults.h"

#include <algorithm>

namespace korvelux::sim {

// Every fault has its name, once, in the order of the enumeration: a fault
// added to one and not the other does not build.
static_assert([] {
    for (std::size_t i = 0; i < FAULT_NAMES.size(); ++i)
        if (static_cast<std::size_t>(FAULT_NAMES[i].fault) != i) return false;
    return true;
}());

std::optional<Fault> faultNamed(std::string_view name) {
    const auto it =
        std::find_if(FAULT_NAMES.begin(), FAULT_NAMES.end(), [name](const FaultName &f) { return f.name == name; });
    if (it == FAULT_NAMES.end()) return std::nullopt;
    return it->fault;
}

void FaultSet::set(Fault fault, long value) {
    values_[index(fault)] = value;
    set_.set(index(fault));
}

long FaultSet::value(Fault fault, long fallback) const {
    return set_.test(index(fault)) ? values_[index(fault)] : fallback;
}

std::uint64_t FaultSet::bytes(Fault fault) const {
    const long v = value(fault);
    return v > 0 ? static_cast<std::uint64_t>(v) : 0;
}

void FaultSet::clear() {
    values_.fill(0);
    set_.reset();
}

} // namespace korvelux::sim
