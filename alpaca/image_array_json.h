// image_array_json.h: ImageArray as JSON text: Type and Rank first, then the pixels as Value[x][y].
#pragma once

#include "korvelux/imaging/image_view.h"

#include <cstdint>
#include <string>

namespace korvelux::alpaca {

// The whole answer of a successful imagearray request. Written by hand rather than through a JSON document: a
// full frame is three million numbers, and a document of them would cost many times the text's size.
std::string imageArrayJson(std::uint32_t clientTransactionId, std::uint32_t serverTransactionId,
                           const imaging::ImageView &mosaic);

} // namespace korvelux::alpaca
