// Scratch files without a name: opening "tempfile://" gives a new, empty file
// in the temporary folder that is gone once its last reference is released;
// opening "tempmem://" gives a new, empty file held in memory. Every open
// makes a new private file; nothing can be listed, found, moved or removed.
// Both services are stateless and callable from any thread.
#pragma once

#include "sdk/filesystem/filesystem.h"

namespace tamberlyne_io {

// What both share: the one path they own is its own canonical form, and it
// names no stored item, so every operation on items fails as not found.
class scratch_filesystem : public filesystem {
public:
    bool get_canonical_path(const char* path, zcl::string_base& out) override;
    void remove(const char*, abort_callback&) override { throw exception_io_not_found(); }
    void move(const char*, const char*, abort_callback&) override { throw exception_io_not_found(); }
    bool is_remote(const char*) override { return false; }
    void get_stats(const char*, t_filestats&, bool&, abort_callback&) override {
        throw exception_io_not_found();
    }
    void create_directory(const char*, abort_callback&) override { throw exception_io_not_found(); }
    void list_directory(const char*, directory_callback&, abort_callback&) override {
        throw exception_io_not_found();
    }
    bool supports_content_types() override { return false; }
};

class tempfile_filesystem : public scratch_filesystem {
public:
    // Exactly "tempfile://".
    bool is_our_path(const char* path) override;
    bool get_display_path(const char* path, zcl::string_base& out) override;
    // Only open_mode_write_new (exception_io_denied otherwise); the path
    // "tempfile://" in any letter case (exception_io otherwise).
    void open(file_ptr& out, const char* path, t_open_mode mode, abort_callback& abort) override;

    // The folder new files go to: $TMPDIR, else /tmp.
    static zcl::stringLite temp_folder();
};

class tempmem_filesystem : public scratch_filesystem {
public:
    // Exactly "tempmem://".
    bool is_our_path(const char* path) override;
    bool get_display_path(const char* path, zcl::string_base& out) override;
    // Only open_mode_write_new and exactly "tempmem://"; exception_io
    // otherwise.
    void open(file_ptr& out, const char* path, t_open_mode mode, abort_callback& abort) override;
};

filesystem::ptr tempfile_filesystem_get();
filesystem::ptr tempmem_filesystem_get();

} // namespace tamberlyne_io
