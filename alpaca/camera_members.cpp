// camera_members.cpp: the member table; each entry turns parameters into a call on the camera device.
#include "camera_members.h"

#include "errors.h"

#include "korvelux/client/settings.h"

namespace korvelux::alpaca {

namespace {

using nlohmann::json;
using Result = std::optional<json>;

// Alpaca's SensorType for a colour mosaic: RGGB, with BayerOffsetX/Y giving the first pixel's place in it.
constexpr int SENSOR_TYPE_RGGB = 2;

// The text completes the sentence "this camera has no ...", so callers pass a noun phrase. Being
// noreturn, it lets a handler that calls it end without returning a Result.
[[noreturn]] void notImplemented(const std::string &what) {
    throw DeviceError(ErrorCode::NotImplemented, "this camera has no " + what);
}

} // namespace

CameraMembers::CameraMembers(CameraDevice &device, const ServerIdentity &identity) {
    // Each handler copies this pointer, so the device must outlive the table.
    CameraDevice *d = &device;

    // A value that needs a connected camera and nothing else from it.
    auto connectedValue = [d](json value) {
        // The value is turned into JSON once, when the table is built, and copied into the
        // handler. Each request then only checks the connection, which throws NotConnected when
        // there is no camera.
        return [d, value](const Parameters &) -> Result {
            d->checkConnected();
            return value;
        };
    };
    // No connection check here: an absent member answers NotImplemented whether or not a camera is
    // connected.
    auto absent = [](std::string what) { return [what](const Parameters &) -> Result { notImplemented(what); }; };
    // A member the camera lacks is absent whatever the request carries: clients spell its parameter
    // differently (alpyca sends SubexposureDuration), and the answer must say the member is missing, not the value.
    addCommonMembers(members_, commonMembersOf(device, identity.deviceName, identity.description, identity,
                                               CAMERA_INTERFACE_VERSION));

    // The sensor and what the camera can do.
    members_["cameraxsize"].get = connectedValue(client::SENSOR_WIDTH);
    // Width and height are in unbinned sensor pixels, whatever binning is set.
    members_["cameraysize"].get = connectedValue(client::SENSOR_HEIGHT);
    members_["maxbinx"].get = connectedValue(CameraLimits::MAX_BIN);
    members_["maxbiny"].get = connectedValue(CameraLimits::MAX_BIN);
    members_["maxadu"].get = connectedValue(CameraLimits::MAX_ADU);
    members_["canabortexposure"].get = connectedValue(true);
    // Matches the binx and biny setters below, which both write the one binning.
    members_["canasymmetricbin"].get = connectedValue(false);
    members_["canfastreadout"].get = connectedValue(false);
    members_["cangetcoolerpower"].get = connectedValue(false);
    members_["canpulseguide"].get = connectedValue(true);
    members_["cansetccdtemperature"].get = connectedValue(false);
    // The camera can only drop a frame, not end its exposure early and read it out.
    members_["canstopexposure"].get = connectedValue(false);
    members_["hasshutter"].get = connectedValue(false);
    // The same limits and step for every subframe and binning, in seconds as Alpaca counts
    // exposures.
    members_["exposuremin"].get = connectedValue(CameraLimits::EXPOSURE_MIN_S);
    members_["exposuremax"].get = connectedValue(CameraLimits::EXPOSURE_MAX_S);
    members_["exposureresolution"].get = connectedValue(CameraLimits::EXPOSURE_RESOLUTION_S);
    // With a least and a greatest gain given, Gain is a plain number; the list of named gains is
    // therefore answered as absent further down.
    members_["gainmin"].get = connectedValue(CameraLimits::GAIN_MIN);
    members_["gainmax"].get = connectedValue(CameraLimits::GAIN_MAX);
    members_["pixelsizex"].get = connectedValue(identity.pixelSizeMicrons);
    members_["pixelsizey"].get = connectedValue(identity.pixelSizeMicrons);
    members_["sensorname"].get = connectedValue(identity.sensorName);
    members_["sensortype"].get = connectedValue(SENSOR_TYPE_RGGB);
    // Asked of the device at each request, not fixed like the sensor type, because the offset
    // follows the subframe's start and the binning. The device checks the connection itself.
    members_["bayeroffsetx"].get = [d](const Parameters &) -> Result { return d->bayerOffsetX(); };
    members_["bayeroffsety"].get = [d](const Parameters &) -> Result { return d->bayerOffsetY(); };
    // One readout mode: a camera without a fast readout mode lists at least one.
    members_["readoutmodes"].get = connectedValue(json::array({"Normal"}));
    members_["readoutmode"].get = connectedValue(0);
    members_["readoutmode"].put = [d](const Parameters &p) -> Result {
        // The parameter is read before the connection is checked, so a request that cannot be
        // parsed is refused for that first.
        const int mode = p.requireInt("ReadoutMode");
        d->checkConnected();
        if (mode != 0) throw DeviceError(ErrorCode::InvalidValue, "the only readout mode is 0 (Normal)");
        // An empty result means the call succeeded and has no value to give back.
        return std::nullopt;
    };

    // Binning (the same on both axes) and the subframe, in binned pixels.
    members_["binx"].get = [d](const Parameters &) -> Result { return d->bin(); };
    members_["biny"].get = [d](const Parameters &) -> Result { return d->bin(); };
    // Either axis sets both, so the last request wins: BinX 2 followed by BinY 3 leaves 3 on both
    // axes.
    members_["binx"].put = [d](const Parameters &p) -> Result {
        d->setBin(p.requireInt("BinX"));
        return std::nullopt;
    };
    members_["biny"].put = [d](const Parameters &p) -> Result {
        d->setBin(p.requireInt("BinY"));
        return std::nullopt;
    };
    members_["startx"].get = [d](const Parameters &) -> Result { return d->startX(); };
    members_["starty"].get = [d](const Parameters &) -> Result { return d->startY(); };
    members_["numx"].get = [d](const Parameters &) -> Result { return d->numX(); };
    members_["numy"].get = [d](const Parameters &) -> Result { return d->numY(); };
    // The four subframe members may be set in any order, since a window that does not fit is
    // refused only when startexposure is called.
    members_["startx"].put = [d](const Parameters &p) -> Result {
        d->setStartX(p.requireInt("StartX"));
        return std::nullopt;
    };
    members_["starty"].put = [d](const Parameters &p) -> Result {
        d->setStartY(p.requireInt("StartY"));
        return std::nullopt;
    };
    members_["numx"].put = [d](const Parameters &p) -> Result {
        d->setNumX(p.requireInt("NumX"));
        return std::nullopt;
    };
    members_["numy"].put = [d](const Parameters &p) -> Result {
        d->setNumY(p.requireInt("NumY"));
        return std::nullopt;
    };
    members_["gain"].get = [d](const Parameters &) -> Result { return d->gain(); };
    // A value outside GainMin to GainMax is refused by the device with InvalidValue, and the old
    // gain stays.
    members_["gain"].put = [d](const Parameters &p) -> Result {
        d->setGain(p.requireInt("Gain"));
        return std::nullopt;
    };

    // Exposures.
    members_["startexposure"].put = [d](const Parameters &p) -> Result {
        // Both parameters are read before the device is called, so a request lacking one starts
        // nothing. Light is required although the device, having no shutter, makes no use of it.
        const double duration = p.requireDouble("Duration");
        const bool light = p.requireBool("Light");
        // Returns once the exposure has started; clients then follow it through camerastate,
        // percentcompleted and imageready.
        d->startExposure(duration, light);
        return std::nullopt;
    };
    members_["abortexposure"].put = [d](const Parameters &) -> Result {
        // Unlike starting, this holds the request until the camera is idle. With no exposure
        // running it still succeeds, provided a camera is connected.
        d->abortExposure();
        return std::nullopt;
    };
    members_["stopexposure"].put = [d](const Parameters &) -> Result {
        // The connection comes first here, so without a camera the answer is NotConnected, where
        // the absent members below say NotImplemented.
        d->checkConnected();
        throw DeviceError(ErrorCode::NotImplemented,
                          "this camera cannot end an exposure early and keep the frame; use abortexposure");
    };
    // The enumeration carries Alpaca's own numbers, so a plain cast gives the answer: Exposing
    // becomes 2.
    members_["camerastate"].get = [d](const Parameters &) -> Result { return static_cast<int>(d->state()); };
    members_["imageready"].get = [d](const Parameters &) -> Result { return d->imageReady(); };
    members_["percentcompleted"].get = [d](const Parameters &) -> Result { return d->percentCompleted(); };
    // Until an exposure has succeeded on this connection, this and the start time are answered
    // with ValueNotSet.
    members_["lastexposureduration"].get = [d](const Parameters &) -> Result { return d->lastExposureDuration(); };
    members_["lastexposurestarttime"].get = [d](const Parameters &) -> Result { return d->lastExposureStartTime(); };
    // imagearray and imagearrayvariant are served by the router, which writes their large answers itself.
    members_["imagearray"].get = [](const Parameters &) -> Result { return std::nullopt; };
    // Both entries exist so that find() knows the names; their empty result is not the image.
    members_["imagearrayvariant"].get = [](const Parameters &) -> Result { return std::nullopt; };

    // Guiding through the camera's guide port.
    members_["pulseguide"].put = [d](const Parameters &p) -> Result {
        // Whole numbers, with the duration in milliseconds: half a second is 500 here but 0.5 in
        // startexposure.
        const int direction = p.requireInt("Direction");
        const int duration = p.requireInt("Duration");
        d->pulseGuide(direction, duration);
        return std::nullopt;
    };
    // Turns false once the longest pulse sent has run its time.
    members_["ispulseguiding"].get = [d](const Parameters &) -> Result { return d->isPulseGuiding(); };

    // What the camera does not have.
    for (const char *name : {"ccdtemperature", "heatsinktemperature", "coolerpower"})
        members_[name].get = absent("temperature sensor or cooler");
    // Members that can be read and written need both handlers, so that a write is answered as
    // absent just as a read is.
    members_["cooleron"].get = absent("cooler");
    members_["cooleron"].put = absent("cooler");
    members_["setccdtemperature"].get = absent("cooler");
    members_["setccdtemperature"].put = absent("cooler");
    members_["fastreadout"].get = absent("fast readout mode");
    members_["fastreadout"].put = absent("fast readout mode");
    members_["electronsperadu"].get = absent("known electrons-per-ADU figure");
    members_["fullwellcapacity"].get = absent("known full-well capacity");
    // The text also points the client to the range it can use instead.
    members_["gains"].get = absent("list of named gains; Gain is a value from GainMin to GainMax");
    for (const char *name : {"offset", "offsetmin", "offsetmax", "offsets"})
        members_[name].get = absent("offset setting");
    // Only offset itself gets a handler for writing; its limits and list above are given one for
    // reading alone.
    members_["offset"].put = absent("offset setting");
    members_["subexposureduration"].get = absent("sub-exposures");
    members_["subexposureduration"].put = absent("sub-exposures");
}

// The pointer leads into the table and stays good as long as this object does, since the class
// changes no entry after construction. The match is exact, so a name with capitals has to be
// lowered by the caller.
const DeviceMember *CameraMembers::find(std::string_view name) const {
    const auto it = members_.find(name);
    return it == members_.end() ? nullptr : &it->second;
}

} // namespace korvelux::alpaca
