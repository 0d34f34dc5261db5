/*
 * Turns an address that names a playlist into the canonical playlist address, and that into a
 * single feed item. Create rebuilds the URL from the "list" value alone, so Run can read the id
 * back from the address's query; Run then fills one medium through the Data API lookup and reports
 * it.
 */
#include "plugins/video/extractors/deridod/playlist.h"

#include <map>

#include "plugins/video/extractors/deridod/data_api.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/core/site_constants.h"

namespace task::extractor {

DeridodPlaylistFactory::DeridodPlaylistFactory() : FactoryImpl("Deridod: Playlist") {}

std::shared_ptr<FeedProvider> DeridodPlaylistFactory::Create(util::Url url) {
    TestFeed();
    if (url.scheme() != "http" && url.scheme() != "https") return nullptr;
    static const std::vector<std::string> domains{site::site_domain, site::site_short_domain,
                                                  site::site_nocookie_domain};
    if (!url.HostMatches(domains)) return nullptr;
    const auto list = util::QueryParams::Parse(url.query()).TryGet("list");
    if (!list) return nullptr;
    util::QueryParams query;
    query.SetString("list", list->second);
    url.Parse(site::site_playlist_url + "?" + query.ToString());
    return MakeProvider(std::move(url));
}

void deridod_playlist::Run() {
    const std::string id = util::QueryParams::Parse(address.query()).Get("list");
    auto media = std::make_shared<sa::Media>();
    media->props.Set("streams_count", "0");
    deridod_api_playlists lookup({{id, media}}, *callback, *context);
    lookup.Lookup();
    // The lookup was given one pair, so the last entry is this playlist. A medium without "url"
    // counts as not found, and the run ends with nothing reported.
    const sa::MediaPtr found = lookup.entries.back().second;
    if (!found->props.Has("url")) return;
    ApplyMediaProperties(*callback, *found);
    found->props.Set("feed_item", "true");
    found->props.Set("site", "Deridod");
    callback->OnMediaFound({found});
}

} // namespace task::extractor
