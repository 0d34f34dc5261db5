// The file system of "file://" paths and of bare local paths: every access
// to local and mounted discs. A local path is "file://" followed by an
// absolute POSIX path ("file:///home/a/x.flac"); bare paths are accepted too.
//
// The service has no state; every operation may run on any thread at once.
// Operations block on the disc; waits inside the file objects are the only
// ones an abort can break, and listings check abort between entries.
#pragma once

#include "sdk/filesystem/filesystem.h"

namespace tamberlyne_io {

class local_filesystem : public filesystem_v4 {
public:
    // "file://" and the absolute, normalised path; in portable mode with
    // relative paths on, the "file-relative://" form of a file outside the
    // profile folder when it has one. False for other schemes.
    bool get_canonical_path(const char* path, zcl::string_base& out) override;
    // "file://" paths, bare absolute paths, and bare names without '/' or '|'.
    bool is_our_path(const char* path) override;
    // The path without "file://"; false without it.
    bool get_display_path(const char* path, zcl::string_base& out) override;
    // Files go out behind a 64 KiB read buffer. Mode above 2:
    // zcl::exception_invalid_params, before any disc access.
    void open(file_ptr& out, const char* path, t_open_mode mode, abort_callback& abort) override;
    // Never recursive; read-only items stay (exception_io_denied_readonly).
    void remove(const char* path, abort_callback& abort) override;
    // An existing target: exception_io_already_exists. Works across discs.
    void move(const char* from, const char* to, abort_callback& abort) override;
    bool is_remote(const char*) override { return false; }
    bool relative_path_create(const char* path, const char* base, zcl::string_base& out) override;
    bool relative_path_parse(const char* relative, const char* base, zcl::string_base& out) override;
    void create_directory(const char* path, abort_callback& abort) override;
    bool supports_content_types() override { return false; }

    void move_overwrite(const char* from, const char* to, abort_callback& abort) override;
    bool make_directory(const char* path, abort_callback& abort, bool* created = nullptr) override;
    bool directory_exists(const char* path, abort_callback& abort) override;
    bool file_exists(const char* path, abort_callback& abort) override;
    char get_separator() override { return '/'; }

    t_filesystem_free_space get_free_space(const char* path, abort_callback& abort) override;
    t_filestats2 get_stats2(const char* path, uint32_t flags, abort_callback& abort) override;
    // "." and ".." never; hidden (dot) entries only with listMode_hidden.
    void list_directory_v3(const char* path, directory_callback_v3& callback, unsigned flags,
                           abort_callback& abort) override;
    tlyn::string::ptr get_native_path(const char* path, abort_callback& abort) override;
    t_filestats2 get_attribute_hints(const char* path) override;
};

// ---- Direct calls for paths known to be local (with or without "file://") ----

filesystem::ptr local_filesystem_get();
// Moves the cursor past "file://".
bool local_strip_scheme(const char*& path);
// The native path: the text after "file://", or the path itself.
zcl::stringLite local_native_path(const char* path);
t_filestats2 local_get_stats2(const char* path);
bool local_directory_exists(const char* path);
bool local_file_exists(const char* path);
// True when created, false when something existed there.
bool local_create_directory(const char* path);
void local_move_object(const char* from, const char* to);
void local_move_overwrite(const char* from, const char* to);
void local_remove_object(const char* path);
void local_open_file(file_ptr& out, const char* path, t_open_mode mode, abort_callback& abort,
                     const t_filestats2& stats_hint);
bool local_make_canonical(const char* path, zcl::string_base& out);
// What is known of any local path without looking: remote and network clear.
t_filestats2 local_default_item_stats();

} // namespace tamberlyne_io
