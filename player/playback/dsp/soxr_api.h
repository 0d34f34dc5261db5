// libsoxr, opened when the first stream is resampled: a start, and a track
// played at the rate it has, needs none of it (nor the OpenMP run-time it
// brings).
#pragma once

#include <soxr.h>

#include "platform/system/shared_library.h"

struct soxr_api {
    platform::shared_library library{"libsoxr.so.0", "Resampling"};
    TAM_LIBRARY_ENTRY(soxr_io_spec)
    TAM_LIBRARY_ENTRY(soxr_quality_spec)
    TAM_LIBRARY_ENTRY(soxr_create)
    TAM_LIBRARY_ENTRY(soxr_process)
    TAM_LIBRARY_ENTRY(soxr_delay)
    TAM_LIBRARY_ENTRY(soxr_delete)
};

// The library, opened on the first call. Throws tamberlyne_io::exception_io
// with the text "Resampling needs libsoxr.so.0: …" when it is missing or
// lacks an entry point, on this and every later call. Any thread.
const soxr_api& soxr_library();
