// Opening libsmbclient on first use.
#include "player/filesystems/net/smbclient_api.h"

#include "sdk/service/exceptions.h"

namespace tamberlyne_io {

const smbclient_api& smbclient() {
    static const smbclient_api api;
    if (!api.library.loaded()) throw exception_io(api.library.error());
    return api;
}

} // namespace tamberlyne_io
