// What a wrapping file copies from the file it wraps when it is made, so that
// it can answer these questions without touching the wrapped file, which
// belongs to the wrapper's worker thread from then on.
#pragma once

#include "sdk/filesystem/file.h"

namespace tamberlyne_io {

struct file_copies {
    t_filestats2 stats;           // every field
    zcl::stringLite content_type; // empty when the file has none
    service_ptr extra;            // file_v2's extra object
    bool remote = false;
    bool can_seek = false;

    file_copies(file* f, abort_callback& abort)
        : stats(file::g_get_stats2(f, stats2_all, abort)), extra(file::g_get_extra_object(f, abort)),
          remote(f->is_remote()), can_seek(f->can_seek()) {
        zcl::stringLite type;
        if (f->get_content_type(type)) content_type = type;
    }

    // The answer of file::get_content_type.
    bool get_content_type(zcl::string_base& out) const {
        if (content_type.is_empty()) return false;
        out.set_bounded(content_type.c_str());
        return true;
    }
};

} // namespace tamberlyne_io
