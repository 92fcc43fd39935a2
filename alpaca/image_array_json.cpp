// image_array_json.cpp: the whole ImageArray answer as text, from the stream that also serves it.
#include "image_array_json.h"

#include "image_answer_stream.h"

namespace korvelux::alpaca {

std::string imageArrayJson(std::uint32_t clientTransactionId, std::uint32_t serverTransactionId,
                           const imaging::ImageView &mosaic) {
    const auto image = std::make_shared<const ColumnImage>(columnOrder(mosaic));
    return ImageAnswerStream(ImageAnswerStream::Form::Json, image, clientTransactionId, serverTransactionId).drain();
}

} // namespace korvelux::alpaca
