// phd2_methods.cpp: each PHD2 method: its parameters read, the guider asked, the result in the protocol's form.
#include "phd2_methods.h"

#include "rpc_params.h"

#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <numbers>

namespace korvelux::guider {
namespace {

using nlohmann::json;
using Method = json (*)(Guider &, const json &, const MethodContext &);

// Turns the guider's answer to a command into the protocol's. A CommandResult that holds a value
// is a refusal and its text becomes the RpcError message; an empty one is success, answered with
// the result 0. The throw also lets a caller go on after done() knowing that the command was
// accepted.
json done(const CommandResult &result) {
    if (result) throw RpcError(RPC_FAILED, *result);
    return 0;
}

// Reads the settle object at the given position, which differs by method: first for "guide", third
// for "dither". A missing or null object gives the defaults of SettleSettings, and so does each
// field left out, since the current value is passed as the fallback.
SettleSettings settleOf(const json &params, std::size_t index) {
    SettleSettings s;
    const json *p = parameter(params, index, "settle");
    if (!p || p->is_null()) return s;
    if (!p->is_object()) throw RpcError(RPC_INVALID_PARAMS, "expected a settle object {pixels, time, timeout}");
    // These inner keys arrive as the client wrote them, because callMethod() folds the case of the
    // top-level names alone.
    s.pixels = numberParameter(*p, 0, "pixels", s.pixels);
    s.time = numberParameter(*p, 1, "time", s.time);
    s.timeout = numberParameter(*p, 2, "timeout", s.timeout);
    // A time or timeout of 0 is accepted, but pixels of 0 is not: the limit has to be above zero.
    if (!(s.pixels > 0) || s.time < 0 || s.timeout < 0 || s.time > 86400 || s.timeout > 86400)
        throw RpcError(RPC_INVALID_PARAMS, "settle needs pixels > 0 and time and timeout of 0 to 86400 seconds");
    return s;
}

// Reads an optional region of interest as four numbers. Missing or null returns nothing, which
// leaves the choice of region to the guider; anything else malformed is an error rather than being
// ignored.
std::optional<client::Window> roiOf(const json &params, std::size_t index) {
    const json *p = parameter(params, index, "roi");
    if (!p || p->is_null()) return std::nullopt;
    if (!p->is_array() || p->size() != 4) throw RpcError(RPC_INVALID_PARAMS, "expected roi as [x, y, width, height]");
    std::array<double, 4> v{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!(*p)[i].is_number()) throw RpcError(RPC_INVALID_PARAMS, "expected roi as [x, y, width, height]");
        v[i] = (*p)[i].get<double>();
        // The bound keeps the conversions to unsigned at the end within range, as converting a
        // double that does not fit is undefined.
        if (!std::isfinite(v[i]) || std::fabs(v[i]) > 1e6) throw RpcError(RPC_INVALID_PARAMS, "roi out of range");
    }
    // A region partly off the frame keeps its part on it.
    const double x = std::max(0.0, v[0]), y = std::max(0.0, v[1]);
    // The width and height shrink by what was cut off at the left and top. With [-10, 5, 50, 40],
    // x becomes 0 and the width 50 - 10 = 40, while y stays 5 and the height 40. The right and
    // bottom edges are not cut here, since the frame's size is not consulted.
    const double w = v[2] - (x - v[0]), h = v[3] - (y - v[1]);
    // Tested after the cut, so [-40, 0, 50, 50] is refused: 10 columns are left. This also stops
    // negative sizes before they are made unsigned.
    if (w < 16 || h < 16) throw RpcError(RPC_INVALID_PARAMS, "roi too small");
    // Fractions are dropped: 10.9 becomes 10.
    return client::Window{unsigned(x), unsigned(y), unsigned(w), unsigned(h)};
}

// Accepts a letter or the full word, in lower case or with a capital first letter; "NORTH" is not
// matched. An unknown name returns nothing, and the caller words the error.
std::optional<client::GuideDirection> directionNamed(const std::string &name) {
    if (name == "N" || name == "North" || name == "n" || name == "north") return client::GuideDirection::North;
    if (name == "S" || name == "South" || name == "s" || name == "south") return client::GuideDirection::South;
    if (name == "E" || name == "East" || name == "e" || name == "east") return client::GuideDirection::East;
    if (name == "W" || name == "West" || name == "w" || name == "west") return client::GuideDirection::West;
    return std::nullopt;
}

// Reads the axis as the first parameter and returns it in lower case, so "RA" and "ra" are the
// same. "x" and "y" are passed on as they are, not translated to "ra" and "dec" here.
std::string axisOf(const json &params) {
    std::string axis = stringParameter(params, 0, "axis");
    // std::tolower is undefined for negative values other than EOF, and a char above 127 may be
    // negative, hence the cast to unsigned char first.
    for (char &c : axis)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (axis != "ra" && axis != "x" && axis != "dec" && axis != "y")
        throw RpcError(RPC_INVALID_PARAMS, "the axis is \"ra\", \"x\", \"dec\" or \"y\"");
    return axis;
}

// Builds the calibration answer for the mount. Asking for "AO" is a failed command rather than a
// bad parameter, because the name is valid in the protocol but there is no such device.
json calibrationData(const Guider &g, const json &params) {
    const std::string which = stringParameter(params, 0, "which", "Mount");
    if (which == "AO") throw RpcError(RPC_FAILED, "no adaptive optics is connected");
    if (which != "Mount" && which != "mount") throw RpcError(RPC_INVALID_PARAMS, "which is \"Mount\" or \"AO\"");
    // Held in a local so that all the fields below come from one calibration, even if the guider
    // replaces its own meanwhile.
    const auto c = g.calibration();
    // Being uncalibrated is a normal answer, not an error, so clients must look at "calibrated"
    // before reading the other keys.
    if (!c) return {{"calibrated", false}};
    const double degrees = 180.0 / std::numbers::pi;
    // The angles go from radians to degrees, and std::remainder brings them into -180 to 180: 270
    // degrees becomes -90, and 370 becomes 10.
    json data = {{"calibrated", true},
                 {"xAngle", std::remainder(c->raAngle * degrees, 360.0)},
                 {"xRate", c->raRate * 1000},
                 {"xParity", "+"},
                 {"yAngle", std::remainder(c->decAngle * degrees, 360.0)},
                 {"yRate", c->decRate * 1000},
                 {"yParity", "+"},
                 {"binning", c->binning}};
    // The key is left out when the calibration holds no declination, so that a client does not
    // take a placeholder for a real value.
    if (c->declination) data["declination"] = *c->declination;
    return data;
}

// Sends the image around the guide star as base64 of 16-bit pixels, with the star's position
// beside it.
json starImage(const Guider &g, const json &params) {
    const double size = numberParameter(params, 0, "size", 15.0);
    // The range check comes before the conversion to unsigned, which drops a fraction: 15.9 asks
    // for 15.
    if (size < 15 || size > 1024) throw RpcError(RPC_INVALID_PARAMS, "the size must be 15 to 1024");
    const auto image = g.starImage(unsigned(size));
    if (!image) throw RpcError(RPC_FAILED, "no star selected");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(image->pixels.size() * 2);
    for (std::uint16_t v : image->pixels) {
        // The low byte goes first whatever the byte order of the machine: 0x1234 is sent as 0x34,
        // 0x12. Copying the vector's memory would tie the format to the host.
        bytes.push_back(std::uint8_t(v & 0xFF));
        bytes.push_back(std::uint8_t(v >> 8));
    }
    // The width and height are those of the returned image, not the size asked for; a client needs
    // them to split the pixels into rows. The braces around two numbers make a JSON array, since
    // an object would need pairs that start with a string.
    return {{"frame", image->frame},
            {"width", image->width},
            {"height", image->height},
            {"star_pos", {image->star.x, image->star.y}},
            {"pixels", base64(bytes.data(), bytes.size())}};
}

// The names come from LockShift itself, in the protocol's own spelling, whatever case the client
// used when it set them.
json lockShiftParams(const LockShift &shift) {
    return {{"enabled", shift.enabled},
            {"rate", {shift.rate.x, shift.rate.y}},
            {"units", shift.unitsName()},
            {"axes", shift.axesName()}};
}

std::string lowered(std::string text) {
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// {"rate": [x or RA, y or Dec], "units": "arcsec/hr" | "pixels/hr", "axes": "RA/Dec" | "X/Y"}; the lock moves by
// at most 10,000 of its units an hour.
json setLockShiftParams(Guider &g, const json &params) {
    const json *rate = parameter(params, 0, "rate");
    // The rate has no default: a missing one, or one without exactly two numbers, is refused
    // before anything reaches the guider.
    if (!rate || !rate->is_array() || rate->size() != 2 || !(*rate)[0].is_number() || !(*rate)[1].is_number())
        throw RpcError(RPC_INVALID_PARAMS, "expected rate as [x, y]");
    const Point r{(*rate)[0].get<double>(), (*rate)[1].get<double>()};
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || std::fabs(r.x) > 10000 || std::fabs(r.y) > 10000)
        throw RpcError(RPC_INVALID_PARAMS, "the rate must be within +-10000 per hour");
    // callMethod() folds the names of parameters but not their values, so the value is lowered
    // here: "Arcsec/Hr" is taken as "arcsec/hr".
    const std::string units = lowered(stringParameter(params, 1, "units"));
    if (units != "arcsec/hr" && units != "pixels/hr")
        throw RpcError(RPC_INVALID_PARAMS, "the units are \"arcsec/hr\" or \"pixels/hr\"");
    const std::string axes = lowered(stringParameter(params, 2, "axes"));
    if (axes != "ra/dec" && axes != "x/y") throw RpcError(RPC_INVALID_PARAMS, "the axes are \"RA/Dec\" or \"X/Y\"");
    // After the checks each text has two possible values, so a flag carries it without loss: true
    // for arc-seconds and for RA/Dec, false for pixels and for X/Y.
    return done(g.setLockShiftParams(r, units == "arcsec/hr", axes == "ra/dec"));
}

// {"exposure": ms, "subframe": [x, y, width, height]}, both optional.
json captureSingleFrame(Guider &g, const json &params) {
    // 0 stands for no exposure given. It passes the range check below and reaches the guider as 0,
    // and a client that sends 0 itself gets the same treatment.
    const double ms = numberParameter(params, 0, "exposure", 0.0);
    if (ms != 0 && (ms < 1 || ms > client::MAX_EXPOSURE_MS || ms != std::floor(ms)))
        throw RpcError(RPC_INVALID_PARAMS,
                       "the exposure must be 1 to " + std::to_string(client::MAX_EXPOSURE_MS) + " ms");
    std::optional<client::Window> subframe;
    // Null counts as left out, so a client that uses positions can still fill the slot.
    if (const json *p = parameter(params, 1, "subframe"); p && !p->is_null()) {
        if (!p->is_array() || p->size() != 4)
            throw RpcError(RPC_INVALID_PARAMS, "expected subframe as [x, y, width, height]");
        std::array<double, 4> v{};
        for (std::size_t i = 0; i < 4; ++i) {
            if (!(*p)[i].is_number()) throw RpcError(RPC_INVALID_PARAMS, "expected subframe as [x, y, width, height]");
            v[i] = (*p)[i].get<double>();
            // Stricter than roiOf(): a negative or fractional number is refused, not cut or
            // rounded, so the subframe is passed on just as it was asked for.
            if (!(v[i] >= 0 && v[i] <= 1e6) || v[i] != std::floor(v[i]))
                throw RpcError(RPC_INVALID_PARAMS, "the subframe's numbers are whole pixels of 0 or more");
        }
        if (v[2] < 16 || v[3] < 16) throw RpcError(RPC_INVALID_PARAMS, "the subframe is 16 x 16 pixels at least");
        subframe = client::Window{unsigned(v[0]), unsigned(v[1]), unsigned(v[2]), unsigned(v[3])};
    }
    return done(g.captureSingleFrame(unsigned(ms), subframe));
}

// The table from method name to handler, built at the first call and shared after that; C++ makes
// the initialization of a local static safe between threads. The lambdas capture nothing, which
// lets them convert to the plain function pointer Method, so what a handler needs must come
// through its arguments. Names are matched exactly, including case.
const std::map<std::string, Method> &methods() {
    static const std::map<std::string, Method> table = {
        {"get_connected", [](Guider &g, const json &, const MethodContext &) -> json { return g.connected(); }},
        {"set_connected",
         [](Guider &g, const json &p, const MethodContext &) { return done(g.setConnected(boolParameter(p, 0, "connect"))); }},
        {"get_app_state",
         [](Guider &g, const json &, const MethodContext &) -> json { return appStateName(g.state()); }},
        {"loop", [](Guider &g, const json &, const MethodContext &) { return done(g.loop()); }},
        {"stop_capture", [](Guider &g, const json &, const MethodContext &) { return done(g.stopCapture()); }},
        {"find_star",
         [](Guider &g, const json &p, const MethodContext &) -> json {
             // done() throws if the guider refuses, so the lock position is read just after a
             // search that succeeded.
             done(g.findStar(roiOf(p, 0)));
             const auto lock = g.lockPosition();
             return json::array({lock->x, lock->y});
         }},
        {"guide",
         [](Guider &g, const json &p, const MethodContext &) {
             // The arguments are all read and checked before guide() is entered, so a bad
             // parameter starts nothing.
             return done(g.guide(settleOf(p, 0), boolParameter(p, 1, "recalibrate", false), roiOf(p, 2)));
         }},
        {"dither",
         [](Guider &g, const json &p, const MethodContext &) {
             return done(g.dither(numberParameter(p, 0, "amount"), boolParameter(p, 1, "raonly", false),
                                  settleOf(p, 2)));
         }},
        {"set_paused",
         [](Guider &g, const json &p, const MethodContext &) {
             const bool paused = boolParameter(p, 0, "paused");
             const std::string full = stringParameter(p, 1, "full", "");
             // Just the exact text "full" asks for a full pause. Any other text is taken as an
             // ordinary pause, without an error.
             return done(g.setPaused(paused, full == "full"));
         }},
        {"get_paused", [](Guider &g, const json &, const MethodContext &) -> json { return g.paused(); }},
        {"get_settling", [](Guider &g, const json &, const MethodContext &) -> json { return g.settling(); }},
        {"get_pixel_scale",
         [](Guider &g, const json &, const MethodContext &) -> json {
             const double scale = g.pixelScale();
             // A scale of zero or less counts as unknown and is sent as null, so that clients do
             // not calculate with it.
             return scale > 0 ? json(scale) : json(nullptr);
         }},
        {"get_exposure", [](Guider &g, const json &, const MethodContext &) -> json { return g.exposureMs(); }},
        {"set_exposure",
         [](Guider &g, const json &p, const MethodContext &) {
             const double ms = numberParameter(p, 0, "exposure");
             // Whole milliseconds are required, so the conversion below loses nothing: 1500 passes
             // and 1500.5 is refused. Unlike captureSingleFrame(), 0 is refused here too.
             if (ms < 1 || ms > client::MAX_EXPOSURE_MS || ms != std::floor(ms))
                 throw RpcError(RPC_FAILED, "could not set exposure duration");
             return done(g.setExposure(unsigned(ms)));
         }},
        {"get_exposure_durations",
         [](Guider &, const json &, const MethodContext &) -> json {
             return {100, 200, 300, 500, 700, 1000, 1500, 2000, 2500, 3000, 4000, 5000, 6000, 8000, 10000, 15000};
         }},
        {"get_calibrated",
         [](Guider &g, const json &, const MethodContext &) -> json { return g.calibration().has_value(); }},
        {"get_calibration_data",
         [](Guider &g, const json &p, const MethodContext &) -> json { return calibrationData(g, p); }},
        {"clear_calibration",
         [](Guider &g, const json &p, const MethodContext &) {
             const std::string which = stringParameter(p, 0, "which", "both");
             if (which != "mount" && which != "Mount" && which != "both" && which != "ao" && which != "AO")
                 throw RpcError(RPC_INVALID_PARAMS, "which is \"mount\", \"ao\" or \"both\"");
             // "ao" succeeds without touching the guider, so the mount's calibration stays.
             // "mount" and "both", the default, clear it.
             return done(which == "ao" || which == "AO" ? std::nullopt : g.clearCalibration());
         }},
        {"flip_calibration", [](Guider &g, const json &, const MethodContext &) { return done(g.flipCalibration()); }},
        {"get_lock_position",
         [](Guider &g, const json &, const MethodContext &) -> json {
             const auto lock = g.lockPosition();
             // Having no lock is a normal state, answered with null. Both branches are spelled as
             // json because a conditional needs one common type.
             return lock ? json::array({lock->x, lock->y}) : json(nullptr);
         }},
        {"set_lock_position",
         [](Guider &g, const json &p, const MethodContext &) {
             const Point lock{numberParameter(p, 0, "x"), numberParameter(p, 1, "y")};
             // Without the third parameter the position is taken as exact.
             return done(g.setLockPosition(lock, boolParameter(p, 2, "exact", true)));
         }},
        {"get_star_image", [](Guider &g, const json &p, const MethodContext &) -> json { return starImage(g, p); }},
        {"get_camera_frame_size",
         [](Guider &g, const json &, const MethodContext &) -> json {
             const auto size = g.frameSize();
             // The size is known from a frame, so this fails until the guider has one to report.
             if (!size) throw RpcError(RPC_FAILED, "no frame has been taken yet");
             return {size->first, size->second};
         }},
        {"get_search_region", [](Guider &g, const json &, const MethodContext &) -> json { return g.searchRadius(); }},
        {"get_use_subframes", [](Guider &, const json &, const MethodContext &) -> json { return false; }},
        {"get_dec_guide_mode",
         [](Guider &g, const json &, const MethodContext &) -> json { return std::string(decModeName(g.decGuideMode())); }},
        {"set_dec_guide_mode",
         [](Guider &g, const json &p, const MethodContext &) {
             const auto mode = decModeNamed(stringParameter(p, 0, "mode"));
             // The optional must be tested before it is dereferenced below; an unknown name ends
             // here as a bad parameter.
             if (!mode) throw RpcError(RPC_INVALID_PARAMS, "the mode is \"Off\", \"Auto\", \"North\" or \"South\"");
             return done(g.setDecGuideMode(*mode));
         }},
        {"get_algo_param_names",
         [](Guider &, const json &p, const MethodContext &) -> json {
             // The names depend on the axis alone, so the guider is not asked.
             return GuideAlgorithms::parameterNames(axisOf(p));
         }},
        {"get_algo_param",
         [](Guider &g, const json &p, const MethodContext &) -> json {
             const auto value = g.algorithmParameter(axisOf(p), stringParameter(p, 1, "name"));
             // The axis was accepted by axisOf(), so an empty value is reported as a failed
             // command, not as malformed parameters.
             if (!value) throw RpcError(RPC_FAILED, "no such guide algorithm parameter");
             return *value;
         }},
        {"set_algo_param",
         [](Guider &g, const json &p, const MethodContext &) {
             return done(g.setAlgorithmParameter(axisOf(p), stringParameter(p, 1, "name"),
                                                 numberParameter(p, 2, "value")));
         }},
        {"get_guide_output_enabled",
         [](Guider &g, const json &, const MethodContext &) -> json { return g.guideOutputEnabled(); }},
        {"set_guide_output_enabled",
         [](Guider &g, const json &p, const MethodContext &) {
             return done(g.setGuideOutputEnabled(boolParameter(p, 0, "enabled")));
         }},
        {"guide_pulse",
         [](Guider &g, const json &p, const MethodContext &) {
             const double ms = numberParameter(p, 0, "amount");
             const auto direction = directionNamed(stringParameter(p, 1, "direction"));
             const std::string which = stringParameter(p, 2, "which", "Mount");
             // Tested before the direction and the length, so an AO request gets this answer even
             // when those are wrong as well.
             if (which == "AO") throw RpcError(RPC_FAILED, "no adaptive optics is connected");
             if (!direction) throw RpcError(RPC_INVALID_PARAMS, "the direction is N, S, E or W");
             // The limits are checked on the number as sent, and the fraction is dropped
             // afterwards: 250.7 gives a pulse of 250 ms.
             if (ms < 1 || ms > 10000) throw RpcError(RPC_INVALID_PARAMS, "the pulse must be 1 to 10000 ms");
             return done(g.guidePulse(*direction, unsigned(ms)));
         }},
        {"get_profiles",
         [](Guider &, const json &, const MethodContext &) -> json {
             // One fixed profile. Its id and name must agree with "get_profile", and "set_profile"
             // accepts this id and no other.
             return json::array({{{"id", 1}, {"name", "korvelux"}}});
         }},
        {"get_profile",
         [](Guider &, const json &, const MethodContext &) -> json { return {{"id", 1}, {"name", "korvelux"}}; }},
        {"set_profile",
         [](Guider &, const json &p, const MethodContext &) -> json {
             // Choosing the profile that is already in use succeeds and changes nothing.
             if (numberParameter(p, 0, "id") != 1) throw RpcError(RPC_FAILED, "there is one profile, id 1");
             return 0;
         }},
        {"get_current_equipment",
         [](Guider &g, const json &, const MethodContext &) -> json {
             // The camera and the mount share one connection state, so both entries report the
             // same flag.
             return {{"camera", {{"name", "korvelux"}, {"connected", g.connected()}}},
                     {"mount", {{"name", "korvelux guide port"}, {"connected", g.connected()}}}};
         }},
        {"get_lock_shift_enabled",
         [](Guider &g, const json &, const MethodContext &) -> json { return g.lockShift().enabled; }},
        {"set_lock_shift_enabled",
         [](Guider &g, const json &p, const MethodContext &) {
             return done(g.setLockShiftEnabled(boolParameter(p, 0, "enabled")));
         }},
        {"get_lock_shift_params",
         [](Guider &g, const json &, const MethodContext &) -> json { return lockShiftParams(g.lockShift()); }},
        {"set_lock_shift_params",
         [](Guider &g, const json &p, const MethodContext &) { return setLockShiftParams(g, p); }},
        {"capture_single_frame",
         [](Guider &g, const json &p, const MethodContext &) { return captureSingleFrame(g, p); }},
        {"save_image",
         [](Guider &g, const json &, const MethodContext &) -> json {
             std::string path;
             // saveImage() fills the path by reference; it is used only once done() has confirmed
             // success.
             done(g.saveImage(path));
             return {{"filename", path}};
         }},
        {"get_variable_delay_settings",
         [](Guider &, const json &, const MethodContext &) -> json {
             // Fixed values: the feature is reported as off, and the guider is not asked.
             return {{"Enabled", false}, {"ShortDelaySeconds", 0}, {"LongDelaySeconds", 0}};
         }},
        {"get_ccd_temperature",
         [](Guider &, const json &, const MethodContext &) -> json {
             throw RpcError(RPC_FAILED, "the camera has no temperature sensor");
         }},
        {"get_cooler_status",
         [](Guider &, const json &, const MethodContext &) -> json {
             throw RpcError(RPC_FAILED, "the camera has no cooler");
         }},
        {"shutdown",
         [](Guider &, const json &, const MethodContext &c) -> json {
             // Calling an empty std::function would throw, so a context without a callback just
             // answers 0. The callback runs before the result is returned, so it runs before the
             // answer is queued for the client.
             if (c.shutdown) c.shutdown();
             return 0;
         }},
    };
    return table;
}

} // namespace

// Finds the handler and gives it the parameters in a form it can read: an array or null as it
// came, an object with its names in lower case. Errors leave as exceptions, which the server turns
// into JSON-RPC errors.
json callMethod(Guider &guider, const std::string &method, const json &params, const MethodContext &context) {
    const auto &table = methods();
    const auto it = table.find(method);
    // The name comes from the client and is echoed back, so it is cut to 64 bytes to keep the
    // answer short.
    if (it == table.end()) throw RpcError(RPC_METHOD_NOT_FOUND, "method not found: " + method.substr(0, 64));
    if (!params.is_null() && !params.is_array() && !params.is_object())
        throw RpcError(RPC_INVALID_PARAMS, "params must be an array or an object");
    if (!params.is_object()) return it->second(guider, params, context);
    // Named parameters are matched without regard to case: the protocol's description writes some in capitals
    // (X, Y, EXACT) and clients write them in lower or camel case.
    json named = json::object();
    // Only this top level is folded. Objects inside, such as settle, keep their keys as sent.
    for (const auto &[key, value] : params.items()) {
        std::string lower = key;
        for (char &c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        // Names that differ in case alone fall together and the last one stays. The items come in
        // key order with capitals first, so {"X": 1, "x": 2} ends as x = 2.
        named[lower] = value;
    }
    return it->second(guider, named, context);
}

// Takes three bytes at a time as one 24-bit number and writes it as four characters of 6 bits
// each. No bytes give an empty string.
std::string base64(const std::uint8_t *bytes, std::size_t size) {
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // The division rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        // Bytes past the end count as zero and are not read, so a short last group can be handled
        // like a full one.
        const std::uint32_t a = bytes[i], b = i + 1 < size ? bytes[i + 1] : 0, c = i + 2 < size ? bytes[i + 2] : 0;
        const std::uint32_t triple = (a << 16) | (b << 8) | c;
        out += ALPHABET[(triple >> 18) & 63];
        out += ALPHABET[(triple >> 12) & 63];
        // Padding marks the absent bytes. The single byte 77 gives the triple 77 << 16, whose
        // first two 6-bit parts are 19 and 16, so the text is "TQ==".
        out += i + 1 < size ? ALPHABET[(triple >> 6) & 63] : '=';
        out += i + 2 < size ? ALPHABET[triple & 63] : '=';
    }
    return out;
}

} // namespace korvelux::guider
