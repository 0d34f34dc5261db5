// The HTTP file object: connection set-up and pooling, reads and seeks under
// the network runner, ICY stream information, and the report of radio
// streams to the station store.
#include "player/filesystems/net/http_file.h"

#include <algorithm>
#include <chrono>

#include "foundation/kv/exceptions.h"
#include "foundation/kv/text.h"
#include "foundation/zcl/containers/bit_array.h"
#include "player/filesystems/net/http_filesystem.h"
#include "player/filesystems/net/net_request.h"
#include "player/filesystems/net/net_settings.h"
#include "player/filesystems/radio/radio_station_store.h"
#include "sdk/metadb/file_info.h"
#include "sdk/service/console.h"
#include "sdk/service/exceptions.h"

namespace tamberlyne_io {
namespace {

// Windows file time (100 ns units since 1601) of now.
t_filetimestamp filetime_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // The clock counts from 1970: one second after that start is 1,000,000,000 ns, so 10,000,000
    // units, to which the distance from 1601 is added.
    const auto units = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100;
    return static_cast<t_filetimestamp>(units) + 116444736000000000ull;
}

// The reply's headers and the URL it came from, kept after the file moves on.
class http_reply_info_impl : public http_reply_info {
public:
    http_reply_info_impl(std::string url, std::string headers)
        : m_url(std::move(url)), m_headers(std::move(headers)) {}
    bool find_header(const char* name, zcl::string_base& out) override {
        std::string value;
        if (!KV::headerLookup(m_headers, name, value)) return false;
        out.set_bounded(value.c_str());
        return true;
    }
    void get_url(zcl::string_base& out) override { out.set_bounded(m_url.c_str()); }

private:
    const std::string m_url;
    const std::string m_headers;
};

// A stream URL worth showing as cover art: http or https with a path.
bool is_cover_url(const std::string& text) {
    KV::urlParts link;
    try {
        // The text comes from the stream, so a malformed URL is expected and simply means no
        // cover.
        if (!KV::parseUrl(text, {}, link)) return false;
    } catch (const std::exception&) {
        return false;
    }
    return (link.scheme == "http" || link.scheme == "https") && !link.path.empty() && link.path != "/";
}

void remove_all_meta(file_info& info) {
    info.remove_meta_fields(zcl::bit_array_true());
}

void remove_info(file_info& info, const char* name) {
    const std::size_t index = info.find_info_field(name);
    // SIZE_MAX means the field is absent; the mask then selects just the one index found.
    if (index != SIZE_MAX) info.remove_info_fields(zcl::bit_array_one(index));
}

} // namespace

// The seeking and reconnect settings are read once here, so a later change affects files created
// after it.
file_http_impl::file_http_impl(std::string method) : m_method(std::move(method)) {
    m_seeking_allowed = tlyn_net::http_seeking();
    m_reader.retryTimeout = static_cast<double>(tlyn_net::reconnect_seconds());
}

file_http_impl::~file_http_impl() {
    // The key stays empty until connect has accepted a URL, so an object that was never connected
    // has nothing to hand back. The key test has to come first.
    if (!m_pool_key.empty() && http_connection_reusable(m_reader.request()))
        http_connection_pool().put(m_pool_key, m_reader.releaseRequest());
}

void file_http_impl::connect(const std::string& url, abort_callback& abort, bool accept_error_statuses) {
    m_url = url;
    KV::urlParts link;
    bool parsed = false;
    try {
        // The line-break test comes first and skips the parser when it fails. A parser exception
        // leaves parsed false, so both cases end in the same "Invalid URL".
        parsed = url.find_first_of("\r\n") == std::string::npos && KV::parseUrl(url, {}, link);
    } catch (const KV::invalid_input&) {
    }
    if (!parsed || (link.scheme != "http" && link.scheme != "https")) throw std::runtime_error("Invalid URL");
    m_pool_key = http_connection_key(link);
    // A URL another host handed over never reaches this computer's own
    // services, whatever its name answers or its server redirects to.
    const bool from_network = url_from_network(url.c_str());
    // ICY titles are asked for on GET requests alone; this flag also decides whether the station
    // is reported below.
    m_want_icy = tlyn_net::http_meta_enabled() && m_method == "GET";
    // Each failed round uses up one pooled connection. Once the pool has none left for this key, a
    // new request is made, and its failure is thrown, so the loop ends.
    for (;;) {
        std::unique_ptr<KV::httpRequest> request = http_pool_take(m_pool_key);
        // Noted before the next line fills an empty pointer, after which a pooled request and a
        // new one look alike.
        const bool pooled = request != nullptr;
        if (!request) request = tlyn_net::initRequest();
        if (!extra_headers.empty()) {
            request->extraHeaders += extra_headers;
            // Without the closing line break, whatever header follows would run into the last
            // extra one.
            if (!request->extraHeaders.ends_with("\r\n")) request->extraHeaders += "\r\n";
        }
        // A request carries either the raw body or the form fields; with raw_body set, form_fields
        // is ignored.
        if (raw_body) {
            request->rawBody = raw_body_bytes;
            request->rawBodyType = raw_body_type;
        } else {
            request->formFields.insert(request->formFields.end(), form_fields.begin(), form_fields.end());
        }
        request->acceptAnyStatus = accept_error_statuses;
        request->refuseLocalHosts = from_network;
        m_reader.adoptRequest(std::move(request));
        if (m_want_icy) {
            const int64_t codepage = tlyn_net::meta_codepage();
            // A setting of 0 selects code page 1252; any other value, such as 1251, is passed on
            // as it is.
            m_reader.enableIcy(codepage == 0 ? 1252 : static_cast<unsigned>(codepage),
                               tlyn_net::meta_disable_over_proxy());
        }
        try {
            connect_internal(abort);
            break;
        } catch (const exception_aborted&) {
            // An abort ends the call at once, even on a pooled connection.
            throw;
        } catch (const exception_io_net&) {
            // The failed request is dropped before the next round adopts another one.
            m_reader.adoptRequest(nullptr);
            if (!pooled) throw;
        } catch (const std::exception&) {
            // A kept connection that the server was closing can fail in any
            // way, a reply cut short included: the next one (or a new one)
            // gets the request. A whole reply (an HTTP error) is the
            // server's answer, whatever connection carried it.
            const bool answered = m_reader.request().statusCode != 0;
            // The status code is copied above because this line gives up the request that holds
            // it.
            m_reader.adoptRequest(nullptr);
            if (!pooled || answered) throw;
        }
    }
    // Runs once per connect, after success; reopen goes through connect_internal and does not
    // report the station again.
    if (m_want_icy) report_station();
}

void file_http_impl::connect_internal(abort_callback& abort) {
    tlyn_net::run_net_operation(
        [&] { m_reader.openAtOffset(url_with_saved_credentials(m_url), 0, m_method); }, abort);
    const uint64_t modified = m_reader.lastModified();
    // A reply without a modification time, for which lastModified gives 0, gets the time of
    // connecting.
    m_timestamp = modified != 0 ? modified : filetime_now();
}

void file_http_impl::report_station() {
    KV::infoMap header_info;
    // No header information means no radio stream to record.
    if (!m_reader.headerInfo(header_info)) return;
    const auto title = header_info.find("title");
    // A title of fewer than two bytes, such as "-", is no usable station name.
    if (title == header_info.end() || title->second.size() < 2) return;
    file_info_impl record;
    record.replace_meta_field("title", title->second.c_str());
    std::string type;
    // The result isn't checked: without a content type, type stays empty and the codec field is
    // stored empty.
    m_reader.getHeader(type, "content-type");
    record.replace_info_field("codec", type.c_str());
    const auto bitrate = header_info.find("bitrate");
    if (bitrate != header_info.end() && !bitrate->second.empty())
        record.replace_info_field("bitrate", bitrate->second.c_str());
    try {
        tlyn_radio::radio_store_add_station(m_url, record, false);
    } catch (const std::exception& e) {
        // The stream plays on; only the station list misses this one.
        console_broadcast_labelled("Cannot record the radio station", e.what());
    }
}

t_filesize file_http_impl::get_size(abort_callback& abort) {
    return tlyn_net::run_net_operation_value([&] { return m_reader.size(); }, abort);
}

t_filesize file_http_impl::get_position(abort_callback& abort) {
    return tlyn_net::run_net_operation_value([&] { return m_reader.tell(); }, abort);
}

void file_http_impl::resize(t_filesize, abort_callback&) {
    throw exception_io_denied();
}

void file_http_impl::write(const void*, std::size_t, abort_callback&) {
    throw exception_io_denied();
}

void file_http_impl::seek(t_filesize position, abort_callback& abort) {
    // Refused before the reader is touched, so the current position and connection survive.
    if (!can_seek()) throw exception_io_object_not_seekable();
    tlyn_net::run_net_operation([&] { m_reader.seek(position); }, abort);
}

bool file_http_impl::can_seek() {
    // Both must agree: the user's setting, read at construction, and what the reader finds
    // possible for this resource.
    return m_seeking_allowed && m_reader.canSeek();
}

bool file_http_impl::get_content_type(zcl::string_base& out) {
    std::string value;
    if (!m_reader.getHeader(value, "content-type")) return false;
    out.set_bounded(value.c_str());
    return true;
}

t_filetimestamp file_http_impl::get_timestamp(abort_callback&) {
    // Set when connecting, so this needs no network and never blocks.
    return m_timestamp;
}

void file_http_impl::reopen(abort_callback& abort) {
    // At position 0 the stream is already where a reopen would put it, so the connection is kept.
    // Otherwise the same reader opens again without connect's loop over pooled connections, and a
    // failure goes straight to the caller.
    if (m_reader.tell() == 0) return;
    connect_internal(abort);
}

std::size_t file_http_impl::read_ex(void* buffer, std::size_t bytes, bool partial, abort_callback& abort) {
    return tlyn_net::run_net_operation_value(
        [&] {
            auto* out = static_cast<uint8_t*>(buffer);
            std::size_t done = 0;
            // A request for 10000 bytes that arrive as 4096, 4096 and 1808 takes three rounds and
            // returns 10000; with partial set it returns 4096 after the first. A request for 0
            // bytes returns 0 without reading.
            while (done < bytes) {
                const std::size_t got = m_reader.readSome(out + done, bytes - done);
                // Zero bytes mark the end of the resource, so a full read may return fewer bytes
                // than asked for.
                if (got == 0) break;
                done += got;
                if (partial) break;
            }
            return done;
        },
        abort);
}

std::size_t file_http_impl::read(void* buffer, std::size_t bytes, abort_callback& abort) {
    return read_ex(buffer, bytes, false, abort);
}

std::size_t file_http_impl::receive(void* buffer, std::size_t bytes, abort_callback& abort) {
    return read_ex(buffer, bytes, true, abort);
}

service_ptr file_http_impl::get_extra_object(abort_callback&) {
    const KV::httpRequest& request = m_reader.request();
    // Where the reply came from, after redirections (which may have led to
    // another server), without the account.
    std::string url = request.requestUrl.empty() ? m_url : request.requestUrl;
    KV::urlParts link;
    try {
        if (KV::parseUrl(url, {}, link)) url = link.withoutCredentials();
    } catch (const KV::invalid_input&) {
    }
    // The URL and headers are handed over as copies, so the reply info does not depend on this
    // file or its request.
    return service_ptr(new service_impl_t<http_reply_info_impl>(url, request.replyHeaders));
}

t_filestats2 file_http_impl::get_stats2(uint32_t, abort_callback& abort) {
    t_filestats2 stats;
    stats.m_size = get_size(abort);
    stats.m_timestamp = m_timestamp;
    stats.m_timestamp_created = 0;
    stats.m_attribs = attr_readonly | attr_remote | attr_network;
    // The folder bit is valid but not set: the item is known not to be a folder.
    stats.m_attribs_valid = stats.m_attribs | attr_folder;
    return stats;
}

bool file_http_impl::get_static_info(file_info& out) {
    KV::infoMap header_info;
    if (!m_reader.headerInfo(header_info)) return false;
    // Cleared after the reader has delivered, so a false result leaves the caller's info as it
    // was.
    remove_all_meta(out);
    for (const auto& [name, value] : header_info) {
        if (name == "bitrate" || name == "samplerate") {
            try {
                const uint32_t number = KV::parse_decimal_checked(value.data(), value.size());
                // Values outside 1 to 999999 are left out: a bitrate of "0" says nothing, and
                // "1000000" is past the limit.
                if (number >= 1 && number <= 999999) out.set_info_number(name.c_str(), number);
            } catch (const std::exception&) {
                // A number the server garbled is left out.
            }
        } else {
            out.replace_meta_field(name.c_str(), value.c_str());
        }
    }
    return true;
}

bool file_http_impl::is_dynamic_info_enabled() {
    return m_reader.icyActive();
}

bool file_http_impl::get_dynamic_info_v2(file_info& out, t_filesize& offset) {
    // icyActive is tested along with the pointer, because icy() is dereferenced below.
    if (!m_reader.icyActive() || !m_reader.icy()) return false;
    KV::infoMap info;
    uint64_t position = 0;
    if (!m_reader.icy()->nextInfo(info, position)) return false;
    // The old fields go first, so a title that comes without an artist does not keep the previous
    // track's artist. The same holds for the cover below.
    remove_all_meta(out);
    remove_info(out, "cover_url");
    for (const auto& [name, value] : info) {
        if (name == KV::icyReader::urlField) {
            if (is_cover_url(value)) out.replace_info_field("cover_url", value.c_str());
        } else if ((name == "ARTIST" || name == "TITLE") && !value.empty()) {
            out.replace_meta_field(name.c_str(), value.c_str());
        }
    }
    out.replace_info_field("livetagtype", "icy");
    // Gives the caller the stream position that belongs to this info; on a false result offset is
    // unchanged.
    offset = position;
    return true;
}

bool file_http_impl::get_dynamic_info(file_info& out) {
    bool any = false;
    t_filesize offset = 0;
    // Takes all waiting updates. Each one replaces the fields of the one before, so out ends with
    // the newest, and their offsets are dropped.
    while (get_dynamic_info_v2(out, offset))
        any = true;
    return any;
}

void file_http_impl::get_status_text(zcl::string_base& out) {
    unsigned code = 0;
    std::string reason;
    // "HTTP/1.1 404 Not Found" gives "Not Found"; the code is parsed but not used. A line that
    // can't be parsed gets the fixed text.
    if (!KV::parseStatusLine(m_reader.request().statusLine, code, reason))
        reason = "Unspecified HTTP Response";
    out.set_bounded(reason.c_str());
}

bool file_http_impl::find_header(const char* name, zcl::string_base& out) {
    std::string value;
    if (!m_reader.getHeader(value, name)) return false;
    out.set_bounded(value.c_str());
    return true;
}

bool file_http_impl::find_header_all(const char* name, std::vector<std::string>& out) {
    // Assigned in any case, so out is emptied when the header is absent, while find_header leaves
    // its out alone.
    out = m_reader.request().allHeaders(name);
    return !out.empty();
}

} // namespace tamberlyne_io
