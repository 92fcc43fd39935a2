// sim_camera_test.cpp: the simulated camera's fault names, and its two sides used at once from several threads.
#include "support/exposure_fixture.h"

#include "sim/sim_camera.h"
#include "wire/request_codes.h"

#include <array>
#include <atomic>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace korvelux::test {
namespace {

using SimFaults = SimCameraTest;

// The names hosts and tests pass to ksim_set_fault, as sim.h documents them: each "name" that opens a line of the
// comment above ksim_set_fault (the rig's settings, documented the same way further down, are not faults).
std::vector<std::string> documentedFaults() {
    std::ifstream in(KORVELUX_SIM_HEADER);
    EXPECT_TRUE(in) << "cannot read " << KORVELUX_SIM_HEADER;
    const std::regex entry(R"re(^\s+"([a-z0-9_]+)"\s)re");
    std::vector<std::string> names;
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (line.find("ksim_set_fault(const char") != std::string::npos) break;
        if (std::regex_search(line, m, entry)) names.push_back(m[1]);
    }
    return names;
}

// Each `name` in the first column of the faults table of docs/simulator.md.
std::vector<std::string> tabledFaults() {
    std::vector<std::string> names;
    std::ifstream in(KORVELUX_SIMULATOR_DOC);
    EXPECT_TRUE(in) << "cannot read " << KORVELUX_SIMULATOR_DOC;
    const std::regex name("`([a-z0-9_]+)`");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("| `", 0) != 0) continue;
        std::string first = line.substr(1, line.find('|', 1) - 1);
        for (std::smatch m; std::regex_search(first, m, name); first = m.suffix())
            names.push_back(m[1]);
    }
    return names;
}

TEST_F(SimFaults, TheHeaderAndTheDocsListEveryFaultOfTheTable) {
    std::set<std::string> table;
    for (const sim::FaultName &f : sim::FAULT_NAMES)
        table.insert(std::string(f.name));
    const std::vector<std::string> header = documentedFaults();
    EXPECT_EQ(std::set<std::string>(header.begin(), header.end()), table) << "sim.h's comment on ksim_set_fault";
    EXPECT_EQ(header.size(), table.size()) << "a name documented twice";
    const std::vector<std::string> docs = tabledFaults();
    EXPECT_EQ(std::set<std::string>(docs.begin(), docs.end()), table) << "the faults table of docs/simulator.md";
    EXPECT_EQ(docs.size(), table.size()) << "a name in two rows";
}

TEST_F(SimFaults, EveryDocumentedNameIsTakenAndSetsItsOwnFault) {
    const std::vector<std::string> documented = documentedFaults();
    ASSERT_EQ(sim::FAULT_NAMES.size(), documented.size());
    std::set<sim::Fault> seen;
    long value = 0;
    for (const std::string &entry : documented) {
        const char *name = entry.c_str();
        SCOPED_TRACE(name);
        const auto fault = sim::faultNamed(name);
        ASSERT_TRUE(fault.has_value());
        EXPECT_TRUE(seen.insert(*fault).second) << "two names for one fault";
        // 0 leaves the event faults (unplug, replug) idle; the others show
        // whether the value reached the fault the name stands for.
        const bool event = *fault == sim::Fault::Unplug || *fault == sim::Fault::Replug;
        value = event ? 0 : value + 7;
        ASSERT_EQ(ksim_set_fault(name, value), 0);
        EXPECT_EQ(sim::camera().fault(*fault, -12345), value);
    }
    ksim_reset(1);
    for (const sim::FaultName &f : sim::FAULT_NAMES)
        EXPECT_EQ(sim::camera().fault(f.fault, -12345), -12345) << f.name << " survived a reset";
}

TEST_F(SimFaults, AnUnknownNameIsRefusedAndChangesNothing) {
    const char *refused[] = {"", "Unplug", "unplug ", " unplug", "unplug_after", "stall_reads\n", "no_such_fault"};
    for (const char *name : refused) {
        SCOPED_TRACE(std::string("\"") + name + "\"");
        EXPECT_EQ(ksim_set_fault(name, 1), -1);
        EXPECT_FALSE(sim::faultNamed(name).has_value());
    }
    EXPECT_EQ(ksim_set_fault(nullptr, 1), -1);
    for (const sim::FaultName &f : sim::FAULT_NAMES)
        EXPECT_EQ(sim::camera().fault(f.fault, -12345), -12345) << f.name;
    EXPECT_TRUE(sim::camera().present());
}

using SimConcurrency = ExposureTest;

// Faults, inspection and guide pulses arrive on another thread while the
// driver's worker streams frames: each side keeps its own state consistent
// (TSan checks the locking) and every frame still arrives whole.
TEST_F(SimConcurrency, FaultsInspectionAndGuidingWhileFramesStreamLeaveTheFramesWhole) {
    openCamera();
    constexpr unsigned WIDTH = 96, HEIGHT = 40, FRAMES = 12;
    requestWindow({0, 0, WIDTH, HEIGHT, 1}, 2);

    std::atomic<bool> stop{false};
    std::atomic<unsigned> rounds{0};
    std::thread meddler([&] {
        std::array<unsigned char, 64> block{};
        for (long i = 1; !stop.load(); ++i) {
            // Faults the stream reads on every step, set to values that
            // leave the frames as they are.
            ksim_set_fault("slow_stream", i % 2);
            ksim_set_fault("long_frame", 0);
            ksim_set_fault("unplug_after_bytes", 0);
            ksim_set_fault("fail_request", 0xEE); // no request has this code
            ksim_set_fault("firmware_version", 20121005 + i % 3);
            (void)ksim_request_count(REQ_PROGRAM);
            (void)ksim_last_block(block.data());
            // Moves the field the stream samples when a frame starts.
            GuideCommandXY(1 | 4, 10, 10);
            rounds.fetch_add(1);
            std::this_thread::yield();
        }
    });

    for (unsigned n = 0; n < FRAMES; ++n) {
        SCOPED_TRACE(n);
        ThreadedExposure(nullptr);
        ASSERT_TRUE(waitForFrame());
        ASSERT_TRUE(waitUntilIdle());
        EXPECT_EQ(patternMismatch(rawBuffer(), WIDTH, HEIGHT, n), "");
    }
    stop = true;
    meddler.join();
    EXPECT_GT(rounds.load(), 0u);
    EXPECT_EQ(sim::frameStream().framesStarted(), FRAMES);
    // Every guide pulse reached the camera, none lost to the stream's work.
    EXPECT_EQ(ksim_request_count(REQ_GUIDE), rounds.load());
}

} // namespace
} // namespace korvelux::test
