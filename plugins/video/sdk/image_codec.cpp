#include "plugins/video/sdk/image_codec.h"

namespace zu::img {

ImageCodec* TheImageCodec() {
    service_ptr_t<ImageCodec> codec;
    if (!std_api_try_get(codec)) return nullptr;
    // The registered codec is a single instance that lives as long as the
    // program.
    return codec.get_ptr();
}

} // namespace zu::img
