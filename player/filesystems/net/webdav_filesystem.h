// The file system of webdav-http and webdav-https paths: an http(s) URL with
// "webdav-" before its scheme, whose folders are listed and whose items are
// described by PROPFIND requests. Reading, names and display texts are those
// of the plain URL through the HTTP file system. Read-only; any thread.
#pragma once

#include <string>

#include "player/filesystems/net/read_only_network_filesystem.h"

namespace tamberlyne_io {

// The http(s) URL of a webdav path; any other path:
// exception_io_no_handler_for_path.
std::string webdav_to_http(const char* path);
// "webdav-" before an http(s) URL; anything else:
// exception_io_no_handler_for_path.
std::string http_to_webdav(const std::string& url);

class webdav_filesystem : public read_only_network_filesystem {
public:
    bool get_canonical_path(const char* path, zcl::string_base& out) override;
    bool is_our_path(const char* path) override;
    bool get_display_path(const char* path, zcl::string_base& out) override;
    // A plain HTTP file of the http(s) URL.
    void open(file_ptr& out, const char* path, t_open_mode mode, abort_callback& abort) override;
    bool supports_content_types() override { return true; }

    bool directory_exists(const char* path, abort_callback& abort) override;
    bool file_exists(const char* path, abort_callback& abort) override;
    void extract_file_name(const char* path, zcl::string_base& out) override;
    bool get_parent_path(const char* path, zcl::string_base& out) override;
    void read_whole_file(const char* path, mem_block_container& out, zcl::string_base& content_type,
                         std::size_t max, abort_callback& abort) override;
    // PROPFIND with depth 0. A reply that is not XML, or that describes
    // other than exactly one item: exception_io_denied.
    t_filestats2 get_stats2(const char* path, uint32_t flags, abort_callback& abort) override;
    bool get_item_name(const char* path, zcl::string_base& out) override;
    // PROPFIND with depth 1; the folder's own entry is left out. A reply
    // that is not XML: exception_io_denied.
    void list_directory_v3(const char* path, directory_callback_v3& callback, unsigned flags,
                           abort_callback& abort) override;

    // The XML body of a PROPFIND reply for the http(s) URL, without a
    // byte-order mark; empty when the reply is not XML.
    static std::string webdav_propfind(const std::string& url, unsigned depth, abort_callback& abort);
};

} // namespace tamberlyne_io
