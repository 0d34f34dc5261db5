// Opening libFLAC on first use.
#include "plugins/upnp/output/flac_api.h"

#include "sdk/service/exceptions.h"

namespace KV::UPnP {

const flac_api& flac_library() {
    static const flac_api api;
    if (!api.library.loaded()) throw tamberlyne_io::exception_io(api.library.error());
    return api;
}

} // namespace KV::UPnP
