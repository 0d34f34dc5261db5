// The music catalogue service the album maker asks: the text of a release
// search, the request paths of a search and of a release's track list, the
// spacing that keeps two requests at least two seconds apart, and the
// requests themselves with their replies read into release records.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plugins/video/core/abort.h"
#include "plugins/video/feeds/messages/release_db.pb.h"

namespace zu::album {

// The service's host, reached over HTTPS with certificate checks.
inline constexpr const char* kServiceHost = "musicmeta.test";
// What the service is told it talks to.
inline constexpr const char* kServiceUserAgent =
    "tam_deridod-album-maker/3.9.6 ( album-maker@tamberlyne.invalid )";

// Free query mode: the query as typed. Otherwise "artist:" and the artist,
// " AND " when both are given, "release:" and the album; nothing escaped.
std::string SearchQuery(const std::string& artist, const std::string& album, const std::string& query,
                        bool free_query);
// Letters, digits, "-", ".", "_" and "~" stay, a space becomes "+", every
// other byte "%XX" (upper-case hex).
std::string FormEncode(const std::string& text);
std::string ReleaseSearchPath(const std::string& query);
// Release identifiers are 36 characters of hexadecimal digits and dashes;
// anything else (a "/", "?" or ".." in a reply) never reaches a request
// path: none then.
bool IsReleaseId(const std::string& id);
std::optional<std::string> ReleaseLookupPath(const std::string& id);

// Two requests start at least two seconds apart, counted from the end of the
// one before. A monotonic clock in milliseconds, 64 bits, so that no uptime
// turns the wait into days; before the first request there is none.
class RequestSpacing {
public:
    static constexpr int64_t kSpacingMs = 2000;
    using Clock = std::function<int64_t()>;

    // The system's monotonic clock when clock is empty.
    explicit RequestSpacing(Clock clock = {});
    // The wait before a request now, from 1 to 2000 ms; none when the last
    // request ended 2 s ago or more, or there was none. Any thread.
    std::optional<int64_t> DelayNow() const;
    // Marks the end of a request, successful or not. Any thread.
    void RequestEnded();

private:
    static constexpr int64_t kNone = INT64_MIN;
    Clock m_clock;
    std::atomic<int64_t> m_lastEnd{kNone};
};

// The one spacing of the process, shared by searches and lookups.
RequestSpacing& TheRequestSpacing();

// Fetches a path of the service and parses the reply. Any thread but the
// main one. Throws what the fetch throws; exception_aborted once the token
// fires.
using ReplyFetcher = std::function<std::string(const std::string& url, std::optional<int64_t> delay_ms,
                                               const util::abort::Abort& token)>;
// Through the plug-in's data providers, with the user agent and the delay.
std::string FetchFromService(const std::string& url, std::optional<int64_t> delay_ms,
                             const util::abort::Abort& token);

// The releases a search finds; empty after a failure, which is logged as
// "could not retrieve release info: " and its reason.
std::vector<release_db::Release> RequestAlbums(const std::string& query, const util::abort::Abort& token,
                                               RequestSpacing& spacing = TheRequestSpacing(),
                                               const ReplyFetcher& fetch = FetchFromService);
// The release's media with their tracks filled from a lookup; false after a
// failure (logged the same way) or for an identifier that is refused.
bool RequestTracks(release_db::Release& release, const util::abort::Abort& token,
                   RequestSpacing& spacing = TheRequestSpacing(),
                   const ReplyFetcher& fetch = FetchFromService);

} // namespace zu::album
