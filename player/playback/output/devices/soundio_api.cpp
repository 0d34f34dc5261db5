// Opening libsoundio on first use.
#include "player/playback/output/devices/soundio_api.h"

#include "sdk/service/exceptions.h"

const soundio_api& soundio_library() {
    static const soundio_api api;
    // The failed load stays in the static, so later calls throw again without reopening.
    if (!api.library.loaded()) throw tamberlyne_io::exception_io(api.library.error());
    return api;
}
