// simulated_focuser_test.cpp: the rig's focuser as front ends get it: only with the rig on the simulated camera, at
// the whole step its options give, and refusing a step beyond its travel without moving.
#include "client_fixture.h"

#include "korvelux/client/simulated_focuser.h"

namespace korvelux::client::test {
namespace {

TEST(SimulatedFocuser, IsMadeOnlyForTheRigAtTheWholeStepItsOptionsGive) {
    Library &library = *simLibrary();
    EXPECT_EQ(simulatedFocuserOf(library, SimulationOptions{}), nullptr) << "no rig, no focuser";
    SimulationOptions rig;
    rig.rig = true;
    const auto standing = simulatedFocuserOf(library, rig);
    ASSERT_NE(standing, nullptr);
    EXPECT_EQ(standing->position(), 50000u) << "where the rig's focuser stands unless told";
    SimulationOptions placed;
    placed.rigSettings = {{"focus_position", 1000}, {"focus_position", 1234.6}};
    EXPECT_EQ(simulatedFocuserOf(library, placed)->position(), 1235u) << "the last one given, to a whole step";
    library.simulator()->resetRig();
    if (!std::string(CAMERA_LIBRARY_PATH).empty()) {
        EXPECT_EQ(simulatedFocuserOf(*Library::loadFrom(LibraryKind::Camera, CAMERA_LIBRARY_PATH), rig), nullptr);
    }
}

TEST(SimulatedFocuser, MovesWithinItsTravelAndRefusesAStepBeyondIt) {
    SimulatedCamera &sim = *simLibrary()->simulator();
    sim.setRig("on", 1);
    SimulatedFocuser focuser(sim, 50000);
    focuser.moveTo(simulatedFocuserMaxStep());
    EXPECT_EQ(focuser.position(), simulatedFocuserMaxStep());
    focuser.moveTo(0);
    EXPECT_EQ(errorKindOf([&] { focuser.moveTo(simulatedFocuserMaxStep() + 1); }), ErrorKind::InvalidSetting);
    EXPECT_EQ(focuser.position(), 0u) << "a refused move moves nothing";
    sim.resetRig();
}

} // namespace
} // namespace korvelux::client::test
