// The file system of http and https URLs: files open as HTTP file objects,
// stats and existence come from HEAD requests, small resources are read
// whole, and a folder is the HTML index page a server returns for a URL
// ending in '/'. Read-only: every write, move, removal and folder creation
// is denied. Idle connections wait in one process-wide pool, keyed by
// scheme, account, host and port. Any thread; operations may run in
// parallel and block (under the caller's abort_callback).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/kv/net/url.h"
#include "player/filesystems/net/timed_object_pool.h"
#include "player/filesystems/net/read_only_network_filesystem.h"

namespace KV {
class httpRequest;
}

namespace tamberlyne_io {

class http_filesystem : public read_only_network_filesystem {
public:
    // Scheme and host in lower case, user kept, password dropped, a default
    // port dropped, the path as written ("/" when none). False for other
    // schemes and URLs without a host.
    bool get_canonical_path(const char* path, zcl::string_base& out) override;
    bool is_our_path(const char* path) override;
    // As the canonical path, with "****@" for the account and the path
    // percent-decoded.
    bool get_display_path(const char* path, zcl::string_base& out) override;
    // Read mode only (else exception_io_denied).
    void open(file_ptr& out, const char* path, t_open_mode mode, abort_callback& abort) override;
    bool supports_content_types() override { return true; }

    bool directory_exists(const char* path, abort_callback& abort) override;
    bool file_exists(const char* path, abort_callback& abort) override;
    // The last path segment, without query and trailing '/'.
    void extract_file_name(const char* path, zcl::string_base& out) override;
    bool get_parent_path(const char* path, zcl::string_base& out) override;
    // A reply announcing more than max bytes: exception_io_data; a longer
    // reply without a length is cut at max.
    void read_whole_file(const char* path, mem_block_container& out, zcl::string_base& content_type,
                         std::size_t max, abort_callback& abort) override;

    // HEAD (GET when the server refuses HEAD with 400 or 405): size and time;
    // a URL ending in '/' that answers text/html is a folder.
    t_filestats2 get_stats2(const char* path, uint32_t flags, abort_callback& abort) override;
    // The file name, percent-decoded; false when empty.
    bool get_item_name(const char* path, zcl::string_base& out) override;
    // The links of the folder's HTML index page that lie inside the folder.
    // Not a folder URL or not an HTML page: exception_io_not_directory; an
    // empty page: exception_io_no_data.
    void list_directory_v3(const char* path, directory_callback_v3& callback, unsigned flags,
                           abort_callback& abort) override;

    // The reply's content type to a HEAD request; empty when it has none.
    static std::string probe_content_type(const char* url, abort_callback& abort);
};

// The pool of idle HTTP connections.
KV::timedObjectPool<KV::httpRequest>& http_connection_pool();
// The pool key of a URL: the URL with the path "/".
std::string http_connection_key(const KV::urlParts& link);
// An idle connection for the key that can carry another request, reset for
// it; null when the pool has none.
std::unique_ptr<KV::httpRequest> http_pool_take(const std::string& key);
// Whether a connection may carry another request: open, kept alive by the
// server, its reply read to the end, and not closed by the peer since.
bool http_connection_reusable(KV::httpRequest& request);

// The URL to put on the wire: the saved credentials of its server filled in
// where the URL carries no password.
std::string url_with_saved_credentials(const std::string& url);
// Whether another host handed the URL over (the network_origin notes): its
// requests then refuse this computer's loopback and link-local addresses.
bool url_from_network(const char* url);
// Whether the URL's path (without query) ends in '/'. A URL that does not
// parse: zcl::exception_invalid_params.
bool directory_like(const char* url);

// Runs the operation on an idle connection of the URL's server, or on a new
// one from initRequest; a failure on an idle connection is repeated on the
// next (aborts always pass). A connection fit for reuse afterwards goes back
// to the pool. Runs under run_net_operation. A URL that is no http(s) URL:
// std::runtime_error "Invalid URL".
void reusableConnectionOp(
    const char* url, abort_callback& abort,
    const std::function<void(const KV::urlParts& link, KV::httpRequest& request)>& operation);

} // namespace tamberlyne_io
