#include "platform/system/bus_library.h"

namespace platform {

const bus_api& bus_library() {
    static const bus_api api;
    return api;
}

} // namespace platform
