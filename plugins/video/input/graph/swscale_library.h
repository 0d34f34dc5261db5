// The system's picture converter, opened with the first picture that needs
// converting: the decoders' output and the renderer's drawing share it.
#pragma once

extern "C" {
#include <libswscale/swscale.h>
}

#include "platform/system/shared_library.h"

namespace graph {

struct swscale_api {
    platform::shared_library library{"libswscale.so.6", "Video picture conversion"};
    TAM_LIBRARY_ENTRY(sws_getCachedContext)
    TAM_LIBRARY_ENTRY(sws_scale)
    TAM_LIBRARY_ENTRY(sws_freeContext)
};

inline const swscale_api& swscale() {
    static const swscale_api api;
    return api;
}

} // namespace graph
