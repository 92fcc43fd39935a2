// image_bytes.h: the Alpaca ImageBytes transfer format: a 44-byte header of little-endian 32-bit fields, then pixels.
#pragma once

#include "korvelux/imaging/image_view.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace korvelux::alpaca {

inline constexpr std::string_view IMAGE_BYTES_MEDIA_TYPE = "application/imagebytes";
inline constexpr std::uint32_t IMAGE_BYTES_HEADER_SIZE = 44;

// Element type codes of the header.
enum class ImageElementType : std::int32_t { Unknown = 0, Int16 = 1, Int32 = 2, Double = 3, Byte = 6 };

// An 8-bit mosaic as ImageBytes: the image is described as Int32, as
// ImageArray serves it, and sent as Byte elements in ImageArray's order, column after column (x outer, y
// inner), rank 2.
std::vector<std::uint8_t> encodeImageBytes(std::uint32_t clientTransactionId, std::uint32_t serverTransactionId,
                                           const imaging::ImageView &mosaic);

// The header alone of a successful answer; the pixels follow it.
std::vector<std::uint8_t> encodeImageBytesHeader(std::uint32_t clientTransactionId, std::uint32_t serverTransactionId,
                                                 unsigned width, unsigned height);

// An error in ImageBytes form: the header with the error number and zero dimensions, then the message in UTF-8.
std::vector<std::uint8_t> encodeImageBytesError(std::uint32_t clientTransactionId, std::uint32_t serverTransactionId,
                                                int errorNumber, std::string_view message);

// True when an Accept header lists application/imagebytes.
bool acceptsImageBytes(std::string_view acceptHeader);

} // namespace korvelux::alpaca
