// The radio directory client: server discovery and choice, GET requests for
// JSON answers through the file-system layer, and the station and category
// records made of them.
#include "player/filesystems/radio/radio_browser.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <numeric>

#include "foundation/kv/exceptions.h"
#include "foundation/kv/json.h"
#include "foundation/kv/net/net_socket.h"
#include "foundation/zcl/utf8.h"
#include "player/filesystems/net/net_proxy.h"
#include "player/filesystems/net/net_request.h"
#include "player/filesystems/radio/radio_cache.h"
#include "sdk/config/config_store.h"
#include "sdk/service/console.h"
#include "sdk/service/exceptions.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/service/tamsort.h"

using namespace tamberlyne_io;

namespace radioBrowser {
namespace {

// query is the centre: it looks a path up in the disk cache and, on a miss, sends it to the server
// kept in g_current_server, which pickServer fills on the first miss and replaces after an I/O
// failure. fetchJSON does the transfer for both query and checkServer. The parsed answer goes to
// parseStreams or list_categories, which drop incomplete elements instead of failing the whole
// answer. Search text and station identifiers enter a path through urlEscape. The server variable
// has no lock, so calls that reach query must stay on one thread.
constexpr double resolver_timeout_seconds = 60;
constexpr std::size_t block_size = 1024;

// Touched only on the radio worker thread.
std::string g_current_server;

// An unset key reads as empty text, which getServers and pickServer take as no directory host and
// ends_with as no usable suffix.
std::string setting(const char* key) {
    return tlyn::configStore::get()->getConfigStringText(key, "");
}

std::string fallback_server(const std::string& host) {
    return "http://" + host;
}

// A reverse-resolved name is used in a URL only when it is a plain host
// name: anything that could end the host part or add user information
// would send the request elsewhere.
bool is_plain_host_name(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '-' || c == '.')) return false;
    return true;
}

// An empty suffix matches nothing here, so with no domain suffix set every server gets its numeric
// form. The size test must come before compare, because the subtraction would wrap around for a
// text shorter than the suffix.
bool ends_with(const std::string& text, const std::string& suffix) {
    return !suffix.empty() && text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The bytes are copied into a local structure because reading them through a cast sockaddr pointer
// would break the language's aliasing rules. An IPv6 address also passes the first size test; its
// family then sends it on to the second. The result is in host byte order, and 0 means that
// neither family matched.
unsigned port_of(const std::vector<uint8_t>& address) {
    if (address.size() >= sizeof(sockaddr_in)) {
        sockaddr_in in{};
        std::copy_n(address.data(), sizeof in, reinterpret_cast<uint8_t*>(&in));
        if (in.sin_family == AF_INET) return ntohs(in.sin_port);
    }
    if (address.size() >= sizeof(sockaddr_in6)) {
        sockaddr_in6 in6{};
        std::copy_n(address.data(), sizeof in6, reinterpret_cast<uint8_t*>(&in6));
        if (in6.sin6_family == AF_INET6) return ntohs(in6.sin6_port);
    }
    return 0;
}

// The server URL of one address; empty when the address is no IP address.
std::string server_for_address(const KV::resolvedAddress& address, const std::string& suffix) {
    try {
        std::string name;
        if (KV::reverseLookup(address.address, name) && ends_with(name, suffix) && is_plain_host_name(name))
            return "https://" + name;
    } catch (const std::exception&) {
        // falls back to the numeric form
    }
    try {
        return "http://" + KV::addressToText(address.address, port_of(address.address));
    } catch (const KV::invalid_input&) {
        return {};
    }
}

std::string string_member(const KV::jsonValue& object, const char* key) {
    const KV::jsonValue* member = object.find(key);
    return member && member->isString() ? member->string() : std::string();
}

int32_t number_member(const KV::jsonValue& object, const char* key) {
    const KV::jsonValue* member = object.find(key);
    if (!member || !member->isNumber()) return 0;
    const double value = member->number();
    // The bounds lie half a unit outside int32_t because rounding follows: 2147483647.4 passes and
    // becomes 2147483647, while 2147483647.5 would round up out of range and gives 0. The negated
    // form also refuses NaN, for which both comparisons are false.
    if (!(value > INT32_MIN - 0.5 && value < INT32_MAX + 0.5)) return 0;
    return static_cast<int32_t>(std::lround(value));
}

// Bytes are compared as unsigned, so UTF-8 bytes from 0x80 up are kept even where char is signed.
// "\t Jazz FM\n" gives "Jazz FM"; a text made wholly of such low bytes gives empty text.
std::string trim_control(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20)
        --end;
    return text.substr(begin, end - begin);
}

// The text is escaped before it joins the path, so a slash stays part of the search term: "AC/DC"
// is sent as "AC%2FDC".
std::vector<stream_t> search(const char* prefix, const std::string& text) {
    return parseStreams(query(prefix + urlEscape(text)));
}

// A null code_key means that the list has no codes: code stays empty and is not required. With a
// key, an entry needs both name and code. An answer that is no array gives an empty list, not an
// exception.
std::vector<category_t> list_categories(const char* path, const char* code_key) {
    std::vector<category_t> out;
    const KV::jsonValue answer = query(path);
    if (!answer.isArray()) return out;
    for (const KV::jsonValue& element : answer.array()) {
        if (!element.isObject()) continue;
        category_t entry;
        entry.name = string_member(element, "name");
        if (code_key) entry.code = string_member(element, code_key);
        entry.stationCount = number_member(element, "stationcount");
        if (entry.name.empty() || (code_key && entry.code.empty())) continue;
        out.push_back(std::move(entry));
    }
    return out;
}

KV::jsonValue parse(const std::string& text) {
    std::size_t position = 0;
    return KV::jsonParse(text.c_str(), position);
}

} // namespace

std::vector<std::string> getServers() {
    std::vector<std::string> servers;
    const std::string host = setting(server_list_host_key);
    if (host.empty()) return servers;
    // Behind a proxy the names cannot be resolved here: only the fallback
    // server is tried, through the proxy.
    if (!tlyn_net::proxy_for_url(fallback_server(host)).empty()) return servers;
    const std::string suffix = setting(service_domain_suffix_key);
    tlyn_net::run_net_operation(
        [&] {
            for (const KV::resolvedAddress& address : KV::resolveHost(host, resolver_timeout_seconds)) {
                // Anything shorter cannot hold even a sockaddr_in, which takes 16 bytes.
                if (address.address.size() < 16) continue;
                std::string server = server_for_address(address, suffix);
                if (!server.empty()) servers.push_back(std::move(server));
            }
        },
        g_abort_dummy);
    return servers;
}

void checkServer(const std::string& base) {
    // This calls fetchJSON directly, because query could answer from the cache without touching
    // the server and could itself call pickServer, from which this check is run.
    const KV::jsonValue root = parse(fetchJSON(base + "/json/config"));
    const KV::jsonValue* name = root.isObject() ? root.find("server_name") : nullptr;
    // A name that could stand for a path or user information is no server
    // name.
    if (!name || !name->isString() || name->string().empty() ||
        name->string().find_first_of("/@\r\n") != std::string::npos)
        throw exception_io_data("The radio directory server did not name itself");
}

std::string pickServer(const std::string& excluded) {
    std::vector<std::string> candidates = getServers();
    const std::size_t n = candidates.size();
    if (n >= 2) {
        std::vector<std::size_t> order(n);
        std::iota(order.begin(), order.end(), 0);
        for (std::size_t j = 0; j < n; ++j) {
            tamsort::random_source random; // a new generator seeded from the clock
            std::swap(order[j], order[random.below(static_cast<uint32_t>(n))]);
        }
        std::vector<std::string> shuffled;
        for (std::size_t k : order)
            shuffled.push_back(candidates[k]);
        candidates = std::move(shuffled);
    }
    const std::string host = setting(server_list_host_key);
    // The list host goes last, so it is tried after every resolved server has failed. It is also
    // the one candidate left when a proxy makes getServers return nothing.
    if (!host.empty()) candidates.push_back(fallback_server(host));
    for (const std::string& candidate : candidates) {
        // query passes the server that has just failed. On the first choice the excluded text is
        // empty and equals no candidate, since each one starts with a scheme.
        if (candidate == excluded) continue;
        try {
            checkServer(candidate);
            return candidate;
        } catch (const std::exception&) {
            // the next candidate
        }
    }
    throw exception_io_net();
}

KV::jsonValue query(const std::string& path) {
    // The cache key is the path without the server, so stored answers stay usable after a change
    // of server.
    const std::string cache_file = cacheFileFor(path);
    std::string text;
    if (cacheRead(cache_file, text)) return parse(text);
    // A cache hit has returned by now, so the cost of choosing a server, at least one request for
    // each candidate tried, is put off until an answer has to be fetched.
    if (g_current_server.empty()) g_current_server = pickServer({});
    try {
        text = fetchJSON(g_current_server + path);
    } catch (const exception_aborted&) {
        // An abort is passed on at once: a cancelled request must not go on to try another server.
        throw;
    } catch (const exception_io&) {
        // The new server is kept for later requests too. If pickServer throws, the assignment does
        // not happen and the old server stays current.
        g_current_server = pickServer(g_current_server);
        text = fetchJSON(g_current_server + path);
    }
    cacheWrite(cache_file, text);
    return parse(text);
}

std::string fetchJSON(const std::string& url) {
    file_ptr file;
    filesystem::g_open_timed(file, url.c_str(), open_mode_read, 0, g_abort_dummy);
    zcl::stringLite type;
    std::string content_type = file->get_content_type(type) ? std::string(type.c_str()) : std::string();
    // Parameters are cut off before the comparison: "application/json; charset=utf-8" becomes
    // "application/json". Without a semicolon substr keeps the whole text, and a missing content
    // type stays empty and fails the test below.
    content_type = content_type.substr(0, content_type.find(';'));
    while (!content_type.empty() && content_type.back() == ' ')
        content_type.pop_back();
    if (!zcl::equals_nocase_ascii_counted(content_type.data(), content_type.size(), "application/json", 16))
        throw exception_io_data("The radio directory answered with something other than JSON");
    std::string text;
    char block[block_size];
    // full counts the whole blocks read so far. After 32769 of them the text has reached
    // answer_limit and is refused, so the longest accepted answer is one byte below the limit. A
    // block of fewer than 1024 bytes is taken as the end.
    for (std::size_t full = 0;; ++full) {
        if (full == answer_limit / block_size) throw exception_io_data("The radio directory's answer is too large");
        const std::size_t got = file->read(block, block_size, g_abort_dummy);
        text.append(block, got);
        if (got < block_size) break;
    }
    return text;
}

std::vector<stream_t> parseStreams(const KV::jsonValue& value) {
    std::vector<stream_t> out;
    if (!value.isArray()) return out;
    for (const KV::jsonValue& element : value.array()) {
        if (!element.isObject()) continue;
        stream_t station;
        station.name = trim_control(string_member(element, "name"));
        station.url = string_member(element, "url");
        station.homepage = string_member(element, "homepage");
        station.favicon = string_member(element, "favicon");
        station.codec = string_member(element, "codec");
        station.stationuuid = string_member(element, "stationuuid");
        station.bitrate = number_member(element, "bitrate");
        station.clickcount = number_member(element, "clickcount");
        // The name is tested after trimming, so a blank one counts as missing. A missing homepage,
        // favicon or codec just stays empty, and a missing number stays 0.
        if (station.name.empty() || station.url.empty() || station.stationuuid.empty()) continue;
        if (!tlyn_net::is_openable_web_url(station.url)) {
            // The name comes from the directory, so it is escaped for the console: a line break
            // inside it shows as %0A instead of starting a new line.
            console_broadcast(("Radio directory: ignoring a station whose address is no web address: " +
                               urlEscape(station.name))
                                  .c_str());
            continue;
        }
        out.push_back(std::move(station));
    }
    return out;
}

std::vector<stream_t> searchByName(const std::string& text) {
    // For "  jazz fm " begin is 2 and the last other character is at 8, so 7 characters remain:
    // "jazz fm". Text of spaces alone has no such position and is searched as empty text.
    const std::size_t begin = text.find_first_not_of(' ');
    const std::string trimmed =
        begin == std::string::npos ? std::string() : text.substr(begin, text.find_last_not_of(' ') - begin + 1);
    return search("/json/stations/byname/", trimmed);
}
std::vector<stream_t> searchByTag(const std::string& text) {
    return search("/json/stations/bytagexact/", text);
}
std::vector<stream_t> searchByCountry(const std::string& text) {
    return search("/json/stations/bycountryexact/", text);
}
std::vector<stream_t> searchByLanguage(const std::string& text) {
    return search("/json/stations/bylanguageexact/", text);
}

std::vector<category_t> listTags() {
    return list_categories("/json/tags?limit=1000000", nullptr);
}
std::vector<category_t> listLanguages() {
    return list_categories("/json/languages", "iso_639");
}
std::vector<category_t> listCountries() {
    return list_categories("/json/countries", "iso_3166_1");
}

std::vector<std::string> listValues(int type) {
    std::vector<category_t> entries;
    switch (type) {
    case 0: entries = listCountries(); break;
    case 1: entries = listLanguages(); break;
    case 2: entries = listTags(); break;
    default: return {};
    }
    std::vector<std::string> names;
    // Names are compared byte by byte, so spellings that differ in case stay separate. The first
    // of several equal names keeps its place.
    for (category_t& entry : entries)
        if (std::find(names.begin(), names.end(), entry.name) == names.end()) names.push_back(std::move(entry.name));
    return names;
}

// The request itself is the report, and its parsed answer is discarded. Because it goes through
// query, a second report of the same station while the first answer is fresh in the cache is not
// sent.
void reportClick(const std::string& stationuuid) {
    try {
        query("/json/url/" + urlEscape(stationuuid));
    } catch (const std::exception& e) {
        console_broadcast((std::string("radio-browser ping failure: ") + e.what()).c_str());
    }
}

// number_member gives 0 for a missing number, so an unknown value shows as blank rather than as
// "0".
std::string numberText(int32_t value) {
    return value > 0 ? std::to_string(value) : std::string();
}

std::string urlEscape(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // isalnum depends on the C locale and may accept bytes from 0x80 up; the second test makes
        // sure that those are escaped. The two UTF-8 bytes of "é" become "%C3%A9".
        if (std::isalnum(c) && c < 0x80) {
            out += static_cast<char>(c);
        } else if (std::string_view("_-!.~'()*").find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string currentServer() {
    return g_current_server;
}

// The next query that misses the cache then chooses a server anew.
void resetCurrentServer() {
    g_current_server.clear();
}

} // namespace radioBrowser
