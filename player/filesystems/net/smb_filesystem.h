// The file system of smb:// URLs on libsmbclient: the shares of a server,
// folders, stats, and files opened for reading. One libsmbclient context
// serves one share of one server under one account; connected contexts wait
// in a process-wide idle pool between uses. libsmbclient blocks, so each
// context has its own thread that runs its calls while the caller waits for
// the result, its abort token or the time-out; a context whose call was
// abandoned is destroyed once that call returns. Any thread.
#pragma once

#include <memory>
#include <string>

#include "foundation/kv/net/url.h"
#include "sdk/filesystem/filesystem.h"

namespace tamberlyne_io {

class smb_context;

class smb_filesystem : public filesystem_v4 {
public:
    // The server root URL when there is one, else the path unchanged. The
    // password never stays: the user does.
    bool get_canonical_path(const char* path, zcl::string_base& out) override;
    // "smb://" in any case.
    bool is_our_path(const char* path) override;
    // Scheme, host, port when given, path; never user or password.
    bool get_display_path(const char* path, zcl::string_base& out) override;
    // Read mode only (else exception_io_denied). A folder: exception_io_denied.
    void open(file_ptr& out, const char* path, t_open_mode mode, abort_callback& abort) override;
    void remove(const char* path, abort_callback& abort) override;
    void move(const char* from, const char* to, abort_callback& abort) override;
    void create_directory(const char* path, abort_callback& abort) override;
    bool supports_content_types() override { return false; }
    void move_overwrite(const char* from, const char* to, abort_callback& abort) override;
    bool make_directory(const char* path, abort_callback& abort, bool* created = nullptr) override;
    t_filesystem_free_space get_free_space(const char* path, abort_callback& abort) override;
    // A server root: a folder once "IPC$" of the server answers. Else the
    // stats of the file or folder.
    t_filestats2 get_stats2(const char* path, uint32_t flags, abort_callback& abort) override;
    // A server root lists its disk shares as folders; a folder its entries
    // (files with flag 0x01, folders with 0x02, names starting with '.'
    // only with 0x04). Stops at the first false answer of the callback.
    void list_directory_v3(const char* path, directory_callback_v3& callback, unsigned flags,
                           abort_callback& abort) override;
    tlyn::string::ptr get_native_path(const char*, abort_callback&) override { return {}; }
    // Size unknown, times 0, read-only network item.
    t_filestats2 get_attribute_hints(const char* path) override;
    bool is_remote(const char*) override { return false; }
};

// Seconds a libsmbclient call may wait for the server (5 unless changed);
// applies to contexts made afterwards.
void smb_set_timeout(double seconds);

// The pool key of a URL: its path cut to the share, user and password kept;
// the text itself when it does not parse.
std::string smb_share_root_key(const std::string& url);
// The URL rebuilt when its path is "/" or empty, else empty.
std::string smb_server_root_url(const std::string& url);

} // namespace tamberlyne_io
