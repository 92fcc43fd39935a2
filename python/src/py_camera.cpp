// py_camera.cpp: korvelux.Camera: opening and closing, settings as attributes, frames, cancel and guiding.
#include "py_camera.h"

#include "camera_registry.h"
#include "errors.h"
#include "interrupt_watch.h"
#include "korvelux/catalogue/catalogue_sky.h"
#include "korvelux/client/error.h"
#include "korvelux/client/simulation.h"
#include "process_state.h"
#include "py_frame.h"
#include "py_frame_stream.h"
#include "setting_values.h"
#include "unlocked.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <cctype>

namespace korvelux::python {

namespace py = pybind11;

// Connects Python's Camera to the client layer's session. Arguments become C++ values while the
// interpreter lock is held; a call that waits then runs inside unlocked() on those values, and its
// result becomes a Python object once the lock is back. Setting changes pass through
// changeSettings(), which updates the camera and then its running streams. The streams belong to
// whoever iterates them, with weak references kept here so that changes and close() reach them.
// The process id stored on opening lets later calls refuse a camera inherited through fork().
PyCamera::PyCamera(bool simulate, const client::SimulationOptions &simulation,
                   const std::optional<std::string> &libraryPath) {
    // Refused before a library is loaded, rather than ignored. 1.0 is the default of sim_speed, so
    // the exact comparison holds for an argument left out; an explicit sim_speed=1.0 looks the
    // same and is accepted with the real camera.
    if (!simulate && (simulation.timeScale != 1.0 || !simulation.faults.empty() || simulation.rig ||
                      !simulation.rigSettings.empty()))
        throwInvalidSetting("sim_speed, sim_faults and the sim_rig settings are settings of the simulated camera "
                            "(simulate=True)");
    library_ = driverLibrary(simulate, libraryPath);
    camera_ = openCamera(library_, [&](client::Library &library) {
        if (!simulate) return;
        // A fresh simulated camera for each Camera: no fault or frame count is left from an earlier one.
        if (library.simulator() != nullptr) library.simulator()->reset(true);
        // The options go in after the reset, which would wipe faults set before it.
        client::applySimulation(library, simulation);
        catalogue::applyCatalogueSky(library, simulation);
    });
    // Reached once the camera is open. If opening throws, the constructor ends early, the
    // destructor does not run, and the count of open cameras stays as it was.
    process_ = currentProcess();
    cameraOpened();
}

PyCamera::~PyCamera() {
    if (forked()) {
        // The camera's threads are the parent's: closing would wait for them forever. Let go, never destroyed.
        new std::shared_ptr<client::Camera>(std::move(camera_));
        for (auto &stream : streams_)
            new std::weak_ptr<client::FrameStream>(std::move(stream));
        // No cameraClosed() here: the fork handler has already set the child's count to 0, and one
        // more step down would make it -1.
        return;
    }
    // The interpreter destroys the object with its lock held; other threads run while the camera closes.
    unlocked([&] {
        // The catch lies inside the callable because a destructor is noexcept by default: an
        // exception escaping from it would end the process.
        try {
            close();
        } catch (...) {
            // Nothing a destructor could report.
        }
    });
}

bool PyCamera::forked() const { return process_ != currentProcess(); }

client::Camera &PyCamera::camera() {
    if (forked()) throwForked();
    return *camera_;
}

// The library is asked first, so a real camera reports NoSimulator even in a forked child, and
// NotOpen is left for a simulated camera there. The simulated property depends on telling the two
// apart.
client::SimulatedCamera &PyCamera::simulator() {
    client::SimulatedCamera *sim = library_->simulator();
    if (sim == nullptr)
        throw client::Error(client::ErrorKind::NoSimulator, "this is the real camera, not the simulated one");
    if (forked()) throwForked();
    return *sim;
}

// Runs change with settingsMutex_ held and the interpreter lock released, so change must hold
// plain C++ values and touch no Python object. Without the mutex, a thread setting gain 30 and one
// setting binning 2 could start from the same copy, and the later apply would undo the earlier.
void PyCamera::changeSettings(const std::function<void(client::Settings &)> &change) {
    const std::lock_guard lock(settingsMutex_);
    client::Settings settings = camera().settings();
    change(settings);
    // An apply that throws ends the step here, before a stream is given settings the camera
    // refused.
    camera_->apply(settings);
    // liveStreams() takes streamsMutex_ while settingsMutex_ is held. Code that needs both must
    // take them in this order, or two threads could wait for each other.
    for (const auto &stream : liveStreams())
        stream->change(settings);
}

// An empty count makes a stream without a fixed end. The caller holds the shared pointer returned;
// the weak one kept here does not keep an abandoned stream alive.
std::shared_ptr<client::FrameStream> PyCamera::startFrames(std::optional<std::uint64_t> count) {
    client::StreamOptions options;
    options.count = count;
    options.depth = 2;
    options.overflow = client::StreamOverflow::BlockProducer;
    std::shared_ptr<client::FrameStream> stream;
    {
        // A setting changed meanwhile reaches the stream either way: it starts with the new one, or is given it.
        const std::lock_guard settings(settingsMutex_);
        stream = camera().stream(camera_->settings(), options);
    }
    const std::lock_guard lock(streamsMutex_);
    // Drops references to streams already gone, so a program that calls frames() many times on one
    // Camera does not grow the list without bound.
    std::erase_if(streams_, [](const std::weak_ptr<client::FrameStream> &s) { return s.expired(); });
    streams_.push_back(stream);
    return stream;
}

// Gathers strong references under the mutex and releases it before the caller uses them. A stream
// therefore cannot be destroyed during the caller's change() or stop(), and a slow call does not
// hold up startFrames() on streamsMutex_.
std::vector<std::shared_ptr<client::FrameStream>> PyCamera::liveStreams() {
    std::vector<std::shared_ptr<client::FrameStream>> live;
    const std::lock_guard lock(streamsMutex_);
    for (const auto &s : streams_)
        if (auto stream = s.lock()) live.push_back(std::move(stream));
    return live;
}

void PyCamera::cancel() { camera().cancel(); }

// In a forked child this returns quietly, unlike cancel(), so leaving a with block there raises
// nothing from the close. It may run repeatedly: from close(), the end of a with block and the
// destructor.
void PyCamera::close() {
    if (forked()) return;
    // The streams end as their own close() ends them (their loops end without an error), then the rest.
    for (const auto &stream : liveStreams())
        stream->stop();
    // Coming after the streams have stopped, this ends a capture that another thread is waiting
    // in. Done first, it would make the streams' loops raise Cancelled.
    camera_->cancel();
    camera_->close();
    // The exchange lets only the first completed close lower the count: close(), the end of a with
    // block and the destructor together lower it by one. If the camera's close throws, the flag
    // stays unset for the next attempt.
    if (!closed_.exchange(true)) cameraClosed();
}

// A simulated camera with the whole sensor as its window, binning 2, 500 ms and gain 30 reads
// "<korvelux.Camera simulated, 1024 x 768 at 0,0 bin 2, 500 ms, gain 30/30/30>". The size is the
// frame's, while the offset stays in unbinned sensor pixels.
std::string PyCamera::describe() {
    if (forked()) return "<korvelux.Camera opened before fork(), not usable here>";
    client::Camera &c = *camera_;
    const bool simulated = library_->simulator() != nullptr;
    std::string text = std::string("<korvelux.Camera ") + (simulated ? "simulated" : "real");
    if (!c.isOpen()) return text + ", closed>";
    const client::Settings s = c.settings();
    const client::FrameGeometry g = client::geometryOf(s.window, s.binning);
    return text + ", " + std::to_string(g.width) + " x " + std::to_string(g.height) + " at " +
           std::to_string(s.window.x) + "," + std::to_string(s.window.y) + " bin " + std::to_string(s.binning) + ", " +
           std::to_string(s.exposureMs) + " ms, gain " + std::to_string(s.gainPercent[0]) + "/" +
           std::to_string(s.gainPercent[1]) + "/" + std::to_string(s.gainPercent[2]) +
           (c.isExposing() ? ", exposing" : "") + ">";
}

namespace {

// No dict gives an empty list, which the constructor takes as no faults asked for.
// {'test_pattern': True} gives the pair test_pattern and 1; 1.0 is refused, since a float has no
// __index__.
std::vector<std::pair<std::string, long>> faultList(const std::optional<py::dict> &faults) {
    std::vector<std::pair<std::string, long>> list;
    if (!faults) return list;
    for (const auto &[name, value] : *faults) {
        if (!py::isinstance<py::str>(name)) throw py::type_error("sim_faults maps fault names (str) to values");
        // True switches a fault on as 1 does; numpy's integers are whole numbers as Python's are.
        if (PyIndex_Check(value.ptr()) == 0) throw py::type_error("the value of a simulated fault is a whole number");
        // PyNumber_Index returns a new reference, and reinterpret_steal takes ownership of it;
        // borrowing would leak a reference.
        const py::int_ number = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
        list.emplace_back(name.cast<std::string>(), number.cast<long>());
    }
    return list;
}

// The rig's keyword arguments as the simulated camera takes them.
client::SimulationOptions simulationFrom(double simSpeed, std::vector<std::pair<std::string, long>> faults, bool rig,
                                         py::handle pointing, py::handle focalLength, py::handle seed,
                                         const std::optional<py::dict> &settings) {
    // Arguments left at None add no entry, so the simulator's own values stand, and the
    // constructor can tell from an empty list that no rig setting was asked for. sim_pointing=(10,
    // 20) adds pointing_ra 10 and pointing_dec 20.
    client::SimulationOptions o;
    o.timeScale = simSpeed;
    o.faults = std::move(faults);
    o.rig = rig;
    if (!pointing.is_none()) {
        // A string is a sequence too, and "12" has length 2, so strings are ruled out by type. The
        // sequence check precedes len() so that a plain number gets this message.
        if (py::isinstance<py::str>(pointing) || PySequence_Check(pointing.ptr()) == 0 || py::len(pointing) != 2)
            throw py::type_error("sim_pointing is (ra, dec) in degrees");
        const auto radec = py::reinterpret_borrow<py::sequence>(pointing);
        o.rigSettings.emplace_back("pointing_ra", realSetting(radec[0], "sim_pointing's ra"));
        o.rigSettings.emplace_back("pointing_dec", realSetting(radec[1], "sim_pointing's dec"));
    }
    if (!focalLength.is_none())
        o.rigSettings.emplace_back("focal_length", realSetting(focalLength, "sim_focal_length"));
    if (!seed.is_none()) o.rigSettings.emplace_back("seed", realSetting(seed, "sim_seed"));
    if (settings)
        for (const auto &[name, value] : *settings) {
            if (!py::isinstance<py::str>(name))
                throw py::type_error("sim_rig_settings maps setting names (str) to numbers");
            o.rigSettings.emplace_back(name.cast<std::string>(), realSetting(value, "a rig setting"));
        }
    return o;
}

// Accepts any letter case: 'North' becomes 'north'. Only the argument is lowered, so
// directionName() has to return lower-case names for a match.
client::GuideDirection directionNamed(const std::string &name) {
    std::string lower = name;
    // tolower() is undefined for negative values other than EOF, and a plain char can be negative
    // for a non-ASCII byte, hence the unsigned char.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto d : {client::GuideDirection::North, client::GuideDirection::South, client::GuideDirection::East,
                         client::GuideDirection::West})
        if (client::directionName(d) == lower) return d;
    throwInvalidSetting("a guide direction is 'north', 'south', 'east' or 'west', not '" + name + "'");
}

// -1 stands for no pulse on this axis, distinct from a pulse of 0 ms, which is accepted.
int pulseMs(const std::optional<py::object> &ms, const char *axis) {
    if (!ms || ms->is_none()) return -1;
    const unsigned value =
        wholeSetting(*ms, std::string("the ") + axis + " pulse", {0, client::Camera::MAX_PULSE_MS, " ms"});
    // The bound has to hold before the cast: as a 32-bit int, 4294967295 would become -1 and read
    // as no pulse.
    if (value > client::Camera::MAX_PULSE_MS)
        throwInvalidSetting(std::string("the ") + axis + " pulse lasts 0 to " +
                            std::to_string(client::Camera::MAX_PULSE_MS) + " ms, not " + std::to_string(value));
    return static_cast<int>(value);
}

void configure(PyCamera &self, const py::kwargs &changes) {
    // Every value is read before anything is sent, so a bad one changes nothing.
    std::optional<unsigned> exposure, binning;
    std::optional<std::array<unsigned, 3>> gain;
    std::optional<client::Window> window;
    // The outer optional tells whether vblank was given, the inner holds the lines, or nothing for
    // None. configure(gain=30) leaves the outer empty and the blanking as it was;
    // configure(vblank=None) fills the outer with an empty inner, which returns the blanking to
    // the driver's default.
    std::optional<std::optional<unsigned>> vblank;
    for (const auto &[key, value] : changes) {
        const std::string name = key.cast<std::string>();
        if (name == "exposure_ms")
            exposure = wholeSetting(value, "the exposure", EXPOSURE_RANGE);
        else if (name == "binning")
            binning = wholeSetting(value, "the binning", BINNING_RANGE);
        else if (name == "gain")
            gain = gainSetting(value);
        else if (name == "window")
            window = windowSetting(value);
        else if (name == "vblank")
            vblank = value.is_none() ? std::nullopt
                                     : std::optional(wholeSetting(value, "the vertical blanking", VBLANK_RANGE));
        else
            throw py::type_error("configure() takes exposure_ms, gain, window, binning and vblank, not '" + name + "'");
    }
    // The values go into one copy of the settings and one apply, so a window and a binning given
    // together change together. With no arguments the current settings are applied again.
    unlocked([&] {
        self.changeSettings([&](client::Settings &s) {
            if (exposure) s.exposureMs = *exposure;
            if (binning) s.binning = *binning;
            if (gain) s.gainPercent = *gain;
            if (window) s.window = *window;
            if (vblank) s.vblank = *vblank;
        });
    });
}

// Waits with the interpreter lock released while the progress callback looks for Ctrl-C. The
// callback refers to locals of this function, so it must not be called after camera.capture() has
// returned.
PyFrame capture(PyCamera &self, py::handle timeoutSeconds) {
    client::CaptureOptions options;
    options.timeout = timeoutSetting(timeoutSeconds);
    client::Camera &camera = self.camera();
    InterruptWatch interrupt;
    bool interrupted = false;
    // Ctrl-C ends this capture's own exposure, no other.
    options.progress = [&](const client::CaptureProgress &progress) {
        if (!interrupted && interrupt.raised()) {
            interrupted = true;
            camera.cancel(progress.exposure);
        }
    };
    std::shared_ptr<const client::Frame> frame;
    try {
        frame = unlocked([&] { return std::make_shared<const client::Frame>(camera.capture(options)); });
    } catch (const client::Error &e) {
        // Cancelled has two causes. After Ctrl-C, rethrowIfRaised() leaves with the interrupt;
        // after cancel() from another thread it returns, and Cancelled goes on to the caller.
        if (e.kind() == client::ErrorKind::Cancelled) interrupt.rethrowIfRaised();
        throw;
    }
    // A frame that came as Ctrl-C was pressed: the interrupt still wins.
    interrupt.rethrowIfRaised();
    return PyFrame(std::move(frame));
}

// get and set are copied into the closures, since Python calls them long after binding. Reading
// fetches the settings unlocked and builds the Python value afterwards; writing converts first, so
// a value that set refuses leaves the camera alone.
template <typename Get, typename Set>
void settingProperty(py::class_<PyCamera> &cls, const char *name, Get get, Set set, const char *doc) {
    cls.def_property(
        name, [get](PyCamera &self) { return get(unlocked([&] { return self.camera().settings(); })); },
        [set](PyCamera &self, py::handle value) {
            auto change = set(value); // read with the interpreter lock
            unlocked([&] { self.changeSettings(change); });
        },
        doc);
}

} // namespace

// Arguments with their own ranges or messages arrive as py::handle, so the setting functions, not
// pybind11's casters, decide what is accepted and which error is raised. A new method should
// convert its arguments first and enter unlocked() last.
void bindCamera(py::module_ &m) {
    py::class_<PyCamera> cls(m, "Camera",
                             R"(The camera: opened when made, closed by close() or at the end of a with block.

Settings are attributes (exposure_ms, gain, window, binning, vblank); a value the camera cannot
take raises InvalidSetting and nothing is sent. capture() takes one frame, frames() one after
another. Every wait for the camera runs without the interpreter lock, and any thread may use the
camera: captures take turns, while cancel(), the guide calls and firmware_version run beside a
capture. The driver has one camera per process: a second Camera while one is open raises Error.)");
    cls.def(py::init([](bool simulate, py::handle simSpeed, std::optional<py::dict> simFaults, py::handle library,
                        bool simRig, py::handle simPointing, py::handle simFocalLength, py::handle simSeed,
                        std::optional<py::dict> simRigSettings) {
                // The conversions come before unlocked() because they read Python objects and may
                // raise Python errors, which needs the interpreter lock.
                const client::SimulationOptions simulation =
                    simulationFrom(realSetting(simSpeed, "sim_speed"), faultList(simFaults), simRig, simPointing,
                                   simFocalLength, simSeed, simRigSettings);
                std::optional<std::string> path;
                if (!library.is_none()) path = pathSetting(library, "library");
                return unlocked([&] { return std::make_unique<PyCamera>(simulate, simulation, path); });
            }),
            py::arg("simulate") = false, py::arg("sim_speed") = 1.0, py::arg("sim_faults") = py::none(),
            py::arg("library") = py::none(), py::kw_only(), py::arg("sim_rig") = false,
            py::arg("sim_pointing") = py::none(), py::arg("sim_focal_length") = py::none(),
            py::arg("sim_seed") = py::none(), py::arg("sim_rig_settings") = py::none(),
            R"(Opens the camera (loading its firmware where needed; this may take seconds).

simulate: the simulated camera of libkorvelux-sim instead of the real one, a fresh one each time.
sim_speed: the simulated camera's time runs this many times faster than real time (0.01 to 10000).
sim_faults: the simulated camera's faults to switch on, e.g. {'test_pattern': 1, 'red_star': 1}.
library: the driver library's file, where it is not installed where the loader finds it.
sim_rig: the simulated camera in its rig (a mount that errs, seeing, a sensor with defects; noise that
  differs between runs); any of the sim_ settings below does the same.
sim_pointing: (ra, dec) in degrees J2000 where the rig's telescope points.
sim_focal_length: the rig's focal length in mm (default 400: 1.65"/pixel with the 3.2 um pixels).
sim_seed: the seed of the rig's noise and seeing, so that runs repeat.
sim_rig_settings: any rig setting by its ksim_set_rig name, e.g. {'seeing': 0, 'periodic_error': 20}.

Raises NoCamera, FirmwareRejected, or Error when the driver library cannot be loaded.)")
        .def(
            "close", [](PyCamera &self) { unlocked([&] { self.close(); }); },
            "Ends frames() in progress and any capture, and closes the camera. Closing again does nothing.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__",
             [](PyCamera &self, py::args) {
                 unlocked([&] { self.close(); });
                 // False lets an exception raised inside the with block go on to the caller once
                 // the camera is closed.
                 return false;
             })
        .def(
            "reopen", [](PyCamera &self) { unlocked([&] { self.camera().reopen(); }); },
            "Closes and opens the camera again with the same settings: for a camera that left the bus and came "
            "back. Raises as opening does.")
        .def_property_readonly("is_open", [](PyCamera &self) { return !self.forked() && self.camera().isOpen(); })
        .def_property_readonly(
            "is_exposing", [](PyCamera &self) { return self.camera().isExposing(); },
            "True while the driver takes a frame.")
        .def_property_readonly(
            "firmware_version",
            [](PyCamera &self) { return unlocked([&] { return self.camera().firmwareVersion(); }); },
            "The version the camera's firmware reports.")
        .def_property_readonly(
            "frame_time_budget",
            [](PyCamera &self) { return static_cast<double>(self.camera().frameTimeBudget().count()) / 1000.0; },
            "The longest capture() waits for a frame of the current settings, in seconds: it grows with the "
            "exposure.")
        .def_property_readonly(
            "simulated",
            [](PyCamera &self) {
                // A real camera gives False even in a forked child, where a simulated one raises
                // NotOpen.
                try {
                    self.simulator();
                    return true;
                } catch (const client::Error &e) {
                    if (e.kind() == client::ErrorKind::NoSimulator) return false;
                    throw;
                }
            },
            "True on the simulated camera.");

    settingProperty(
        cls, "exposure_ms", [](const client::Settings &s) { return s.exposureMs; },
        [](py::handle v) {
            const unsigned ms = wholeSetting(v, "the exposure", EXPOSURE_RANGE);
            // The closure copies the number, not the handle: it runs without the interpreter lock,
            // when v must not be touched.
            return std::function<void(client::Settings &)>([ms](client::Settings &s) { s.exposureMs = ms; });
        },
        "The exposure in milliseconds (0 to 60000).");
    // Reading gives three values even after one was set: gain = 30 reads back as (30, 30, 30).
    settingProperty(
        cls, "gain", [](const client::Settings &s) { return gainTuple(s.gainPercent); },
        [](py::handle v) {
            const auto gain = gainSetting(v);
            return std::function<void(client::Settings &)>([gain](client::Settings &s) { s.gainPercent = gain; });
        },
        "(red, green, blue) gains in percent, 0 to 100; set one number for all three, or three.");
    settingProperty(
        cls, "window", [](const client::Settings &s) { return windowTuple(s.window); },
        [](py::handle v) {
            const client::Window window = windowSetting(v);
            return std::function<void(client::Settings &)>([window](client::Settings &s) { s.window = window; });
        },
        "(x, y, width, height) in unbinned sensor pixels on the 2048 x 1536 sensor; None sets the whole "
        "sensor. At binning 2 a frame has half the width and height.");
    // The window is left alone and keeps its unbinned units: 640 x 480 gives frames of 320 x 240
    // at binning 2.
    settingProperty(
        cls, "binning", [](const client::Settings &s) { return s.binning; },
        [](py::handle v) {
            const unsigned binning = wholeSetting(v, "the binning", BINNING_RANGE);
            return std::function<void(client::Settings &)>([binning](client::Settings &s) { s.binning = binning; });
        },
        "1 or 2 (2 x 2 pixels of one colour summed into one).");
    settingProperty(
        cls, "vblank", [](const client::Settings &s) { return s.vblank; },
        [](py::handle v) {
            // One optional is enough here, unlike in configure(): a call of the setter means a
            // value was given, so empty can only mean None.
            const std::optional<unsigned> lines =
                v.is_none() ? std::nullopt : std::optional(wholeSetting(v, "the vertical blanking", VBLANK_RANGE));
            return std::function<void(client::Settings &)>([lines](client::Settings &s) { s.vblank = lines; });
        },
        "Vertical blanking in sensor lines, or None for the driver's default.");

    cls.def("configure", &configure,
            R"(Changes several settings at once: configure(exposure_ms=500, gain=30, window=(0, 0, 640, 480),
binning=1, vblank=None). Every value is checked before anything is sent.)")
        .def("capture", &capture, py::arg("timeout") = py::none(),
             R"(Takes one frame with the current settings and returns it as a Frame.

The wait is bounded by the camera's own budget (frame_time_budget, which grows with the exposure)
and by timeout, in seconds, where given. Raises FrameFailed, FrameTimedOut, or Cancelled when
cancel() ends it; Ctrl-C ends the frame and raises KeyboardInterrupt. The camera stays open for
the next capture.)")
        .def(
            "frames",
            [](PyCamera &self, py::handle count, py::handle timeout) {
                std::optional<std::uint64_t> frames;
                if (!count.is_none()) frames = wholeCount(count, "the count of frames");
                // Read before the stream starts, so a bad timeout raises with no exposure begun.
                const auto perFrame = timeoutSetting(timeout);
                return PyFrameStream(unlocked([&] { return self.startFrames(frames); }), perFrame);
            },
            py::arg("count") = py::none(), py::arg("timeout") = py::none(),
            // The stream keeps its Camera: frames() of a Camera made in the same expression still come.
            py::keep_alive<0, 1>(),
            R"(Frames one after another: count of them, or until the loop ends or the stream is closed.

The camera session's frame stream: the next exposure runs while the caller works on the last
frame, and frames wait for the caller (two at most; then the camera waits too, so none is lost).
Iterate it, or use it in a with block to end it when the block ends; ending it ends only its own
exposures (another thread's capture() goes on), and the stream keeps this Camera open while it
lives. A setting changed meanwhile applies from the stream's next exposure. An error ends the
stream and is raised where the frame would have come; cancel() raises Cancelled there. timeout is
each frame's, from the call that waits for it: FrameTimedOut, and the stream ends.)")
        .def(
            "cancel", [](PyCamera &self) { unlocked([&] { self.cancel(); }); },
            "Ends every capture and frames() in progress, from any thread: each raises Cancelled within a second. "
            "Does nothing when no frame is being taken.")
        .def(
            "pulse",
            [](PyCamera &self, const std::string &direction, py::handle ms, bool reverseNorthSouth,
               bool reverseEastWest) {
                const client::GuideDirection d = directionNamed(direction);
                const unsigned duration = wholeSetting(ms, "the pulse", {0, client::Camera::MAX_PULSE_MS, " ms"});
                unlocked([&] { self.camera().pulse(d, duration, {reverseNorthSouth, reverseEastWest}); });
            },
            py::arg("direction"), py::arg("ms"), py::kw_only(), py::arg("reverse_ns") = false,
            py::arg("reverse_ew") = false,
            R"(A guide pulse of ms milliseconds towards 'north', 'south', 'east' or 'west'.

The mapping INDI and Alpaca use: north +Y, south -Y, west +X, east -X on the camera's guide port;
reverse_ns or reverse_ew swaps an axis for a camera mounted the other way round. The other axis is
left alone. Returns at once; the pulse runs on in the camera, also during an exposure.)")
        .def(
            "guide",
            [](PyCamera &self, py::handle bits, std::optional<py::object> xMs, std::optional<py::object> yMs) {
                // Four direction bits make the range 0 to 15. guide(5, 200, 300) sets bits 0 and
                // 2: +X for 200 ms and +Y for 300 ms. guide(1, 200) leaves y at -1, so nothing is
                // sent on Y.
                const unsigned word = wholeSetting(bits, "the direction word", {0, 15, ""});
                const int x = pulseMs(xMs, "X");
                const int y = pulseMs(yMs, "Y");
                unlocked([&] { self.camera().guide(word, x, y); });
            },
            py::arg("bits"), py::arg("x_ms") = py::none(), py::arg("y_ms") = py::none(),
            R"(The camera's own guide command: a direction word (bit 0 +X, bit 1 -X, bit 2 +Y, bit 3 -Y) and a
duration per axis in milliseconds; None sends nothing on that axis.)")
        .def(
            "stop_guide", [](PyCamera &self, bool x, bool y) { unlocked([&] { self.camera().stopGuide(x, y); }); },
            py::arg("x") = true, py::arg("y") = true, "Ends the guide pulses running on the axes named.")
        .def_property(
            "sim_speed", [](PyCamera &self) { return self.simulator().timeScale(); },
            [](PyCamera &self, py::handle factor) {
                // The value is read before simulator() is asked, so a value that is not a number
                // is reported first, on the real camera too.
                const double speed = realSetting(factor, "sim_speed");
                self.simulator().setTimeScale(speed);
            },
            "The simulated camera's time scale (times real time). Error on the real camera.")
        .def(
            "set_sim_fault",
            [](PyCamera &self, const std::string &name, py::handle value) {
                const long number = faultValue(value);
                unlocked([&] { self.simulator().setFault(name, number); });
            },
            py::arg("name"), py::arg("value"),
            "Switches a fault of the simulated camera on (a value) or off (0), e.g. set_sim_fault('unplug', 1). "
            "Error on the real camera or for a name it does not know.")
        .def(
            "set_sim_rig",
            [](PyCamera &self, const std::string &name, py::handle value) {
                // A rig setting is a real number, so a fraction such as 0.5 is kept, where a fault
                // takes a whole number.
                const double number = realSetting(value, "a rig setting");
                unlocked([&] { self.simulator().setRig(name, number); });
            },
            py::arg("name"), py::arg("value"),
            "Sets a setting of the simulated rig at once, e.g. set_sim_rig('focus_position', 50400) turns its "
            "focuser. InvalidSetting for a name it does not know or a value out of range; Error on the real camera.")
        .def("__repr__", &PyCamera::describe);
}

} // namespace korvelux::python
