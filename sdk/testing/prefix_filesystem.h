// A file system for tests that claims the paths starting with its prefix
// (case-sensitive) and does nothing else: opens, removals and moves are
// denied, stats find nothing, listings are empty. Instances are told apart by
// id. Header only.
#pragma once

#include <string>

#include "sdk/filesystem/filesystem.h"

namespace tam_testing {

class prefix_filesystem : public tamberlyne_io::filesystem {
public:
    prefix_filesystem(std::string prefix, int id) : m_prefix(std::move(prefix)), id(id) {}

    bool get_canonical_path(const char* path, zcl::string_base& out) override {
        if (!is_our_path(path)) return false;
        out.set_bounded(path);
        return true;
    }
    bool is_our_path(const char* path) override { return std::string(path).rfind(m_prefix, 0) == 0; }
    bool get_display_path(const char*, zcl::string_base&) override { return false; }
    void open(tamberlyne_io::file_ptr&, const char*, tamberlyne_io::t_open_mode,
              tamberlyne_io::abort_callback&) override {
        throw tamberlyne_io::exception_io_denied();
    }
    void remove(const char*, tamberlyne_io::abort_callback&) override {
        throw tamberlyne_io::exception_io_denied();
    }
    void move(const char*, const char*, tamberlyne_io::abort_callback&) override {
        throw tamberlyne_io::exception_io_denied();
    }
    bool is_remote(const char*) override { return false; }
    void get_stats(const char*, tamberlyne_io::t_filestats&, bool&, tamberlyne_io::abort_callback&) override {
        throw tamberlyne_io::exception_io_not_found();
    }
    void create_directory(const char*, tamberlyne_io::abort_callback&) override {
        throw tamberlyne_io::exception_io_denied();
    }
    void list_directory(const char*, tamberlyne_io::directory_callback&,
                        tamberlyne_io::abort_callback&) override {}
    bool supports_content_types() override { return false; }

private:
    std::string m_prefix;

public:
    const int id;
};

} // namespace tam_testing
