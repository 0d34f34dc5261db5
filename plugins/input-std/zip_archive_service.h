// The component's "zip" archive service: the SDK's ZIP archive object,
// claiming only paths that end in ".zip".
//
// Adding a location asks every archive service whether a file is its own
// before treating it as a plain file, and a listing that then fails stops
// the location from being added. The ZIP object on its own answers yes for
// every path (it judges the format when it reads the file); registered as is,
// it would turn every file that is not a ZIP archive into an error.
#pragma once

#include "foundation/zcl/utf8.h"
#include "sdk/filesystem/archive/zip_archive.h"

namespace input_std {

class zip_archive_service : public tamberlyne_io::zip_archive {
public:
    // The extension "zip", ASCII case ignored. Never blocks.
    bool is_our_archive(const char* path) override {
        return zcl::stricmp_ascii_equal(tamberlyne_io::filesystem::g_get_extension(path).c_str(), "zip");
    }
};

} // namespace input_std
