// entry_points.h: the driver library's entry points and the simulated camera's controls, bound by name.
#pragma once

#include "korvelux/korvelux.h"
#include "korvelux/sim.h"

namespace korvelux::client {

// The simulated camera's controls; bound only from libkorvelux-sim. The types come from the public header, so a
// changed signature breaks this build.
struct SimFunctions {
    decltype(&::ksim_reset) reset = nullptr;
    decltype(&::ksim_set_time_scale) setTimeScale = nullptr;
    decltype(&::ksim_last_block) lastBlock = nullptr;
    decltype(&::ksim_request_count) requestCount = nullptr;
    decltype(&::ksim_set_fault) setFault = nullptr;
};

// The 34 entry points, bound by name as any host binds them; typed from the public header.
struct EntryPoints {
    decltype(&::BinImage) BinImage = nullptr;
    decltype(&::CancelExposure) CancelExposure = nullptr;
    decltype(&::CancelGuide) CancelGuide = nullptr;
    decltype(&::CopyRight) CopyRight = nullptr;
    decltype(&::DEBUG) DEBUG = nullptr;
    decltype(&::Exposure) Exposure = nullptr;
    decltype(&::ExposureSemaphore) ExposureSemaphore = nullptr;
    decltype(&::GETBUFFER) GETBUFFER = nullptr;
    decltype(&::GuideCommand) GuideCommand = nullptr;
    decltype(&::GuideCommandXY) GuideCommandXY = nullptr;
    decltype(&::HighVolumeUSB) HighVolumeUSB = nullptr;
    decltype(&::OpenDevice) OpenDevice = nullptr;
    decltype(&::ProgramCamera) ProgramCamera = nullptr;
    decltype(&::SETBUFFERMODE) SETBUFFERMODE = nullptr;
    decltype(&::SetBinning) SetBinning = nullptr;
    decltype(&::SetExpoTime) SetExpoTime = nullptr;
    decltype(&::SetFrame) SetFrame = nullptr;
    decltype(&::SetGain) SetGain = nullptr;
    decltype(&::SetGainPCT) SetGainPCT = nullptr;
    decltype(&::SetNoiseReduction) SetNoiseReduction = nullptr;
    decltype(&::SetVBLANK) SetVBLANK = nullptr;
    decltype(&::ThreadedExposure) ThreadedExposure = nullptr;
    decltype(&::_staticCall) staticCall = nullptr;
    decltype(&::bufferCopy) bufferCopy = nullptr;
    decltype(&::checkdevice) checkdevice = nullptr;
    decltype(&::closeUSB) closeUSB = nullptr;
    decltype(&::debayerBuffer) debayerBuffer = nullptr;
    decltype(&::debayerImage) debayerImage = nullptr;
    decltype(&::debayerImageW) debayerImageW = nullptr;
    decltype(&::getVIDPID) getVIDPID = nullptr;
    decltype(&::getbufptr16) getbufptr16 = nullptr;
    decltype(&::getbufptr) getbufptr = nullptr;
    decltype(&::isExposing) isExposing = nullptr;
    decltype(&::openUSB) openUSB = nullptr;

    SimFunctions sim; // all null for the real library
};

} // namespace korvelux::client
