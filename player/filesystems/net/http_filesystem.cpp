// The http and https file system: paths, the connection pool, stats, whole
// reads and folder listings from index pages.
#include "player/filesystems/net/http_filesystem.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/http_request.h"
#include "foundation/kv/net/listings.h"
#include "foundation/kv/text.h"
#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/utf8.h"
#include "player/filesystems/net/http_file.h"
#include "player/filesystems/net/net_credentials.h"
#include "player/filesystems/net/net_request.h"
#include "sdk/net/network_origin.h"
#include "sdk/service/exceptions.h"
#include "sdk/service/initquit.h"

namespace tamberlyne_io {
namespace {

// Path methods work on URL text without the network, while stats, existence checks, whole reads
// and listings each hand a lambda to reusableConnectionOp, which runs it on a pooled or new
// connection and puts the connection back if it is still fit. Saved credentials are filled in just
// before a request is sent, so the paths passed around need not carry a password. A listing
// fetches the index page first and lets go of its connection, then asks for the stats of each file
// in an operation of its own. Opening a file leaves the connection to file_http_impl. The pool is
// the state shared between calls.
constexpr std::size_t listing_limit = 4194304;
// Listing flag: files are listed without asking for their stats.
constexpr unsigned listMode_suppressStats = 8;

service_factory_single_t<http_filesystem, filesystem> g_http_filesystem;
// The startup argument is null because the pool builds itself on first use; it needs a hook for
// shutdown alone.
service_factory_single_t<initquit_from_functions, initquit> g_http_pool_quit(nullptr, [] {
    http_connection_pool().shutdown();
});

// Changes ASCII letters only, whatever the locale, so UTF-8 bytes pass through and the length
// stays the same. The prefix test in list_directory_v3 depends on that equal length.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A URL as written, in parts: the account text, host and port as written,
// and the path from the first '/' ("" when none).
struct written_url {
    std::string scheme; // lower case
    // Everything before the last '@', user and password still joined by ':'.
    std::string account;
    // An IPv6 address keeps its brackets, as in "[::1]".
    std::string host;
    std::string port;
    std::string path;
};

bool split_written(const char* url, written_url& out) {
    const char* separator = std::strstr(url, "://");
    if (!separator) return false;
    out.scheme = lower(std::string(url, separator));
    if (out.scheme != "http" && out.scheme != "https") return false;
    const std::string rest = separator + 3;
    const std::size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    out.path = slash == std::string::npos ? std::string() : rest.substr(slash);
    // The last '@' divides account from host, so "me:p@ss@host" yields the account "me:p@ss" and
    // the host "host".
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        out.account = authority.substr(0, at);
        authority.erase(0, at + 1);
    }
    // The colons inside a bracketed IPv6 address are no port separator; there a port counts only
    // when its ':' directly follows the ']'.
    std::size_t colon = std::string::npos;
    if (authority.starts_with("[")) {
        const std::size_t close = authority.find(']');
        if (close != std::string::npos && close + 1 < authority.size() && authority[close + 1] == ':')
            colon = close + 1;
    } else {
        colon = authority.rfind(':');
    }
    out.host = colon == std::string::npos ? authority : authority.substr(0, colon);
    out.port = colon == std::string::npos ? std::string() : authority.substr(colon + 1);
    return !out.host.empty();
}

// The host in lower case and a port other than the scheme's own.
std::string host_and_port(const written_url& url) {
    std::string text = lower(url.host);
    const std::string port = lower(url.port);
    const bool is_default = port.empty() || port == url.scheme ||
                            port == (url.scheme == "https" ? std::string("443") : std::string("80"));
    if (!is_default) text += ":" + port;
    return text;
}

// parseUrl can refuse a URL by returning false or by throwing invalid_input; both fall through to
// the one exception that callers of the file system see.
KV::urlParts parse_or_invalid_params(const char* url) {
    KV::urlParts link;
    try {
        if (KV::parseUrl(url, {}, link)) return link;
    } catch (const KV::invalid_input&) {
    }
    throw zcl::exception_invalid_params();
}

// Without a '?' find returns npos, and substr then yields the whole path.
std::string path_without_query(const std::string& path) {
    return path.substr(0, path.find('?'));
}

// The file name of a URL: the last segment of its path without query and
// trailing '/'. A URL that does not parse (no host, say) still has a last
// segment: callers asking for a name or an extension get it, not a failure.
std::string file_name_of(const char* url) {
    KV::urlParts link;
    std::string path;
    try {
        if (KV::parseUrl(url, {}, link)) path = link.path;
    } catch (const KV::invalid_input&) {
    }
    if (path.empty()) {
        const char* separator = std::strstr(url, "://");
        const char* rest = separator ? separator + 3 : url;
        const char* slash = std::strchr(rest, '/');
        path = slash ? slash : "";
    }
    // The query goes first, since it may hide the trailing slash: "/music/live/?x=1" becomes
    // "/music/live/", then "/music/live", and the name is "live". A bare "/" ends up empty.
    path = path_without_query(path);
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Replaces out with at most max bytes of the reply; a read of 0 bytes ends it sooner. With max
// 20000 the first read asks for up to 16384 bytes, and later ones for no more than what is left.
void read_body(KV::httpRequest& request, std::string& out, std::size_t max) {
    const int64_t length = request.content_length();
    // The announced length is just a hint for the reservation, capped at 131072 bytes so that a
    // huge figure in a header does not claim memory before any data arrives.
    std::size_t capacity =
        std::min<std::size_t>(length >= 0 ? static_cast<std::size_t>(length) : 131072, 131072);
    out.clear();
    out.reserve(std::min(capacity, max));
    char buffer[16384];
    while (out.size() < max) {
        const std::size_t got = request.readSome(buffer, std::min(sizeof buffer, max - out.size()));
        if (got == 0) break;
        out.append(buffer, got);
    }
}

// A reply without a content type does not count as HTML.
bool reply_is_html(KV::httpRequest& request) {
    std::string type;
    return request.get_header("content-type", type) && content_type_equals(type.c_str(), "text/html");
}

} // namespace

// Built on the first call; C++ makes that initialisation happen once even when several threads
// arrive together.
KV::timedObjectPool<KV::httpRequest>& http_connection_pool() {
    static KV::timedObjectPool<KV::httpRequest> pool;
    return pool;
}

std::string http_connection_key(const KV::urlParts& link) {
    return link.siteRoot();
}

// Checked both before a connection enters the pool and when it comes out, because the server may
// close it while it waits.
bool http_connection_reusable(KV::httpRequest& request) {
    // An idle connection has nothing to read: data or an end of stream there
    // means the server has closed it or broke the protocol.
    return request.reusable() && request.connection.isOpen() && !request.connection.isDataReady();
}

// A connection taken out is owned by this function, so one that fails the test is destroyed as the
// loop goes round. The loop ends with a usable connection or when the pool has no more for the
// key.
std::unique_ptr<KV::httpRequest> http_pool_take(const std::string& key) {
    for (;;) {
        std::unique_ptr<KV::httpRequest> request = http_connection_pool().take(key);
        if (!request) return nullptr;
        if (!http_connection_reusable(*request)) continue;
        // The object still holds what its last user set. Without this reset, old headers, form
        // fields or a body would go out with the next request.
        request->extraHeaders.clear();
        request->proxyOnlyHeaders.clear();
        request->directOnlyHeaders.clear();
        request->formFields.clear();
        request->rawBody.clear();
        request->rawBodyType.clear();
        request->acceptAnyStatus = false;
        request->keepAlive = true;
        return request;
    }
}

// The URL is rebuilt only if a user or password was filled in; otherwise the text comes back
// unchanged. The result can hold a password in clear text, so it is meant for the request and not
// for display or storage.
std::string url_with_saved_credentials(const std::string& url) {
    try {
        KV::urlParts link;
        if (KV::parseUrl(url, {}, link) && tlyn_net::net_credentials_fill_link(link)) return link.toString();
    } catch (const std::exception&) {
        // A URL that does not parse goes out as it is and fails there.
    }
    return url;
}

// Without a network_origin service the answer is false.
bool url_from_network(const char* url) {
    service_ptr_t<network_origin> origin;
    return std_api_try_get(origin) && origin->is_from_network(url);
}

bool directory_like(const char* url) {
    return path_without_query(parse_or_invalid_params(url).path).ends_with("/");
}

// The operation may run several times, so it must overwrite its results and not add to them: the
// lambdas here assign their variables, and read_body clears its buffer first.
void reusableConnectionOp(
    const char* url, abort_callback& abort,
    const std::function<void(const KV::urlParts& link, KV::httpRequest& request)>& operation) {
    tlyn_net::winsock_start_once();
    KV::urlParts link;
    bool parsed = false;
    try {
        // A line break would end the request line early wherever it went.
        parsed = !std::strpbrk(url, "\r\n") && KV::parseUrl(url, {}, link);
    } catch (const KV::invalid_input&) {
    }
    if (!parsed || (link.scheme != "http" && link.scheme != "https")) throw std::runtime_error("Invalid URL");
    // The key comes from the URL as the caller gave it, before saved credentials are filled in,
    // and the same key serves for taking and returning the connection.
    const std::string key = http_connection_key(link);
    tlyn_net::run_net_operation(
        [&] {
            // Each failure on a pooled connection uses that connection up, and a failure on a new
            // one is thrown, which ends the loop. With two stale connections waiting and no other
            // thread adding more, the operation runs at most three times.
            for (;;) {
                std::unique_ptr<KV::httpRequest> request = http_pool_take(key);
                const bool fresh = request == nullptr;
                if (fresh) request = tlyn_net::initRequest();
                // Set for pooled and new connections alike, since http_pool_take does not reset it
                // and the previous URL may have had another origin.
                request->refuseLocalHosts = url_from_network(url);
                try {
                    operation(link, *request);
                } catch (const KV::user_abort&) {
                    // The abort handlers must stand before the one for std::exception, or a
                    // cancelled operation could be taken for a stale connection and started again.
                    throw;
                } catch (const exception_aborted&) {
                    throw;
                } catch (const std::exception&) {
                    // A kept connection may have gone stale: try the next.
                    if (fresh) throw;
                    // An error raised by the operation itself also leads here, so the error the
                    // caller finally sees is the one from a new connection.
                    continue;
                }
                // A connection that is not fit is destroyed when request goes out of scope.
                if (http_connection_reusable(*request)) http_connection_pool().put(key, std::move(request));
                return;
            }
        },
        abort);
}

bool http_filesystem::is_our_path(const char* path) {
    return zcl::utf8_prefix_nocase(path, "http://") || zcl::utf8_prefix_nocase(path, "https://");
}

bool http_filesystem::get_canonical_path(const char* path, zcl::string_base& out) {
    written_url url;
    if (!is_our_path(path) || !split_written(path, url)) return false;
    std::string text = url.scheme + "://";
    // The user stays so that the saved password of that account is found;
    // the password itself is never part of a stored path.
    if (!url.account.empty()) text += url.account.substr(0, url.account.find(':')) + "@";
    text += host_and_port(url);
    text += url.path.empty() ? "/" : url.path;
    out.set_bounded(text.c_str());
    return true;
}

bool http_filesystem::get_display_path(const char* path, zcl::string_base& out) {
    written_url url;
    if (!is_our_path(path) || !split_written(path, url)) return false;
    std::string text = url.scheme + "://";
    if (!url.account.empty()) text += "****@";
    text += host_and_port(url);
    text += KV::urlDecode(url.path.empty() ? "/" : url.path);
    out.set_bounded(text.c_str());
    return true;
}

void http_filesystem::open(file_ptr& out, const char* path, t_open_mode mode, abort_callback& abort) {
    if (mode != open_mode_read) throw exception_io_denied();
    auto* impl = new service_impl_t<file_http_impl>("GET");
    // The reference is taken before connect, so the object is released if connecting throws.
    file_ptr file = impl->as_file(); // owns it from here on
    impl->connect(path, abort, false);
    // Assigned after connect has succeeded; a failed open leaves the caller's pointer as it was.
    out = file;
}

// Sends HEAD and, unlike get_stats2, does not fall back to GET. Failures of the request reach the
// caller as exceptions, which file_exists and directory_exists build on.
std::string http_filesystem::probe_content_type(const char* url, abort_callback& abort) {
    std::string type;
    reusableConnectionOp(url, abort, [&](const KV::urlParts&, KV::httpRequest& request) {
        request.run(url_with_saved_credentials(url), "HEAD");
        type = request.headerText("content-type");
    });
    return type;
}

bool http_filesystem::directory_exists(const char* path, abort_callback& abort) {
    // A URL without a final '/' is answered without any request. The test stands outside the try
    // block, so the exception for a URL that does not parse goes on to the caller.
    if (!directory_like(path)) return false;
    try {
        return content_type_equals(probe_content_type(path, abort).c_str(), "text/html");
    } catch (const exception_io_not_found&) {
        return false;
    }
}

// Any reply that raises no exception counts, so a folder's index page exists as a file too. Only
// "not found" becomes false; other errors, such as an abort, pass through.
bool http_filesystem::file_exists(const char* path, abort_callback& abort) {
    try {
        probe_content_type(path, abort);
        return true;
    } catch (const exception_io_not_found&) {
        return false;
    }
}

void http_filesystem::extract_file_name(const char* path, zcl::string_base& out) {
    out.set_bounded(file_name_of(path).c_str());
}

bool http_filesystem::get_item_name(const char* path, zcl::string_base& out) {
    // Decoding comes after the name is cut out, so an encoded slash does not split it: "a%2Fb.mp3"
    // gives "a/b.mp3".
    const std::string name = KV::urlDecode(file_name_of(path));
    if (name.empty()) return false;
    out.set_bounded(name.c_str());
    return true;
}

bool http_filesystem::get_parent_path(const char* path, zcl::string_base& out) {
    std::string text = path;
    const std::size_t query = text.rfind('?');
    if (query != std::string::npos) text.erase(query);
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return filesystem_v2::default_get_parent_path(text.c_str(), '/', out);
}

void http_filesystem::read_whole_file(const char* path, mem_block_container& out,
                                      zcl::string_base& content_type, std::size_t max,
                                      abort_callback& abort) {
    // Both results are gathered in locals and handed over after the operation, so a failed read
    // leaves the caller's outputs untouched.
    std::string body, type;
    reusableConnectionOp(path, abort, [&](const KV::urlParts&, KV::httpRequest& request) {
        request.run(url_with_saved_credentials(path), "GET");
        type = request.headerText("content-type");
        const int64_t length = request.content_length();
        // The sign is tested before the cast; a missing length, which is negative, would otherwise
        // turn into a huge number and be refused.
        if (length >= 0 && static_cast<uint64_t>(length) > max) throw exception_io_data();
        read_body(request, body, max);
    });
    content_type.set_bounded(type.c_str());
    out.set(body.data(), body.size());
}

// The flags are not looked at: size, time and attributes are all filled in on each call.
t_filestats2 http_filesystem::get_stats2(const char* path, uint32_t, abort_callback& abort) {
    t_filestats2 stats;
    stats.m_timestamp = 0;
    stats.m_timestamp_created = 0;
    bool folder = false;
    reusableConnectionOp(path, abort, [&](const KV::urlParts&, KV::httpRequest& request) {
        const std::string url = url_with_saved_credentials(path);
        try {
            request.run(url, "HEAD");
        } catch (const KV::httpRequest::bad_request&) {
            // The request is repeated on the same object, and just the headers of the GET reply
            // are used. Other errors, "not found" among them, are not retried here.
            request.run(url, "GET");
        } catch (const KV::httpRequest::method_not_allowed&) {
            request.run(url, "GET");
        }
        stats.m_timestamp = request.lastModified();
        const int64_t length = request.content_length();
        // A reply without a length has an unknown size, which differs from a size of 0.
        stats.m_size = length >= 0 ? static_cast<t_filesize>(length) : filesize_invalid;
        folder = directory_like(path) && reply_is_html(request);
    });
    stats.set_attrib(attr_folder, folder);
    stats.m_attribs |= read_only_network_filesystem::attribs;
    stats.m_attribs_valid |= read_only_network_filesystem::attribs;
    return stats;
}

void http_filesystem::list_directory_v3(const char* path, directory_callback_v3& callback, unsigned flags,
                                        abort_callback& abort) {
    // Tested before any request is made, so a plain file URL costs no network traffic.
    if (!directory_like(path)) throw exception_io_not_directory();
    std::string page;
    reusableConnectionOp(path, abort, [&](const KV::urlParts&, KV::httpRequest& request) {
        request.run(url_with_saved_credentials(path), "GET");
        // The type is checked before the body is read, so a large media file is not pulled in as
        // if it were a page.
        if (!reply_is_html(request)) throw exception_io_not_directory();
        page = KV::readAllText(request, listing_limit, true);
    });
    if (page.empty()) throw exception_io_no_data();
    const std::string folder = path;
    for (const std::string& target : KV::htmlExtractLinks(page)) {
        std::size_t letters = 0;
        while (letters < target.size() && std::isalpha(static_cast<unsigned char>(target[letters])))
            ++letters;
        const bool absolute = letters > 0 && target.compare(letters, 3, "://") == 0;
        const std::string resolved = absolute ? target : KV::resolveUrl(folder, target);
        // Entries that need no stats make no request, so without this check a long page could not
        // be cancelled between them.
        throw_exception_aborted(abort);
        std::string relative = resolved;
        if (resolved.size() >= folder.size() && lower(resolved.substr(0, folder.size())) == lower(folder))
            relative = resolved.substr(folder.size());
        // "" is the folder itself (a link "./" or to the folder's own URL):
        // listed as an entry it would make a recursive walk endless.
        if (relative.find("://") != std::string::npos || relative.find('?') != std::string::npos ||
            relative.empty() || relative == "." || relative.starts_with(".."))
            continue;
        // Built from the caller's own folder text, so entries keep its spelling even where the
        // page writes the host in another case.
        std::string entry = folder;
        if (!entry.ends_with("/")) entry += '/';
        entry += relative;
        const bool is_folder = entry.ends_with("/");
        if (!(flags & (is_folder ? listMode_folders : listMode_files))) continue;
        t_filestats2 stats;
        stats.m_timestamp = 0;
        stats.m_timestamp_created = 0;
        // A link ending in '/' is taken for a folder on the strength of its text, without a
        // request.
        if (is_folder) {
            stats.m_attribs = attr_folder;
        } else if (!(flags & listMode_suppressStats)) {
            try {
                // One request per file, possibly on the connection the page came over. If it fails
                // with an I/O error other than an abort, stats keeps its initial values and the
                // entry is still listed.
                stats = get_stats2(entry.c_str(), stats2_size | stats2_timestamp, abort);
            } catch (const exception_aborted&) {
                throw;
            } catch (const exception_io&) {
                // Listed with unknown stats.
            }
        }
        stats.m_attribs |= read_only_network_filesystem::attribs;
        // The folder attribute is marked as known for files too, so its absence says that the
        // entry is a file, even when no stats were fetched.
        stats.m_attribs_valid |= read_only_network_filesystem::attribs | attr_folder;
        // A false result from the callback ends the listing early without an error.
        if (!callback.on_entry(entry.c_str(), stats)) return;
    }
}

} // namespace tamberlyne_io
