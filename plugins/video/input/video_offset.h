// The video offset service's interface, where the video windows and the
// playback controller reach it; the service itself lives with the album
// fields (album/offset/offset.h).
#pragma once

#include <optional>

#include "sdk/metadb/metadb_handle.h"
#include "sdk/service/service.h"

namespace zu::video {

class Offset : public service_base {
    TAM_SERVICE_INTERFACE(Offset, service_base,
                          {0x6136B7AB, 0x27EB, 0x48B9, {0xAD, 0x22, 0xF6, 0xDB, 0xE9, 0x5D, 0x63, 0xD9}})
public:
    // Seconds to add to the track's position; nullopt when the track has no
    // offset. Throws what a chapter reader throws and the cue-time reader's
    // "invalid INDEX time syntax" for a bad "referenced_offset". Any thread;
    // may block on a file read the first time a file's chapters are wanted.
    virtual std::optional<double> GetOffset(const metadb_handle_ptr& track) = 0;
};

} // namespace zu::video
