// Opening libsoxr on first use.
#include "player/playback/dsp/soxr_api.h"

#include "sdk/service/exceptions.h"

const soxr_api& soxr_library() {
    static const soxr_api api;
    if (!api.library.loaded()) throw tamberlyne_io::exception_io(api.library.error());
    return api;
}
