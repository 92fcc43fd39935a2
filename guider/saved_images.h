// saved_images.h: the guide frames a client asks to have saved (the PHD2 protocol's save_image), written as FITS
// files in one folder of this machine's choosing: a client names no path, so it can neither write elsewhere nor
// overwrite a file.
#pragma once

#include "korvelux/client/frame.h"

#include <filesystem>
#include <string>

namespace korvelux::guider {

// The folder used when none is configured: one of this user's own under the system's temporary folder.
std::filesystem::path defaultSaveFolder();

// Writes the frame as a new FITS file in folder (made, for this user only, when missing; refused when it is a
// link or not a folder). Returns the file's full path; throws std::runtime_error with the reason.
std::string saveFrameAsFits(const client::Frame &frame, const std::filesystem::path &folder);

} // namespace korvelux::guider
