// sim_camera_test.cpp: the simulated camera's fault names, and its two sides used at once from several threads.
#include "support/exposure_fixture.h"

#include "sim/sim_camera.h"
#include "wire/request_codes.h"

#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace korvelux::test {
namespace {

using SimFaults = SimCameraTest;

// The word of name characters (a-z, 0-9, _) that text holds from at, closed by close; empty when there is none.
// Read by hand: GCC 12's std::regex warns of itself (maybe-uninitialized) in the sanitizer builds.
std::string nameAt(const std::string &text, std::size_t at, char close) {
    std::size_t end = at;
    while (end < text.size() && (std::islower(static_cast<unsigned char>(text[end])) ||
                                 std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '_'))
        ++end;
    if (end == at || end >= text.size() || text[end] != close) return {};
    return text.substr(at, end - at);
}

// The names hosts and tests pass to ksim_set_fault, as sim.h documents them: each "name" that opens a line of the
// comment above ksim_set_fault (the rig's settings, documented the same way further down, are not faults), followed
// by a space.
std::vector<std::string> documentedFaults() {
    std::ifstream in(KORVELUX_SIM_HEADER);
    EXPECT_TRUE(in) << "cannot read " << KORVELUX_SIM_HEADER;
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) {
        if (line.find("ksim_set_fault(const char") != std::string::npos) break;
        const std::size_t quote = line.find_first_not_of(" \t");
        if (quote == 0 || quote == std::string::npos || line[quote] != '"') continue;
        const std::string name = nameAt(line, quote + 1, '"');
        const std::size_t after = quote + 2 + name.size();
        if (!name.empty() && after < line.size() && std::isspace(static_cast<unsigned char>(line[after])))
            names.push_back(name);
    }
    return names;
}

// Each `name` in the first column of the faults table of docs/simulator.md.
std::vector<std::string> tabledFaults() {
    std::vector<std::string> names;
    std::ifstream in(KORVELUX_SIMULATOR_DOC);
    EXPECT_TRUE(in) << "cannot read " << KORVELUX_SIMULATOR_DOC;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("| `", 0) != 0) continue;
        const std::string first = line.substr(1, line.find('|', 1) - 1);
        for (std::size_t tick = first.find('`'); tick != std::string::npos; tick = first.find('`', tick + 1)) {
            const std::string name = nameAt(first, tick + 1, '`');
            if (name.empty()) continue;
            names.push_back(name);
            tick += name.size() + 1; // past its closing backtick
        }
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

    // The frames take a few milliseconds: on a loaded machine they could all be over before the meddler first
    // runs, and nothing would have been meddled with.
    const auto meddlerGuard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (rounds.load() == 0 && std::chrono::steady_clock::now() < meddlerGuard)
        std::this_thread::yield();
    if (rounds.load() == 0) {
        stop = true;
        meddler.join();
        FAIL() << "the meddling thread never ran";
    }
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
