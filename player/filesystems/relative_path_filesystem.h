// "file-relative://" paths: in a portable installation files near the program
// are kept relative to the program folder, so that the installation can move
// as a whole. Each such path is turned into its "file://" form and the
// request passed to the local file system; results that carry paths are
// turned back.
//
// Relative forms exist only while the program runs in portable mode and the
// core has switched relative paths on. Stateless apart from those switches;
// any thread.
#pragma once

#include "sdk/filesystem/filesystem.h"

namespace tamberlyne_io {

// The conversions between absolute paths and paths relative to the program
// folder ("./x", "../x"), supplied by the user-interface shell. Without them
// nothing is relative.
struct profile_relative_path_conversions {
    // Writes the absolute form of a text starting with "." ("file://" in
    // front when as_url) and returns true; false for any other text.
    bool (*resolve)(const char* path, zcl::string_base& out, bool as_url) = nullptr;
    // Appends prefix and the relative form of path and returns true; false
    // when the path has none.
    bool (*make)(zcl::string_base& out, const char* path, const char* prefix) = nullptr;
};
// Set at program start, before any other thread uses relative paths.
void set_profile_relative_path_conversions(const profile_relative_path_conversions& conversions);
// The conversions as set, called directly for stores that keep the plain
// "./x" form (the playlist files); false when none are set. Any thread.
bool profile_relative_path_resolve(const char* path, zcl::string_base& out, bool as_url);
bool profile_relative_path_make(zcl::string_base& out, const char* path, const char* prefix);

// The core's switch for relative paths. Any thread.
void set_relative_paths_enabled(bool enabled);
bool relative_paths_enabled();

// In portable mode with relative paths on: the "file-relative://" form of a
// local path outside the profile folder, when it has one.
bool make_file_relative_url(const char* path, zcl::string_base& out);
// A path read from a store that keeps "file://" paths: its "file-relative://"
// form when make_file_relative_url gives one and it begins with "file://"
// (scheme case aside); false otherwise, and the path is used as stored.
bool portable_path_convert(const char* path, zcl::string_base& out);
// The "file://" form of a "file-relative://" path; false for any other path
// and on every failure.
bool file_relative_to_file_url(const char* path, zcl::string_base& out);

class file_relative_filesystem : public filesystem_v4 {
public:
    // The "file://" URL of a "file-relative://" one; exception_io_no_handler_for_path
    // when relative paths are off or the text does not resolve.
    static zcl::stringLite resolve_url(const char* path);
    // make_file_relative_url, or exception_io_no_handler_for_path.
    static zcl::stringLite make_relative_url(const char* path);

    bool get_canonical_path(const char* path, zcl::string_base& out) override;
    bool is_our_path(const char* path) override;
    bool get_display_path(const char* path, zcl::string_base& out) override;
    void open(file_ptr& out, const char* path, t_open_mode mode, abort_callback& abort) override;
    void remove(const char* path, abort_callback& abort) override;
    void move(const char* from, const char* to, abort_callback& abort) override;
    bool is_remote(const char*) override { return false; }
    bool relative_path_create(const char* path, const char* base, zcl::string_base& out) override;
    bool relative_path_parse(const char* relative, const char* base, zcl::string_base& out) override;
    void create_directory(const char* path, abort_callback& abort) override;
    bool supports_content_types() override { return false; }

    void move_overwrite(const char* from, const char* to, abort_callback& abort) override;
    void replace_file(const char* from, const char* to, abort_callback& abort) override;
    bool make_directory(const char* path, abort_callback& abort, bool* created = nullptr) override;
    bool directory_exists(const char* path, abort_callback& abort) override;
    bool file_exists(const char* path, abort_callback& abort) override;
    char get_separator() override { return '/'; }

    t_filesystem_free_space get_free_space(const char* path, abort_callback& abort) override;
    t_filestats2 get_stats2(const char* path, uint32_t flags, abort_callback& abort) override;
    // Entries come with the caller's folder URL, "/" and their name.
    void list_directory_v3(const char* path, directory_callback_v3& callback, unsigned flags,
                           abort_callback& abort) override;
    tlyn::string::ptr get_native_path(const char* path, abort_callback& abort) override;
    t_filestats2 get_attribute_hints(const char* path) override;
};

} // namespace tamberlyne_io
