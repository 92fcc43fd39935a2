// live_settings.cpp: a settings change read from JSON with nlohmann-json and checked by the client layer's rules.
#include "live_settings.h"

#include "korvelux/client/checked_number.h"
#include "korvelux/client/frame.h"
#include "korvelux/client/simulated_focuser.h"

#include <nlohmann/json.hpp>

namespace korvelux::live {

namespace {

using nlohmann::json;

// A JSON number checked as a whole number in range; a string or a boolean is not a number.
std::optional<unsigned> wholeNumberOf(const json &value, std::string_view what, unsigned min, unsigned max,
                                      std::string &problem) {
    // get<double>() throws on a value that is not a number, so the type is settled here, where it
    // can still be answered with a sentence.
    if (!value.is_number()) {
        problem = std::string(what) + " must be a number";
        return std::nullopt;
    }
    // Read as a double so that -1 or 1.5 reaches the check as sent; get<unsigned>() would wrap the
    // one and cut the other to 1. problem is written only on failure, so callers look at it only
    // when the result is empty.
    const client::CheckedNumber checked = client::wholeNumber(what, value.get<double>(), min, max);
    if (!checked.value) problem = checked.problem;
    return checked.value;
}

// Fills window member by member, so after a false return it may hold a mix of old and new numbers.
// changeSettings() passes its working copy and drops it on failure.
bool readWindow(const json &value, client::Window &window, std::string &problem) {
    if (!value.is_object()) {
        problem = "the window must be an object {\"x\", \"y\", \"width\", \"height\"}";
        return false;
    }
    const std::pair<const char *, unsigned client::Window::*> fields[] = {{"x", &client::Window::x},
                                                                          {"y", &client::Window::y},
                                                                          {"width", &client::Window::width},
                                                                          {"height", &client::Window::height}};
    for (const auto &[name, member] : fields) {
        const auto it = value.find(name);
        if (it == value.end()) {
            problem = std::string("the window needs ") + name;
            return false;
        }
        // A coarse bound, the longer side of the sensor for all four fields: it keeps each number
        // sensible by itself. How the four fit together is left to client::problemWith() once the
        // whole change has been read.
        const auto v = wholeNumberOf(*it, std::string("the window's ") + name, 0,
                                     std::max(client::SENSOR_WIDTH, client::SENSOR_HEIGHT), problem);
        if (!v) return false;
        window.*member = *v;
    }
    // The loop found all four names and an object holds a name once, so any other size means extra
    // members: x, y, width, height and a "z" make 5.
    if (value.size() != 4) {
        problem = "the window takes x, y, width and height only";
        return false;
    }
    return true;
}

// Takes one number for all three channels, so 50 becomes {50, 50, 50}, or an array of exactly
// three. Anything else, null included, falls through to wholeNumberOf() and is refused as not a
// number. As with the window, a failure in the second or third element leaves the earlier ones
// written.
bool readGain(const json &value, std::array<unsigned, 3> &gain, std::string &problem) {
    if (value.is_array()) {
        // Checked before indexing: operator[] on a const array does not test its bounds.
        if (value.size() != 3) {
            problem = "the gain is one percentage or three (red, green, blue)";
            return false;
        }
        for (std::size_t i = 0; i < 3; ++i) {
            const auto v = wholeNumberOf(value[i], "the gain", 0, client::MAX_GAIN_PERCENT, problem);
            if (!v) return false;
            gain[i] = *v;
        }
        return true;
    }
    const auto v = wholeNumberOf(value, "the gain", 0, client::MAX_GAIN_PERCENT, problem);
    if (!v) return false;
    gain.fill(*v);
    return true;
}

SettingsChange refused(std::string problem) { return SettingsChange{std::nullopt, std::move(problem)}; }

} // namespace

// Asks the layout code itself rather than repeating its row and column rules: a layout of height 0
// means no colour image can be made. The geometry is taken after binning, so the same window can
// pass at binning 1 and fail at 2.
std::optional<std::string> problemWithColour(const client::Settings &settings) {
    if (client::colourLayoutOf(client::geometryOf(settings.window, settings.binning)).height == 0)
        return "a colour view needs an image of at least 2 rows and 2 columns (3 rows when the window starts on an "
               "odd row)";
    return std::nullopt;
}

// All edits go to a copy, and each refusal returns without it, so a change applies whole or not at
// all. Members are visited in the JSON library's key order, not the sender's, so with several bad
// members the one reported need not be the first sent.
SettingsChange changeSettings(const LiveSettings &current, std::string_view text) {
    // No exceptions for bad input, and no comments or NaN literals: only strict JSON.
    const json body = json::parse(text.begin(), text.end(), nullptr, false);
    // With exceptions off, a failed parse gives a discarded value, which must be caught before it
    // is used. An empty object is accepted and yields the current settings, checked again.
    if (body.is_discarded()) return refused("the settings must be a JSON object");
    if (!body.is_object()) return refused("the settings must be a JSON object");

    LiveSettings next = current;
    std::string problem;
    for (const auto &[name, value] : body.items()) {
        if (name == "exposure_ms") {
            const auto v = wholeNumberOf(value, "the exposure (ms)", 0, client::MAX_EXPOSURE_MS, problem);
            if (!v) return refused(problem);
            next.camera.exposureMs = *v;
        } else if (name == "gain") {
            if (!readGain(value, next.camera.gainPercent, problem)) return refused(problem);
        } else if (name == "binning") {
            const auto v = wholeNumberOf(value, "the binning", 1, client::MAX_BINNING, problem);
            if (!v) return refused(problem);
            next.camera.binning = *v;
        } else if (name == "window") {
            if (!readWindow(value, next.camera.window, problem)) return refused(problem);
        } else if (name == "focus_position") {
            // Whether there is a focuser is read from current: a change can move one but never add
            // one.
            if (!current.focusPosition)
                return refused("there is no focuser to move: only the simulated camera in its rig has one "
                               "(--simulate --sim-rig)");
            const auto v =
                wholeNumberOf(value, "the focus position (steps)", 0, client::simulatedFocuserMaxStep(), problem);
            if (!v) return refused(problem);
            next.focusPosition = *v;
        } else if (name == "colour") {
            if (!value.is_boolean()) return refused("colour must be true or false");
            next.colour = value.get<bool>();
        } else {
            return refused("unknown setting '" + name + "'");
        }
    }
    // Rules that join several members wait until all are read, since a new window may only be
    // right with the new binning sent beside it.
    if (const auto p = client::problemWith(next.camera)) return refused(*p);
    // Binning can leave nothing of a narrow window: 1 pixel across at binning 2 gives an image 0
    // wide.
    const client::FrameGeometry image = client::geometryOf(next.camera.window, next.camera.binning);
    if (image.width == 0 || image.height == 0) return refused("at binning 2 the window must be at least 2 x 2 pixels");
    // Tested whenever the result is in colour, even if the change never names colour: shrinking
    // the window of a colour view can be refused here, while the mosaic view takes it.
    if (next.colour)
        if (const auto p = problemWithColour(next.camera)) return refused(*p);
    return SettingsChange{next, {}};
}

// The gain is always written as three numbers, even when it was set with one.
std::string settingsJson(const LiveSettings &s) {
    const client::Window &w = s.camera.window;
    json out = {{"exposure_ms", s.camera.exposureMs},
                {"gain", s.camera.gainPercent},
                {"binning", s.camera.binning},
                {"window", {{"x", w.x}, {"y", w.y}, {"width", w.width}, {"height", w.height}}},
                {"colour", s.colour}};
    // Left out rather than sent as null, because changeSettings() refuses the name where there is
    // no focuser, and the object must be fit to send back.
    if (s.focusPosition) out["focus_position"] = *s.focusPosition;
    return out.dump();
}

} // namespace korvelux::live
