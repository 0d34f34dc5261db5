/*
 * Turns search texts and release ids into HTTPS requests to the catalogue service, and its XML
 * replies into release records. RequestAlbums and RequestTracks take the same route: build the
 * path, ask the spacing for a delay, fetch, mark the end, then parse. Unless a caller passes its
 * own, both use one process-wide RequestSpacing, which remembers when the last request ended.
 * Failures become an error line and an empty or false result, while an abort leaves as an
 * exception.
 */
#include "plugins/video/album/maker/service/release_service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "plugins/video/core/ctx.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/text/xml_node.h"
#include "plugins/video/feeds/messages/album_results.h"
#include "plugins/video/inet/providers/resource_reads.h"
#include "sdk/service/exceptions.h"

namespace zu::album {

using util::log::Logger;
using util::log::Severity;

namespace {

// Replies of the service are small; a larger one is not what was asked.
constexpr uint64_t kReplyLimit = 16u << 20;

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string ServiceUrl(const std::string& path) {
    return std::string("https://") + kServiceHost + path;
}

// Parses the reply; throws when it is no XML document.
util::XmlNode Document(const std::string& body) {
    util::XmlNode root;
    if (!root.LoadText(body)) throw std::runtime_error("the reply is not an XML document");
    return root;
}

void LogFailure(const std::exception& e) {
    Logger(Severity::error) << "could not retrieve release info: " << e.what();
}

} // namespace

std::string SearchQuery(const std::string& artist, const std::string& album, const std::string& query,
                        bool free_query) {
    if (free_query) return query;
    std::string text;
    if (!artist.empty()) text += "artist:" + artist;
    // Written only between two given parts: an album alone gives "release:Animals", and two empty
    // texts give an empty query.
    if (!artist.empty() && !album.empty()) text += " AND ";
    if (!album.empty()) text += "release:" + album;
    return text;
}

std::string FormEncode(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // Where char is signed, the byte 0xC3 would be negative and format as FFFFFFC3; the cast
        // keeps it at C3.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
            b == '.' || b == '_' || b == '~') {
            out += c;
        } else if (b == ' ') {
            out += '+';
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", b);
            out += hex;
        }
    }
    return out;
}

std::string ReleaseSearchPath(const std::string& query) {
    // Encoding keeps a typed "&" (sent as "%26") from starting another request parameter.
    return "/ws/2/release/?limit=100&query=" + FormEncode(query);
}

bool IsReleaseId(const std::string& id) {
    // Checks length and alphabet, not where the dashes stand; no accepted character can end the
    // path segment or begin a query.
    return id.size() == 36 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
           });
}

std::optional<std::string> ReleaseLookupPath(const std::string& id) {
    if (!IsReleaseId(id)) return std::nullopt;
    return "/ws/2/release/" + id + "?inc=recordings";
}

RequestSpacing::RequestSpacing(Clock clock) : m_clock(clock ? std::move(clock) : Clock(SteadyMs)) {}

std::optional<int64_t> RequestSpacing::DelayNow() const {
    const int64_t last = m_lastEnd.load();
    // Tested before the subtraction, because taking INT64_MIN from the clock could overflow.
    if (last == kNone) return std::nullopt;
    const int64_t elapsed = m_clock() - last;
    if (elapsed >= kSpacingMs) return std::nullopt;
    // A clock that went back counts as no time passed.
    return std::clamp<int64_t>(kSpacingMs - elapsed, 1, kSpacingMs);
}

void RequestSpacing::RequestEnded() {
    m_lastEnd.store(m_clock());
}

RequestSpacing& TheRequestSpacing() {
    static RequestSpacing spacing;
    return spacing;
}

std::string FetchFromService(const std::string& url, std::optional<int64_t> delay_ms,
                             const util::abort::Abort& token) {
    auto options = ctx::CreateMutableMT(nullptr);
    options->Set("user_agent", kServiceUserAgent);
    if (delay_ms) options->Set("initial_request_delay_ms", std::to_string(*delay_ms));
    return data::provider::wrapper::GetText(options, url, token, kReplyLimit).body;
}

std::vector<release_db::Release> RequestAlbums(const std::string& query, const util::abort::Abort& token,
                                               RequestSpacing& spacing, const ReplyFetcher& fetch) {
    std::string body;
    try {
        const auto delay = spacing.DelayNow();
        try {
            body = fetch(ServiceUrl(ReleaseSearchPath(query)), delay, token);
        } catch (...) {
            // A failed fetch also occupied the service, so its end is marked before the outer
            // handlers sort the exception.
            spacing.RequestEnded();
            throw;
        }
        // Marked before parsing, so the time spent on a large reply counts towards the wait
        // instead of adding to it.
        spacing.RequestEnded();
        const util::XmlNode root = Document(body);
        return messages::ReleasesOfReply(root);
    } catch (const tamberlyne_io::exception_aborted&) {
        throw;
    } catch (const std::exception& e) {
        // Runs before the log line: if the token has fired, an abort that surfaced as some other
        // error leaves as an abort and is not reported as a failed search.
        token.Check();
        LogFailure(e);
        return {};
    }
}

bool RequestTracks(release_db::Release& release, const util::abort::Abort& token, RequestSpacing& spacing,
                   const ReplyFetcher& fetch) {
    // A refused id returns before the spacing is touched, so it delays no later request.
    const auto path = ReleaseLookupPath(release.id());
    if (!path) {
        Logger(Severity::error) << "could not retrieve release info: invalid release id";
        return false;
    }
    try {
        const auto delay = spacing.DelayNow();
        std::string body;
        try {
            body = fetch(ServiceUrl(*path), delay, token);
        } catch (...) {
            spacing.RequestEnded();
            throw;
        }
        spacing.RequestEnded();
        // Document throws on a reply that is not XML before FillTracks is entered, so the release
        // is then unchanged.
        messages::FillTracks(release, Document(body));
        return true;
    } catch (const tamberlyne_io::exception_aborted&) {
        throw;
    } catch (const std::exception& e) {
        token.Check();
        LogFailure(e);
        return false;
    }
}

} // namespace zu::album
