// The client of the radio station directory's JSON interface: finding and
// checking its servers, station searches, category lists and click reports.
// Answers go through the one-hour disk cache (radio_cache.h). Every call is
// made on the radio worker thread (radio_worker.h), one at a time; the
// current server has no lock for that reason. Failures throw the SDK's I/O
// exceptions; JSON syntax errors throw KV::invalid_input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace KV {
class jsonValue;
}

namespace radioBrowser {

// One station of the directory.
struct stream_t {
    std::string name; // bytes 0x20 and below removed at both ends
    std::string url;  // only http and https URLs without control characters
    std::string homepage;
    std::string favicon;
    std::string codec;
    std::string stationuuid;
    int32_t bitrate = 0; // kbit/s, 0 when unknown
    int32_t clickcount = 0;
};

// One entry of a country, language or tag list; code is empty for tags.
struct category_t {
    std::string name;
    std::string code;
    int32_t stationCount = 0;
};

// The settings that name the directory: the host under which it publishes
// the addresses of its servers, and the domain suffix (".example.org") of
// its servers' own names. Both empty by default: then no server is found and
// every request fails with exception_io_net without resolving anything.
inline constexpr const char* server_list_host_key = "radio.serverListHost";
inline constexpr const char* service_domain_suffix_key = "radio.serviceDomainSuffix";

// Server base URLs in resolver order: "https://" + the reverse-resolved name
// when it ends with the domain suffix, else "http://" + the numeric address.
// Empty when the host is not set or a proxy applies to it.
std::vector<std::string> getServers();
// Returns when the server's configuration answer names the server; throws
// otherwise (exception_io_data for a wrong answer).
void checkServer(const std::string& base);
// The first server in random order, then the server-list host over plain
// HTTP, that passes checkServer, skipping `excluded`; exception_io_net when
// none does.
std::string pickServer(const std::string& excluded);
// The answer to the path from the cache, else from the current server (one
// retry on another server after an I/O failure), parsed.
KV::jsonValue query(const std::string& path);
// The answer text of a URL: it must be served as application/json and be
// shorter than answer_limit bytes, else exception_io_data.
std::string fetchJSON(const std::string& url);
inline constexpr std::size_t answer_limit = 32769u * 1024u;

// The stations of a JSON array; elements without name, playable URL or
// identifier are dropped (a refused URL with one console line).
std::vector<stream_t> parseStreams(const KV::jsonValue& value);

std::vector<stream_t> searchByName(const std::string& text);
std::vector<stream_t> searchByTag(const std::string& text);
std::vector<stream_t> searchByCountry(const std::string& text);
std::vector<stream_t> searchByLanguage(const std::string& text);

std::vector<category_t> listTags();
std::vector<category_t> listLanguages();
std::vector<category_t> listCountries();
// The distinct names of a list (0 countries, 1 languages, 2 tags) in the
// server's order; another type gives none.
std::vector<std::string> listValues(int type);

// Tells the directory that the station plays; failures go to the console.
// Never throws.
void reportClick(const std::string& stationuuid);

// The decimal text of a value above 0, else empty text.
std::string numberText(int32_t value);

// Letters, digits and "_-!.~'()*" as they are, every other byte as %XX.
std::string urlEscape(std::string_view text);

// The current server; empty before the first request that reached the
// network. resetCurrentServer forgets it (tests).
std::string currentServer();
void resetCurrentServer();

} // namespace radioBrowser
