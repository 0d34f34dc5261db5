// What the network file systems share: they are remote, separate with '/',
// have no native paths or free-space figures, and deny every write, move,
// removal and folder creation with exception_io_denied.
#pragma once

#include "foundation/zcl/exceptions.h"
#include "sdk/service/exceptions.h"
#include "sdk/filesystem/filesystem.h"

namespace tamberlyne_io {

class read_only_network_filesystem : public filesystem_v4 {
public:
    void remove(const char*, abort_callback&) override { throw exception_io_denied(); }
    void move(const char*, const char*, abort_callback&) override { throw exception_io_denied(); }
    void create_directory(const char*, abort_callback&) override { throw exception_io_denied(); }
    void move_overwrite(const char*, const char*, abort_callback&) override { throw exception_io_denied(); }
    bool make_directory(const char*, abort_callback&, bool* = nullptr) override { throw exception_io_denied(); }
    bool is_remote(const char*) override { return true; }
    char get_separator() override { return '/'; }
    t_filesystem_free_space get_free_space(const char*, abort_callback&) override {
        throw zcl::exception_not_implemented();
    }
    tlyn::string::ptr get_native_path(const char*, abort_callback&) override { return {}; }
    // Read-only, remote and on the network; no times.
    t_filestats2 get_attribute_hints(const char*) override {
        t_filestats2 stats;
        stats.m_timestamp = 0;
        stats.m_timestamp_created = 0;
        stats.m_attribs = attribs;
        stats.m_attribs_valid = attribs;
        return stats;
    }

    static constexpr uint32_t attribs = attr_readonly | attr_remote | attr_network;
};

} // namespace tamberlyne_io
