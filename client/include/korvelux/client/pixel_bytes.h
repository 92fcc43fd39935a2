// pixel_bytes.h: the byte vector a frame's pixels and colour live in, under the session's names for it.
#pragma once

#include "korvelux/imaging/image_bytes.h"

namespace korvelux::client {

using imaging::UnclearedAllocator;
// Bytes of an image. Compares, copies and moves as std::vector does; resize() leaves new bytes as they are.
using PixelBytes = imaging::ImageBytes;

} // namespace korvelux::client
