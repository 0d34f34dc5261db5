// The webdav-http(s) file system: path conversions, PROPFIND stats and
// listings; everything else is the HTTP file system's.
#include "player/filesystems/net/webdav_filesystem.h"

#include <cstring>

#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/http_request.h"
#include "foundation/kv/net/listings.h"
#include "foundation/kv/stream.h"
#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/utf8.h"
#include "sdk/service/console.h"
#include "player/filesystems/net/http_filesystem.h"
#include "sdk/service/exceptions.h"

namespace tamberlyne_io {
namespace {

// 16 * 1024 * 1024 bytes, the limit given to readAllText for one reply.
constexpr std::size_t propfind_limit = 16777216;

service_factory_single_t<webdav_filesystem, filesystem> g_webdav_filesystem;

// Built on first use rather than at start-up, so it does not depend on the order in which static
// objects are initialised.
http_filesystem& http() {
    static service_impl_single_t<http_filesystem> instance;
    return instance;
}

t_filestats2 entry_stats(const KV::webdavEntry& entry) {
    t_filestats2 stats;
    // A length that the server reports for a folder is ignored.
    stats.m_size = entry.statistics.directory ? filesize_invalid : entry.statistics.size;
    stats.m_timestamp = entry.statistics.modified;
    stats.m_timestamp_created = 0;
    stats.m_attribs = (entry.statistics.directory ? uint32_t(attr_folder) : 0u) | read_only_network_filesystem::attribs;
    // The folder bit is marked valid even when it is clear, so a file is reported as known not to
    // be a folder.
    stats.m_attribs_valid = attr_folder | attr_hidden | read_only_network_filesystem::attribs;
    return stats;
}

// Empty, non-XML and malformed replies all come out as no entries, which get_stats2 turns into
// exception_io_denied by its count check. Listing does not use this, because there a well-formed
// reply without entries is a valid result.
std::vector<KV::webdavEntry> parse_reply(const std::string& body) {
    if (body.empty()) return {};
    try {
        return KV::webdavParseMultistatus(body);
    } catch (const KV::invalid_input&) {
        return {};
    }
}

std::string with_slash(std::string url) {
    if (!url.ends_with("/")) url += '/';
    return url;
}

} // namespace

std::string webdav_to_http(const char* path) {
    if (path && (zcl::utf8_prefix_nocase(path, "webdav-http://") || zcl::utf8_prefix_nocase(path, "webdav-https://")))
        return std::strchr(path, '-') + 1;
    throw exception_io_no_handler_for_path();
}

std::string http_to_webdav(const std::string& url) {
    if (zcl::utf8_prefix_nocase(url.c_str(), "http://") || zcl::utf8_prefix_nocase(url.c_str(), "https://"))
        return "webdav-" + url;
    throw exception_io_no_handler_for_path();
}

// Sends the request through reusableConnectionOp and hands the text out through the captured body.
// Errors raised on the way reach the caller as exceptions; an empty result stands for a reply of
// another content type or one without text.
std::string webdav_filesystem::webdav_propfind(const std::string& url, unsigned depth, abort_callback& abort) {
    std::string body;
    reusableConnectionOp(url.c_str(), abort, [&](const KV::urlParts&, KV::httpRequest& request) {
        // Has to be added before run() sends the request. Depth 0 asks about the item itself,
        // depth 1 also about its direct children.
        request.extraHeaders += "Depth: " + std::to_string(depth) + "\r\n";
        request.run(url_with_saved_credentials(url), "PROPFIND");
        const std::string type = request.headerText("content-type");
        // Starts each run of the callback with no text, so a repeated run could not return what an
        // earlier one had read.
        body.clear();
        if (content_type_equals(type.c_str(), "application/xml") || content_type_equals(type.c_str(), "text/xml"))
            body = KV::readAllText(request, propfind_limit, true);
    });
    return body;
}

bool webdav_filesystem::is_our_path(const char* path) {
    return zcl::utf8_prefix_nocase(path, "webdav-http://") || zcl::utf8_prefix_nocase(path, "webdav-https://");
}

bool webdav_filesystem::get_canonical_path(const char* path, zcl::string_base& out) {
    // Answers false for a foreign path, where webdav_to_http would throw.
    if (!is_our_path(path)) return false;
    zcl::stringLite canonical;
    if (!http().get_canonical_path(webdav_to_http(path).c_str(), canonical)) return false;
    // Written only once both steps have succeeded; on a false return, out is untouched.
    out.set_bounded(http_to_webdav(canonical.c_str()).c_str());
    return true;
}

// The prefix is not put back, so the text shown is that of the plain URL. A foreign path throws
// here.
bool webdav_filesystem::get_display_path(const char* path, zcl::string_base& out) {
    return http().get_display_path(webdav_to_http(path).c_str(), out);
}

void webdav_filesystem::open(file_ptr& out, const char* path, t_open_mode mode, abort_callback& abort) {
    http().open(out, webdav_to_http(path).c_str(), mode, abort);
}

// Only exception_io_not_found means no. Denied, credential and network errors pass through, so a
// failed lookup is not taken for a missing folder.
bool webdav_filesystem::directory_exists(const char* path, abort_callback& abort) {
    try {
        // get_stats2 ignores its flags argument, so the value passed has no effect on the result.
        return get_stats2(path, 0x08, abort).is_folder();
    } catch (const exception_io_not_found&) {
        return false;
    }
}

bool webdav_filesystem::file_exists(const char* path, abort_callback& abort) {
    try {
        return !get_stats2(path, 0x08, abort).is_folder();
    } catch (const exception_io_not_found&) {
        return false;
    }
}

void webdav_filesystem::extract_file_name(const char* path, zcl::string_base& out) {
    http().extract_file_name(webdav_to_http(path).c_str(), out);
}

bool webdav_filesystem::get_parent_path(const char* path, zcl::string_base& out) {
    zcl::stringLite parent;
    if (!http().get_parent_path(webdav_to_http(path).c_str(), parent)) return false;
    out.set_bounded(http_to_webdav(parent.c_str()).c_str());
    return true;
}

void webdav_filesystem::read_whole_file(const char* path, mem_block_container& out, zcl::string_base& content_type,
                                        std::size_t max, abort_callback& abort) {
    http().read_whole_file(webdav_to_http(path).c_str(), out, content_type, max, abort);
}

t_filestats2 webdav_filesystem::get_stats2(const char* path, uint32_t, abort_callback& abort) {
    const std::vector<KV::webdavEntry> entries = parse_reply(webdav_propfind(webdav_to_http(path), 0, abort));
    // Covers both ends: 0 entries from an unusable reply, and 2 or more when the reply describes
    // more than the one item.
    if (entries.size() != 1) throw exception_io_denied();
    return entry_stats(entries.front());
}

bool webdav_filesystem::get_item_name(const char* path, zcl::string_base& out) {
    return http().get_item_name(webdav_to_http(path).c_str(), out);
}

void webdav_filesystem::list_directory_v3(const char* path, directory_callback_v3& callback, unsigned flags,
                                          abort_callback& abort) {
    const std::string folder = webdav_to_http(path);
    const std::string body = webdav_propfind(folder, 1, abort);
    // Not the same as a listing with no entries, which parses normally and ends without a
    // callback.
    if (body.empty()) throw exception_io_denied();
    std::vector<KV::webdavEntry> entries;
    try {
        entries = KV::webdavParseMultistatus(body);
    } catch (const KV::invalid_input&) {
        console_broadcast("WebDAV parse error");
        throw exception_io_denied();
    }
    // Servers may name the folder with or without its final slash, so both sides of the comparison
    // get one: ".../dir" and ".../dir/" match.
    const std::string folder_key = with_slash(folder);
    for (const KV::webdavEntry& entry : entries) {
        // Checked for each entry, so a long listing can be stopped between callbacks.
        throw_exception_aborted(abort);
        std::string resolved;
        try {
            resolved = KV::resolveUrl(folder, entry.href);
        } catch (const KV::invalid_input&) {
            // One unusable href costs its own entry, not the whole listing.
            continue;
        }
        if (with_slash(resolved) == folder_key) continue;
        const t_filestats2 stats = entry_stats(entry);
        if (!(flags & (stats.is_folder() ? listMode_folders : listMode_files))) continue;
        // The callback gets the path with its prefix back, so it can be passed to this file system
        // again. Returning false ends the listing early without an error.
        if (!callback.on_entry(http_to_webdav(resolved).c_str(), stats)) return;
    }
}

} // namespace tamberlyne_io
