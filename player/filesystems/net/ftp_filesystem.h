// The file system of ftp, ftps and ftpes URLs: listings, stats, existence,
// whole reads and files opened for streaming, read-only. Logged-in control
// connections rest in one process-wide pool keyed by server and account
// between operations. Any thread; operations block under the caller's
// abort_callback.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/kv/net/ftp_connection.h"
#include "foundation/kv/net/url.h"
#include "player/filesystems/net/timed_object_pool.h"
#include "player/filesystems/net/read_only_network_filesystem.h"

namespace tamberlyne_io {

class ftp_filesystem : public read_only_network_filesystem {
public:
    // Lower-case scheme, the user percent-encoded (never the password), the
    // host, a port other than the scheme's own, and the path as written.
    bool get_canonical_path(const char* path, zcl::string_base& out) override;
    // "ftp://", "ftps://" or "ftpes://", the scheme in any case.
    bool is_our_path(const char* path) override;
    // Scheme, host, a port other than the default, and the path.
    bool get_display_path(const char* path, zcl::string_base& out) override;
    // Read mode only (else exception_io_denied); folders and missing items
    // exception_io_not_found.
    void open(file_ptr& out, const char* path, t_open_mode mode, abort_callback& abort) override;
    bool supports_content_types() override { return false; }

    bool directory_exists(const char* path, abort_callback& abort) override;
    bool file_exists(const char* path, abort_callback& abort) override;
    // Content type empty; more than max bytes: KV::invalid_input.
    void read_whole_file(const char* path, mem_block_container& out, zcl::string_base& content_type,
                         std::size_t max, abort_callback& abort) override;
    // An entry that is neither file nor folder: KV::ftp_error.
    t_filestats2 get_stats2(const char* path, uint32_t flags, abort_callback& abort) override;
    // Entries in server order; the callback's false ends the listing.
    // Without listMode_hidden, ".DS_Store", "Thumbs.db" and recycle-bin
    // folders are left out.
    void list_directory_v3(const char* path, directory_callback_v3& callback, unsigned flags,
                           abort_callback& abort) override;

    // Runs the operation on a logged-in connection for the URL's server and
    // account: an idle pooled one, or a new one. A failure on a pooled
    // connection is repeated once on a new one; a failure on a new one, or
    // while logging in, is reported at once. The connection goes back to the
    // pool on success. Runs under run_net_operation. A URL that is not ours:
    // std::runtime_error. The operation's link carries the server's path
    // (ftp_server_path).
    static void reusableRequestOp(
        const char* path, abort_callback& abort,
        const std::function<void(const KV::urlParts& link, KV::ftpConnection& connection)>& operation);
};

// Whether the text is an ftp, ftps or ftpes URL with a host; fills link.
bool parse_ftp_url(const char* path, KV::urlParts& link);
// The link's path as the server names it: percent-escapes decoded.
std::string ftp_server_path(const KV::urlParts& link);
// The pool key of a link: its server root with the account.
std::string ftp_pool_key(const KV::urlParts& link);
// The pool of idle logged-in connections.
KV::timedObjectPool<KV::ftpConnection>& ftp_connection_pool();
// Logs a closed connection in for the link: proxy, a 5-second time-out, and
// the saved credentials of the server when the link has no password.
void ftp_connect_step(KV::ftpConnection& connection, const KV::urlParts& link);

} // namespace tamberlyne_io
