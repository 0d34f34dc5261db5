/*
 * Chooses, as the last step of a lookup, between the provider already found and one that runs the
 * program around it. Whenever a condition fails, the found provider goes back unchanged, even when
 * it is empty. The path and the filter are asked for on each lookup, so a changed setting affects
 * the next URL but not providers already made.
 */
#include "plugins/video/ytdl/program/providers.h"

#include "plugins/video/ytdl/program/listing.h"
#include "plugins/video/ytdl/program/runner.h"

namespace task::extractor {

namespace {

bool IsWeb(const util::Url& url) {
    return url.scheme() == "http" || url.scheme() == "https";
}

} // namespace

std::shared_ptr<PageProvider> WrapPageProvider(std::shared_ptr<PageProvider> found, const util::Url& url,
                                               bool totallySure) {
    auto& program = ytdl::TheYoutubeDl();
    if (program.GetPath().empty() || !IsWeb(url)) return found;
    // The pseudo-URL host skips the filter and totallySure. For other hosts a totally sure match
    // keeps its own provider even if the filter allows the host.
    if (url.host() == kYoutubeDlHost || (!totallySure && program.IsHostAllowed(url.host())))
        return std::make_shared<YoutubeDlPageProvider>(std::move(found), url);
    return found;
}

std::shared_ptr<FeedProvider> WrapFeedProvider(std::shared_ptr<FeedProvider> found, const util::Url& url,
                                               bool withoutYoutubeDl) {
    auto& program = ytdl::TheYoutubeDl();
    if (program.GetPath().empty()) return found;
    // Playlist and search pseudo-URLs keep the provider found for them, whatever the filter says.
    if (IsPseudoUrl(url, "playlist") || IsPseudoUrl(url, "search")) return found;
    if (!withoutYoutubeDl && IsWeb(url) && program.IsHostAllowed(url.host()))
        return std::make_shared<YoutubeDlPlaylistProvider>(std::move(found), url);
    return found;
}

util::Url YoutubeDlPlaylistItemsProvider::GetCanonicalUrl() {
    const auto query = util::QueryParams::Parse(url.query());
    // Without a "url" parameter there is no playlist to name, so the page's own URL is the answer.
    if (!query.Contains("url")) return url;
    util::Url playlist;
    playlist.Parse(query.Get("url"));
    return playlist;
}

} // namespace task::extractor
