// exposure_state.cpp: storage of the exposure state.
#include "exposure/exposure_state.h"

namespace korvelux {

namespace {
ExposureState state;
} // namespace

ExposureState &exposureState() { return state; }

} // namespace korvelux
