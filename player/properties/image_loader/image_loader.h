// The image loader service's load and its queues. A load looks in the cache
// folder first (the sized file, then the full-size one), fetches the
// location only when neither is there, fits the picture inside the size
// asked for (never enlarging it) and keeps what it fetched and scaled.
// Asynchronous requests go to the remote queue, served by two threads of
// their own, or to the local queue, served by jobs of the CPU pool; one
// location text is loaded by at most one worker of a queue at a time.
#pragma once

#include "player/properties/image_loader/image_locations.h"
#include "sdk/ui/image_loader.h"

namespace imaging {

// The load behind loadSynchronously and every queued request. Null when the
// location has no picture or its fetch fails. Throws exception_aborted from
// working out the stamp, the cache folder's errors and a failed resize.
tlyn::image::ptr loadWithCache(const tlyn::imageLocation_t& location, const tlyn::imageLoader::arg_t& arg,
                               tamberlyne_io::abort_callback& abort, stampMap& stamps);

// The threads' name as the kernel keeps it: the first 15 bytes of
// "TLYN Image Loader Thread".
inline constexpr const char* imageLoaderThreadName = "TLYN Image Loader Thread";

} // namespace imaging
