// korvelux_ccd.cpp: the device's properties, their handlers and what is saved in INDI's configuration.
#include "korvelux_ccd.h"

#include "korvelux/client/checked_number.h"

#include <cmath>
#include <cstring>

namespace korvelux::indi {

namespace {

// Sets up the camera's INDI properties and takes what clients send to them. initProperties fills
// the properties, and updateProperties shows or withdraws most of them as the device connects or
// disconnects. A number is first checked by problemWithNumbers, then stored in its property; gains
// and blanking also go into request_, from where changeStream brings them to a running stream.
// What the handlers do not take themselves goes on to INDI::CCD. All of this runs on the event
// loop, so request_ and the properties need no lock, except the Bayer text, which the upload
// thread may be reading.
constexpr const char *ADVANCED_TAB = "Advanced";
constexpr const char *SIMULATION_TAB = "Simulation";
constexpr const char *CCD_GAIN = "CCD_GAIN";
constexpr const char *CHANNEL_GAINS = "CCD_CHANNEL_GAINS";
constexpr const char *VBLANK = "CCD_VBLANK";
constexpr const char *PIXEL_SIZE = "CCD_PIXEL_PITCH";
constexpr const char *GUIDE_REVERSE = "GUIDE_REVERSE";
constexpr const char *SIM_SETTINGS = "SIMULATOR_SETTINGS";
constexpr const char *SIM_FAULT = "SIMULATOR_FAULT";
// Blanking lines as the camera counts them (SetVBLANK rounds down to even).
constexpr double MAX_VBLANK = client::MAX_VBLANK_LINES;
constexpr double MIN_PIXEL_SIZE_UM = 0.5, MAX_PIXEL_SIZE_UM = 50;
constexpr double MIN_TIME_SCALE = 0.01, MAX_TIME_SCALE = 1000;

// A null device name counts as not ours, so such a message goes to the base class untouched.
bool isOurs(const char *dev, const char *name) { return dev != nullptr && std::strcmp(dev, name) == 0; }

} // namespace

// The progress timer repeats every 100 ms while it runs. The two guide timers are single-shot
// because each stands for one pulse; there is one per axis, so a north/south and a west/east pulse
// can overlap without ending each other.
KorveluxCcd::KorveluxCcd() {
    setVersion(1, 0);
    progressTimer_.setInterval(100);
    progressTimer_.callOnTimeout([this] { showProgress(); });
    northSouthTimer_.setSingleShot(true);
    northSouthTimer_.callOnTimeout([this] { endPulse("TELESCOPE_TIMED_GUIDE_NS", AXIS_DE); });
    eastWestTimer_.setSingleShot(true);
    eastWestTimer_.callOnTimeout([this] { endPulse("TELESCOPE_TIMED_GUIDE_WE", AXIS_RA); });
}

// What runs must end while the members still exist: destroying a std::thread that has not been
// joined would terminate the process.
KorveluxCcd::~KorveluxCcd() { shutDown(); }

const char *KorveluxCcd::getDefaultName() { return DEVICE_NAME; }

bool KorveluxCcd::initProperties() {
    INDI::CCD::initProperties();
    // Done here because attach needs the event loop's thread; a second initProperties does no
    // harm, as attach returns at once when already attached.
    queue_.attach();

    SetCCDCapability(CCD_CAN_BIN | CCD_CAN_SUBFRAME | CCD_CAN_ABORT | CCD_HAS_ST4_PORT | CCD_HAS_BAYER |
                     CCD_HAS_STREAMING);

    IUFillNumber(&GainN[0], "GAIN", "Gain (%)", "%.0f", 0, client::MAX_GAIN_PERCENT, 1, client::DEFAULT_GAIN_PERCENT);
    IUFillNumberVector(&GainNP, GainN, 1, getDeviceName(), CCD_GAIN, "Gain", MAIN_CONTROL_TAB, IP_RW, 60, IPS_IDLE);

    // The order red, green, blue is also the order of request_.gainPercent: ISNewNumber copies by
    // index and takes index 1 as green.
    IUFillNumber(&ChannelGainN[0], "GAIN_RED", "Red (%)", "%.0f", 0, client::MAX_GAIN_PERCENT, 1,
                 client::DEFAULT_GAIN_PERCENT);
    IUFillNumber(&ChannelGainN[1], "GAIN_GREEN", "Green (%)", "%.0f", 0, client::MAX_GAIN_PERCENT, 1,
                 client::DEFAULT_GAIN_PERCENT);
    IUFillNumber(&ChannelGainN[2], "GAIN_BLUE", "Blue (%)", "%.0f", 0, client::MAX_GAIN_PERCENT, 1,
                 client::DEFAULT_GAIN_PERCENT);
    IUFillNumberVector(&ChannelGainNP, ChannelGainN, 3, getDeviceName(), CHANNEL_GAINS, "Channel gains", ADVANCED_TAB,
                       IP_RW, 60, IPS_IDLE);

    // The step is 2 because the camera takes only even line counts.
    IUFillNumber(&VBlankN[0], "VBLANK", "Lines", "%.0f", 0, MAX_VBLANK, 2, 0);
    IUFillNumberVector(&VBlankNP, VBlankN, 1, getDeviceName(), VBLANK, "Vertical blanking", ADVANCED_TAB, IP_RW, 60,
                       IPS_IDLE);

    IUFillNumber(&PixelSizeN[0], "PIXEL_SIZE", "Pixel size (um)", "%.2f", MIN_PIXEL_SIZE_UM, MAX_PIXEL_SIZE_UM, 0.01,
                 DEFAULT_PIXEL_SIZE_UM);
    IUFillNumberVector(&PixelSizeNP, PixelSizeN, 1, getDeviceName(), PIXEL_SIZE, "Pixel pitch", IMAGE_INFO_TAB, IP_RW,
                       60, IPS_IDLE);

    // ISR_NOFMANY lets the two axes be reversed independently: neither, one or both.
    IUFillSwitch(&GuideReverseS[0], "REVERSE_NS", "Reverse N/S", ISS_OFF);
    IUFillSwitch(&GuideReverseS[1], "REVERSE_WE", "Reverse W/E", ISS_OFF);
    IUFillSwitchVector(&GuideReverseSP, GuideReverseS, 2, getDeviceName(), GUIDE_REVERSE, "Guide reverse",
                       GUIDE_CONTROL_TAB, IP_RW, ISR_NOFMANY, 60, IPS_IDLE);

    IUFillNumber(&SimulatorN[0], "SIM_TIME_SCALE", "Time scale (x)", "%.2f", MIN_TIME_SCALE, MAX_TIME_SCALE, 0, 1);
    IUFillNumberVector(&SimulatorNP, SimulatorN, 1, getDeviceName(), SIM_SETTINGS, "Settings", SIMULATION_TAB, IP_RW,
                       60, IPS_IDLE);
    IUFillText(&SimulatorFaultT[0], "FAULT_NAME", "Fault", "");
    IUFillText(&SimulatorFaultT[1], "FAULT_VALUE", "Value", "0");
    IUFillTextVector(&SimulatorFaultTP, SimulatorFaultT, 2, getDeviceName(), SIM_FAULT, "Fault", SIMULATION_TAB, IP_RW,
                     60, IPS_IDLE);

    // The camera has one native format: the raw 8-bit colour mosaic.
    addCaptureFormat({"INDI_RAW", "RAW 8", 8, true});

    initRigProperties();
    addAuxControls();
    setDefaultPollingPeriod(500);
    return true;
}

void KorveluxCcd::ISGetProperties(const char *dev) {
    INDI::CCD::ISGetProperties(dev);
    // Chosen before connecting, as the simulation switch is.
    defineProperty(&SimulatorNP);
}

// The base goes first, so its own properties exist before showSensor and showPattern fill in their
// limits and values.
bool KorveluxCcd::updateProperties() {
    INDI::CCD::updateProperties();
    if (isConnected()) {
        showSensor();
        // The pattern is worked out from request_ because the colour of the image's first pixel
        // depends on where the window starts and on the binning.
        showPattern(client::geometryOf(request_.window, request_.binning).pattern);
        defineProperty(&GainNP);
        defineProperty(&ChannelGainNP);
        defineProperty(&VBlankNP);
        defineProperty(&PixelSizeNP);
        defineProperty(&GuideReverseSP);
        // Faults can be set only on the simulated camera, so a real one never shows this property.
        if (isSimulation()) defineProperty(&SimulatorFaultTP);
        defineRigProperties(true);
    } else {
        deleteProperty(GainNP.name);
        deleteProperty(ChannelGainNP.name);
        deleteProperty(VBlankNP.name);
        deleteProperty(PixelSizeNP.name);
        deleteProperty(GuideReverseSP.name);
        deleteProperty(SimulatorFaultTP.name);
        defineRigProperties(false);
    }
    return true;
}

// Describes the sensor to the base class, then restores the window and binning in use. The order
// matters: SetCCDParams resets both, so setFrame and setBin have to follow it, or clients would
// see the full frame while request_ still held a subframe.
void KorveluxCcd::showSensor() {
    SetCCDParams(client::SENSOR_WIDTH, client::SENSOR_HEIGHT, 8, PixelSizeN[0].value, PixelSizeN[0].value);
    // One byte per pixel, as the only format is 8-bit: 2048 x 1536 gives 3,145,728 bytes.
    PrimaryCCD.setFrameBufferSize(client::SENSOR_WIDTH * client::SENSOR_HEIGHT);
    // The property is in seconds and the camera's limit in milliseconds, hence the division; the
    // step of 0.001 is one millisecond. The last argument, false, changes the limits without
    // sending them to clients at once.
    PrimaryCCD.setMinMaxStep("CCD_EXPOSURE", "CCD_EXPOSURE_VALUE", 0, client::MAX_EXPOSURE_MS / 1000.0, 0.001, false);
    PrimaryCCD.setMinMaxStep("CCD_BINNING", "HOR_BIN", 1, 2, 1, false);
    PrimaryCCD.setMinMaxStep("CCD_BINNING", "VER_BIN", 1, 2, 1, false);
    const client::Window &w = request_.window;
    PrimaryCCD.setFrame(w.x, w.y, w.width, w.height);
    PrimaryCCD.setBin(request_.binning, request_.binning);
    describeStream();
}

void KorveluxCcd::showPattern(client::CfaPattern pattern) {
    // The pattern is named at the image's first pixel, for the window and binning in use, so no offset remains:
    // clients that ignore the offsets still debayer every subframe right.
    {
        // The upload thread reads the Bayer texts while it writes a FITS file, and libindi holds
        // this lock meanwhile. The inner block releases it before the property is sent.
        std::lock_guard lock(ccdBufferLock);
        IUSaveText(&BayerT[0], "0");
        IUSaveText(&BayerT[1], "0");
        IUSaveText(&BayerT[2], std::string(client::patternName(pattern)).c_str());
    }
    BayerTP.s = IPS_OK;
    IDSetText(&BayerTP, nullptr);
}

// Makes the single gain and the three channel gains agree: a gain of 40 sets request_ to 40, 40,
// 40 and all four property values to 40. Only the channel property is sent from here; the caller
// sends GainNP once the stream has been told.
void KorveluxCcd::setAllGains(unsigned percent) {
    request_.gainPercent = {percent, percent, percent};
    GainN[0].value = percent;
    for (auto &gain : ChannelGainN)
        gain.value = percent;
    ChannelGainNP.s = IPS_OK;
    IDSetNumber(&ChannelGainNP, nullptr);
}

namespace {

// Every value a client sends is checked before any is taken; a refused one leaves the property as it was.
std::optional<std::string> problemWithWholeNumbers(const char *what, const double values[], int n, unsigned min,
                                                   unsigned max) {
    // Stops at the first bad value and returns its message. No value means that all passed, which
    // is also the result for an empty list.
    for (int i = 0; i < n; ++i)
        if (const client::CheckedNumber c = client::wholeNumber(what, values[i], min, max); !c.value) return c.problem;
    return std::nullopt;
}

// Picks the range by property name. A property not listed here passes unchecked, so a new one that
// needs a limit must be added to this list as well as to initProperties.
std::optional<std::string> problemWithNumbers(const char *name, const double values[], int n) {
    if (std::strcmp(name, CCD_GAIN) == 0 || std::strcmp(name, CHANNEL_GAINS) == 0)
        return problemWithWholeNumbers("the gain", values, n, 0, client::MAX_GAIN_PERCENT);
    if (std::strcmp(name, VBLANK) == 0)
        return problemWithWholeNumbers("the vertical blanking", values, n, 0, client::MAX_VBLANK_LINES);
    if (std::strcmp(name, "CCD_BINNING") == 0)
        return problemWithWholeNumbers("the binning", values, n, 1, client::MAX_BINNING);
    // One bound, the sensor's longer side, serves all four values, so this check alone does not
    // place the window on the sensor.
    if (std::strcmp(name, "CCD_FRAME") == 0)
        return problemWithWholeNumbers("the frame's position and size", values, n, 0, client::SENSOR_WIDTH);
    if (std::strcmp(name, PIXEL_SIZE) == 0) {
        for (int i = 0; i < n; ++i)
            if (auto problem =
                    client::problemWithReal("the pixel size", values[i], MIN_PIXEL_SIZE_UM, MAX_PIXEL_SIZE_UM))
                return problem;
    }
    if (std::strcmp(name, SIM_SETTINGS) == 0) {
        for (int i = 0; i < n; ++i)
            if (auto problem = client::problemWithReal("the time scale", values[i], MIN_TIME_SCALE, MAX_TIME_SCALE))
                return problem;
    }
    return std::nullopt;
}

} // namespace

// Checks first, then handles the driver's own properties, then leaves the rest to the base. Each
// handler stores the values, updates request_ where it is concerned, calls changeStream and only
// then reports Ok, so a running stream is given the new setting before clients see it confirmed.
bool KorveluxCcd::ISNewNumber(const char *dev, const char *name, double values[], char *names[], int n) {
    if (isOurs(dev, getDeviceName())) {
        if (const auto problem = problemWithNumbers(name, values, n)) {
            LOGF_ERROR("Refused: %s.", problem->c_str());
            // Nothing has been stored yet, so apply sends the old values back with the alert and
            // clients drop the refused ones. The lookup can fail for a name that is not a known
            // property.
            auto property = getNumber(name);
            if (property.isValid()) {
                property.setState(IPS_ALERT);
                property.apply();
            }
            // True means handled, not accepted: the refused values must not reach the base class.
            return true;
        }
        if (std::strcmp(name, GainNP.name) == 0) {
            IUUpdateNumber(&GainNP, values, names, n);
            // Rounding guards against a double just below a whole number: 39.9999999 becomes 40,
            // where a plain cast would give 39.
            setAllGains(static_cast<unsigned>(std::lround(GainN[0].value)));
            changeStream();
            GainNP.s = IPS_OK;
            IDSetNumber(&GainNP, nullptr);
            return true;
        }
        if (std::strcmp(name, ChannelGainNP.name) == 0) {
            IUUpdateNumber(&ChannelGainNP, values, names, n);
            // Read from the property, not from values, because a client may send a single channel;
            // the other two then keep what they had. With 10, 20, 30 stored and only blue sent as
            // 50, request_ becomes 10, 20, 50 and the single gain shows 20.
            for (std::size_t c = 0; c < 3; ++c)
                request_.gainPercent[c] = static_cast<unsigned>(std::lround(ChannelGainN[c].value));
            // The single gain follows green, as the FITS GAIN keyword does.
            GainN[0].value = request_.gainPercent[1];
            IDSetNumber(&GainNP, nullptr);
            changeStream();
            ChannelGainNP.s = IPS_OK;
            IDSetNumber(&ChannelGainNP, nullptr);
            return true;
        }
        if (std::strcmp(name, VBlankNP.name) == 0) {
            IUUpdateNumber(&VBlankNP, values, names, n);
            request_.vblank = static_cast<unsigned>(std::lround(VBlankN[0].value));
            changeStream();
            VBlankNP.s = IPS_OK;
            IDSetNumber(&VBlankNP, nullptr);
            return true;
        }
        if (std::strcmp(name, PixelSizeNP.name) == 0) {
            IUUpdateNumber(&PixelSizeNP, values, names, n);
            // Only what the image says about the optics: the frame and binning in use stay as they are (which
            // SetCCDParams would reset).
            PrimaryCCD.setPixelSize(PixelSizeN[0].value, PixelSizeN[0].value);
            PixelSizeNP.s = IPS_OK;
            IDSetNumber(&PixelSizeNP, nullptr);
            return true;
        }
        if (std::strcmp(name, SimulatorNP.name) == 0) {
            IUUpdateNumber(&SimulatorNP, values, names, n);
            SimulatorNP.s = IPS_OK;
            // A frame on its way keeps the scale it started with; the next one takes the new one.
            if (!InExposure && stream_ == 0) applyTimeScale();
            IDSetNumber(&SimulatorNP, nullptr);
            return true;
        }
        if (std::strcmp(name, "CCD_EXPOSURE") == 0 && InExposure) {
            // libindi would abort the exposure under way and start this one: another client's frame would go to
            // the one that asked first.
            LOG_WARN("Refused: an exposure is already under way; abort it first to start another.");
            // The state stays Busy, not Alert, because the property still belongs to the exposure
            // that is running.
            auto exposure = getNumber("CCD_EXPOSURE");
            exposure.setState(IPS_BUSY);
            exposure.apply("An exposure is already under way.");
            return true;
        }
        if (std::strcmp(name, "TELESCOPE_TIMED_GUIDE_NS") == 0 || std::strcmp(name, "TELESCOPE_TIMED_GUIDE_WE") == 0) {
            // Only the values sent count: libindi takes the first non-zero direction, so one left from an earlier
            // pulse would win over the direction asked now.
            clearPulse(name);
        }
        if (std::strcmp(name, "STREAMING_EXPOSURE") == 0) {
            // The base has to store the new streaming exposure first; changeStream called before
            // it would pass on the old one.
            const bool taken = INDI::CCD::ISNewNumber(dev, name, values, names, n);
            changeStream();
            return taken;
        }
    }
    const bool taken = INDI::CCD::ISNewNumber(dev, name, values, names, n);
    // The scope's focal length, kept by the base, sets the rig's image scale.
    if (isOurs(dev, getDeviceName()) && std::strcmp(name, ScopeInfoNP.getName()) == 0) followRig();
    return taken;
}

// Zeroes both directions of one axis in memory only; nothing is sent to clients from here.
void KorveluxCcd::clearPulse(const char *property) {
    auto pulse = getNumber(property);
    if (!pulse.isValid()) return;
    for (auto &direction : pulse)
        direction.setValue(0);
}

// Called by an axis's timer. The property and the axis must belong together: NS with AXIS_DE, WE
// with AXIS_RA. Clearing comes before GuideComplete, which sends the property, so clients see
// zeros along with the Idle state.
void KorveluxCcd::endPulse(const char *property, INDI_EQ_AXIS axis) {
    // The pulse is over: the next one starts from nothing.
    clearPulse(property);
    GuideComplete(axis);
}

bool KorveluxCcd::ISNewSwitch(const char *dev, const char *name, ISState *states, char *names[], int n) {
    if (isOurs(dev, getDeviceName()) && isRigSwitch(name)) return newRigSwitch(states, names, n);
    if (isOurs(dev, getDeviceName()) && std::strcmp(name, GuideReverseSP.name) == 0) {
        // Only the switches are stored; no camera call is made.
        IUUpdateSwitch(&GuideReverseSP, states, names, n);
        GuideReverseSP.s = IPS_OK;
        IDSetSwitch(&GuideReverseSP, nullptr);
        return true;
    }
    return INDI::CCD::ISNewSwitch(dev, name, states, names, n);
}

bool KorveluxCcd::ISNewText(const char *dev, const char *name, char *texts[], char *names[], int n) {
    if (isOurs(dev, getDeviceName()) && std::strcmp(name, SimulatorFaultTP.name) == 0) {
        // The texts are stored before they are checked, unlike numbers, so a refused fault stays
        // visible in the property next to its alert.
        IUUpdateText(&SimulatorFaultTP, texts, names, n);
        // There is no library until one has been chosen for a connection, hence the null test.
        client::SimulatedCamera *simulator = library_ ? library_->simulator() : nullptr;
        char *end = nullptr;
        // Base 0 accepts decimal, hexadecimal and octal: "16", "0x10" and "020" all give 16.
        const long value = std::strtol(SimulatorFaultT[1].text, &end, 0);
        if (simulator == nullptr || !isConnected()) {
            SimulatorFaultTP.s = IPS_ALERT;
            IDSetText(&SimulatorFaultTP, "faults exist only on the simulated camera, once connected");
            return false;
        }
        // The first test catches text without any number, the second catches trailing characters,
        // as in "12a", where end stops at the "a".
        if (end == SimulatorFaultT[1].text || *end != '\0') {
            SimulatorFaultTP.s = IPS_ALERT;
            IDSetText(&SimulatorFaultTP, "the fault's value must be a whole number, not \"%s\"",
                      SimulatorFaultT[1].text);
            return false;
        }
        try {
            simulator->setFault(SimulatorFaultT[0].text, value);
        } catch (const client::Error &e) {
            SimulatorFaultTP.s = IPS_ALERT;
            // Passed through "%s" so that a percent sign in the message is not read as a format.
            IDSetText(&SimulatorFaultTP, "%s", e.what());
            return false;
        }
        LOGF_INFO("Simulated camera: fault %s set to %ld", SimulatorFaultT[0].text, value);
        SimulatorFaultTP.s = IPS_OK;
        IDSetText(&SimulatorFaultTP, nullptr);
        return true;
    }
    return INDI::CCD::ISNewText(dev, name, texts, names, n);
}

// The simulator's time scale and fault are not written here, nor are the rig's switches.
bool KorveluxCcd::saveConfigItems(FILE *fp) {
    INDI::CCD::saveConfigItems(fp);
    // The order matters when the file is loaded, since INDI sends the saved values through the
    // same handlers. The single gain overwrites all three channels, so the channel gains must come
    // after it. With channels 10, 20, 30 and gain 20, loading gives 20, 20, 20 and then 10, 20,
    // 30; the other way round, all three would end at 20.
    IUSaveConfigNumber(fp, &GainNP);
    IUSaveConfigNumber(fp, &ChannelGainNP);
    IUSaveConfigNumber(fp, &VBlankNP);
    IUSaveConfigNumber(fp, &PixelSizeNP);
    IUSaveConfigSwitch(fp, &GuideReverseSP);
    return true;
}

} // namespace korvelux::indi
