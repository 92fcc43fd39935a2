// library_test.cpp: loading the driver library by name, and what a failed load says.
#include "client_fixture.h"

#include <cmath>
#include <limits>
#include <string>

namespace korvelux::client::test {
namespace {

// The tests load driver libraries in good and bad ways and check both the error kind and the words
// of the message. A load has two stages that can fail: the system loader opening the file, and the
// binding of the entry points by name. The simulator's controls are bound as well when that kind
// is asked for. The last test uses the shared simulator without the fixture, so it has to put back
// what it changes.
TEST(Library, SimulatedLibraryIsFoundBesideTheProgramAndHasItsControls) {
    const std::shared_ptr<Library> &library = simLibrary();
    EXPECT_EQ(library->kind(), LibraryKind::Simulated);
    EXPECT_NE(library->path().find("lib/" + libraryFileName(LibraryKind::Simulated)), std::string::npos)
        << library->path();
    ASSERT_NE(library->simulator(), nullptr);
    EXPECT_NE(library->copyright().find("Copyright"), std::string::npos) << library->copyright();
}

TEST(Library, CameraLibraryHasNoSimulatorAndRefusesToActAsOne) {
    if (std::string(CAMERA_LIBRARY_PATH).empty()) GTEST_SKIP() << "libkorvelux is not part of this build";
    const auto camera = Library::loadFrom(LibraryKind::Camera, CAMERA_LIBRARY_PATH);
    EXPECT_EQ(camera->simulator(), nullptr);
    EXPECT_EQ(camera->path(), CAMERA_LIBRARY_PATH);
    try {
        // The same file has just loaded as a camera library, so what fails here is the lookup of
        // the simulator's controls. It has its own error kind, apart from LibraryMissing.
        Library::loadFrom(LibraryKind::Simulated, CAMERA_LIBRARY_PATH);
        ADD_FAILURE() << "the real library was taken for the simulated one";
    } catch (const Error &e) {
        EXPECT_EQ(e.kind(), ErrorKind::NoSimulator);
        const std::string message = e.what();
        EXPECT_NE(message.find("has no simulated camera controls"), std::string::npos) << message;
        EXPECT_NE(message.find("ksim_set_fault"), std::string::npos) << message;
    }
}

TEST(Library, LoadErrorsNameTheFileAndWhatTheLoaderOrTheBindingFound) {
    struct Case {
        const char *name;
        std::string path;
        std::vector<std::string> said; // parts of the message
        std::vector<std::string> notSaid;
    };
    const std::string missing = "/nonexistent/folder/libkorvelux.so.0";
    // The second library exports openUSB and nothing else of the driver. The message must list the
    // names that are absent and leave out the one that was found, which is why openUSB stands
    // under notSaid.
    const Case cases[] = {
        {"no such file", missing, {"cannot load the camera library " + missing + ":\n  ", "No such file"}, {}},
        {"not a driver",
         NOT_A_DRIVER_PATH,
         {std::string(NOT_A_DRIVER_PATH) + " is not a korvelux driver library: it lacks BinImage, CancelExposure,",
          "getbufptr, isExposing"},
         {"openUSB"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Library::loadFrom(LibraryKind::Camera, c.path);
            ADD_FAILURE() << "loaded";
        } catch (const Error &e) {
            EXPECT_EQ(e.kind(), ErrorKind::LibraryMissing);
            const std::string message = e.what();
            for (const std::string &part : c.said)
                EXPECT_NE(message.find(part), std::string::npos) << message;
            for (const std::string &part : c.notSaid)
                EXPECT_EQ(message.find(part), std::string::npos) << message;
        }
    }
}

TEST(SimulatedCameraControls, RejectUnknownFaultsAndTimeScalesOutOfRange) {
    SimulatedCamera &sim = *simLibrary()->simulator();
    try {
        sim.setFault("no_such_fault", 1);
        ADD_FAILURE() << "an unknown fault was taken";
    } catch (const Error &e) {
        EXPECT_EQ(e.kind(), ErrorKind::UnknownFault);
        EXPECT_STREQ(e.what(), "the simulated camera has no fault named 'no_such_fault'");
    }
    // The scale belongs to the library shared by the whole program, so it is kept here and
    // restored at the end.
    const double scaleBefore = sim.timeScale();
    // The accepted range is 0.01 to 10000, and 0.001 and 20000 lie just outside it. NaN needs its
    // own case because it compares false with both bounds, so a test for "too small or too large"
    // alone would let it through.
    for (const double factor : {0.0, -1.0, 0.001, 20000.0, std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(errorKindOf([&] { sim.setTimeScale(factor); }), ErrorKind::InvalidSetting) << factor;
        EXPECT_EQ(sim.timeScale(), scaleBefore) << "a refused scale changes nothing";
    }
    // Both ends of the range are themselves accepted: a throw here would fail the test.
    sim.setTimeScale(0.01);
    sim.setTimeScale(10000);
    EXPECT_EQ(sim.timeScale(), 10000.0);
    sim.setTimeScale(scaleBefore);
}

} // namespace
} // namespace korvelux::client::test
