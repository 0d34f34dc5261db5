/*
 * Explores internal channel and playlist feed URLs, choosing the source from the context's
 * options. Each Run takes the "id" from the feed URL, then either posts a feed-reading job to the
 * scheduler or builds a Data API request and passes it to NextPage. Channel uploads take a longer
 * way: the uploads playlist is found first, then handed to another feed provider. The two provider
 * classes map the same feed URLs back to web pages for display.
 */
#include "plugins/video/extractors/deridod/api/explorers.h"

#include <memory>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/inet/media/media.h"
#include "plugins/video/extractors/deridod/rss.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/notification.h"
#include "plugins/video/core/site_constants.h"

namespace task::extractor {

namespace {

using Severity = util::log::Severity;

// "id" of the feed URL; "" when absent.
std::string FeedId(const util::Url& feed) {
    return util::QueryParams::Parse(feed.query()).Get("id");
}

bool Option(const ctx::Context& options, const char* name) {
    return ctx::GetBool(options, name).value_or(false);
}

// data_api_origin + path with the parameters in order.
util::Url ApiRequest(const char* path, const std::vector<std::pair<std::string, std::string>>& parameters) {
    util::QueryParams query;
    for (const auto& [key, value] : parameters)
        query.SetString(key, value);
    util::Url url;
    url.Parse(std::string(site::data_api_origin) + path);
    url.SetQuery(query.ToString());
    return url;
}

} // namespace

// "use_yt_rss" is tested before anything else, so with it set no Data API request is made here and
// "uploads_url" is ignored. The feed covers uploads only, which is why a plain channel listing is
// refused with a result line.
void deridod_api_channel_items::Run() {
    const std::string id = FeedId(address);
    const bool uploads = Option(*context, "get_uploads");
    if (Option(*context, "use_yt_rss")) {
        if (!uploads) {
            callback->AddResultLine(sa::Notification::ERROR, "channels cannot be explored via RSS method");
            return;
        }
        deridod_rss::Post(callback->GetScheduler(), deridod_rss::channel, id);
        return;
    }
    if (!uploads) {
        ExplorePlaylists(id);
        return;
    }
    // A playlist URL given by the caller saves the channel lookup below.
    std::string playlist = ctx::GetStringOr(*context, "uploads_url", "");
    if (playlist.empty()) {
        auto media = std::make_shared<sa::Media>();
        deridod_api_channels lookup({{id, media}}, 2, *callback, *context);
        // The channel's feed is its uploads playlist: without it, nothing.
        lookup.required = true;
        lookup.Lookup();
        // Lookup writes into the shared media object, so the property can be read only after it
        // returns.
        auto found = sa::GetMediaProperty(*media, sa::Property::playlist_url);
        if (!found) {
            callback->Log(Severity::error) << "failed to get channel's uploads playlist URL";
            return;
        }
        playlist = *found;
    }
    ExploreUploads(playlist);
}

void deridod_api_channel_items::ExplorePlaylists(const std::string& id) {
    NextPage(ApiRequest(data_api_playlists_path, {{"channelId", id}, {"part", PartList(11)}}), 0);
}

// Rebuilds the playlist URL from its "list" value alone, so other parameters are dropped: a query
// of "v=a&list=b" becomes "list=b" on the site's playlist page. That plain form is what the
// factories are asked about. Each failure is logged and ends the run without a provider being
// started.
void deridod_api_channel_items::ExploreUploads(const std::string& uploads) {
    util::Url given;
    given.Parse(uploads);
    if (!given.valid()) {
        callback->Log(Severity::error) << "invalid playlist URL: " << uploads;
        return;
    }
    const auto query = util::QueryParams::Parse(given.query());
    if (!query.Contains("list")) {
        callback->Log(Severity::error) << "failed to get playlist ID from URL: " << uploads;
        return;
    }
    util::QueryParams list;
    list.SetString("list", query.Get("list"));
    util::Url playlist;
    playlist.Parse(site::site_playlist_url);
    playlist.SetQuery(list.ToString());
    // The registered factories only: the outside program is not asked.
    auto provider = FindFeedProvider(playlist, true);
    if (!provider) {
        callback->Log(Severity::error) << "failed to find extractor for " << playlist.ToString();
        return;
    }
    provider->Start(*callback);
}

void deridod_api_playlist_items::Run() {
    const std::string id = FeedId(address);
    if (Option(*context, "use_yt_rss")) {
        deridod_rss::Post(callback->GetScheduler(), deridod_rss::playlist, id);
        return;
    }
    NextPage(ApiRequest(data_api_playlist_items_path, {{"playlistId", id}, {"part", PartList(9)}}), 0);
}

// An empty "id" counts as absent here, since FeedId gives "" for both, and the feed URL is
// returned unchanged.
util::Url DeridodChannelItemsProvider::GetCanonicalUrl() {
    const std::string id = FeedId(url);
    if (id.empty()) return url;
    util::Url page;
    page.Parse(site::site_channel_url);
    page.SetPath({"channel", id});
    return page;
}

util::Url DeridodPlaylistItemsProvider::GetCanonicalUrl() {
    const auto query = util::QueryParams::Parse(url.query());
    // Tests for the parameter's presence, not its content: unlike the channel's version, an "id"
    // that is present but empty still leads to the playlist page.
    if (!query.Contains("id")) return url;
    util::QueryParams list;
    list.SetString("list", query.Get("id"));
    util::Url page;
    page.Parse(site::site_playlist_url);
    page.SetQuery(list.ToString());
    return page;
}

} // namespace task::extractor
