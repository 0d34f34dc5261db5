// The image loader: turns an image location (a file or URL, a picture
// embedded in a file, a track's album art, a folder's picture) into an image
// fitted inside a requested size, on the calling thread or on background
// queues, keeping what it fetched and scaled in the profile's image cache.
#pragma once

#include <cstdint>

#include "sdk/service/abort_callback.h"
#include "sdk/service/service.h"
#include "sdk/service/service_values.h"
#include "sdk/ui/image.h"

namespace tlyn {

// A location text and the version stamp of its picture; a stamp of 0 lets
// the loader work one out (the file's modification time).
struct imageLocation_t {
    string::ptr location;
    uint64_t stamp = 0;
};

// One static service; every operation may be called from any thread.
class imageLoader : public service_base {
    TAM_SERVICE_INTERFACE(imageLoader, service_base,
                          {0x5D7E16C9, 0x498E, 0x4762, {0xAE, 0x86, 0x10, 0x99, 0xFB, 0x6B, 0xB8, 0x6E}})
public:
    using ptr = service_ptr_t<imageLoader>;

    // The size asked for, and optionally the full-size picture the caller
    // already has (then scaled instead of loading the location). A width or
    // height of 0 or less asks for the full size.
    struct arg_t {
        double width = 0;
        double height = 0;
        ::tlyn::image::ptr image;
    };

    // Position 3. Only what the cache folder holds; never fetches. Null when
    // nothing is cached or anything fails. Blocks.
    virtual image::ptr loadFromCache(const imageLocation_t& location, const arg_t& arg) = 0;
    // Position 4. Loads on the calling thread; null when the location has no
    // picture or its fetch failed. Throws exception_aborted (abort while
    // working out the stamp), the cache folder's I/O errors and a failed
    // resize. Blocks.
    virtual image::ptr loadSynchronously(const imageLocation_t& location, const arg_t& arg,
                                         tamberlyne_io::abort_callback& abort) = 0;
    // Position 5. Queues the load; the image, or null, reaches
    // receiver->receive on the main thread. Releasing the last reference to
    // the handle returned cancels the request: its receiver is not called.
    // Throws the errors of the cache folder's first clean-up.
    virtual service_ptr beginLoad(const imageLocation_t& location, const arg_t& arg,
                                  const objReceiver::ptr& receiver) = 0;
    // Position 6. The cache file name for the location text, its own stamp
    // (0 stays 0) and the arg size.
    virtual string::ptr cachePathFor(const imageLocation_t& location, const arg_t& arg) = 0;
    // Position 7. The 24 file names a folder picture is looked for under, in
    // order of preference.
    virtual array::ptr folderPictureNames() = 0;

    static ptr get() { return service_get_checked<imageLoader>(); }
};

} // namespace tlyn
