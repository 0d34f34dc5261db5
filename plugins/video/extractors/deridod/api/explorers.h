// The explorers of the plug-in's internal channel and playlist URLs
// ("channel://" and "playlist://" on the site's domain, with "id"): a
// playlist lists its videos, a channel its playlists or, with the option
// "get_uploads", its uploaded videos, one Data API page per run. With the
// option "use_yt_rss" the uploads and the playlist's videos come from the
// site's Atom feed instead, read by a job of the task's pool.
//
// Options: "get_uploads" (false), "use_yt_rss" (false) and "uploads_url"
// (the uploads playlist's web URL when the caller knows it already).
//
// Threads: an explorer lives for one run on the thread that explores the
// provider (the caller's for Run, a pool worker for Start).
#pragma once

#include <string>

#include "plugins/video/extractors/deridod/api/feed.h"
#include "plugins/video/tasks/extractors.h"

namespace task::extractor {

class deridod_api_channel_items : public deridod_api_feed {
public:
    using deridod_api_feed::deridod_api_feed;

    // The channel named by the feed URL's "id" (empty when absent).
    void Run();
    // One page of the channel's playlists.
    void ExplorePlaylists(const std::string& id);
    // Hands the uploads playlist (its web URL) to the feed factories, whose
    // provider explores it later; failures are error lines of the log.
    void ExploreUploads(const std::string& uploads);
};

class deridod_api_playlist_items : public deridod_api_feed {
public:
    using deridod_api_feed::deridod_api_feed;

    // One page of the playlist named by the feed URL's "id".
    void Run();
};

// The shown URL is the feed's page on the web host: "/channel/<id>" and
// "/playlist?list=<id>"; the feed URL itself without an "id".
class DeridodChannelItemsProvider final : public ProviderImpl<FeedProvider, deridod_api_channel_items> {
public:
    using ProviderImpl::ProviderImpl;
    util::Url GetCanonicalUrl() override;
};

class DeridodPlaylistItemsProvider final : public ProviderImpl<FeedProvider, deridod_api_playlist_items> {
public:
    using ProviderImpl::ProviderImpl;
    util::Url GetCanonicalUrl() override;
};

} // namespace task::extractor
