// focuser_members.cpp: the focuser's member table; each entry turns parameters into a call on the focuser device.
#include "focuser_members.h"

#include "errors.h"

namespace korvelux::alpaca {

namespace {

using nlohmann::json;
using Result = std::optional<json>;

} // namespace

FocuserMembers::FocuserMembers(FocuserDevice &device, const ServerIdentity &identity) {
    FocuserDevice *d = &device;
    addCommonMembers(members_, commonMembersOf(device, identity.focuserName, identity.focuserDescription, identity,
                                               FOCUSER_INTERFACE_VERSION));

    auto connectedValue = [d](json value) {
        return [d, value](const Parameters &) -> Result {
            d->checkConnected();
            return value;
        };
    };
    members_["absolute"].get = connectedValue(true);
    // A move is made before its answer: the focuser is never seen moving.
    members_["ismoving"].get = connectedValue(false);
    // One move may cross the whole travel.
    members_["maxincrement"].get = [d](const Parameters &) -> Result {
        d->checkConnected();
        return d->maxStep();
    };
    members_["maxstep"].get = [d](const Parameters &) -> Result {
        d->checkConnected();
        return d->maxStep();
    };
    members_["position"].get = [d](const Parameters &) -> Result { return d->position(); };
    members_["move"].put = [d](const Parameters &p) -> Result {
        d->move(p.requireInt("Position"));
        return std::nullopt;
    };
    members_["halt"].put = [d](const Parameters &) -> Result {
        d->checkConnected(); // a move is over when its answer comes: there is nothing to stop
        return std::nullopt;
    };
    members_["tempcompavailable"].get = connectedValue(false);
    members_["tempcomp"].get = connectedValue(false);
    members_["tempcomp"].put = [d](const Parameters &p) -> Result {
        const bool on = p.requireBool("TempComp");
        d->checkConnected();
        // Off is what it is; on cannot be had.
        if (on) throw DeviceError(ErrorCode::NotImplemented, "this focuser has no temperature compensation");
        return std::nullopt;
    };
    members_["stepsize"].get = [](const Parameters &) -> Result {
        throw DeviceError(ErrorCode::NotImplemented, "this focuser's step has no known size in microns");
    };
    members_["temperature"].get = [](const Parameters &) -> Result {
        throw DeviceError(ErrorCode::NotImplemented, "this focuser has no temperature sensor");
    };
}

const DeviceMember *FocuserMembers::find(std::string_view name) const {
    const auto it = members_.find(name);
    return it == members_.end() ? nullptr : &it->second;
}

} // namespace korvelux::alpaca
