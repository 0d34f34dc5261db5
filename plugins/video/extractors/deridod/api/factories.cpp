/*
 * Each factory answers a URL with a feed provider, or with null when the URL is not one it takes.
 * The two item factories want their own scheme and exactly the site's domain, and pass the URL on
 * as it came. The channel factory accepts web addresses and rebuilds them from the path alone.
 */
#include "plugins/video/extractors/deridod/api/factories.h"

#include <algorithm>

#include "plugins/video/core/site_constants.h"

namespace task::extractor {

namespace {

bool IsInternal(const util::Url& url, const char* scheme) {
    return url.scheme() == scheme && url.host() == site::site_domain;
}

// The web host with the given path and nothing else.
util::Url WebPage(std::vector<std::string> segments) {
    util::Url page;
    page.Parse(site::site_web_origin);
    page.SetPath(std::move(segments));
    return page;
}

} // namespace

DeridodChannelItemsFactory::DeridodChannelItemsFactory() : FactoryImpl("Deridod: Channel Items") {}

std::shared_ptr<FeedProvider> DeridodChannelItemsFactory::Create(util::Url url) {
    TestFeed();
    if (!IsInternal(url, "channel")) return nullptr;
    return MakeProvider(std::move(url));
}

DeridodPlaylistItemsFactory::DeridodPlaylistItemsFactory() : FactoryImpl("Deridod: Playlist Items") {}

std::shared_ptr<FeedProvider> DeridodPlaylistItemsFactory::Create(util::Url url) {
    TestFeed();
    if (!IsInternal(url, "playlist")) return nullptr;
    return MakeProvider(std::move(url));
}

DeridodChannelFactory::DeridodChannelFactory() : FactoryImpl("Deridod: Channel") {}

std::shared_ptr<FeedProvider> DeridodChannelFactory::Create(util::Url url) {
    TestFeed();
    if (url.scheme() != "http" && url.scheme() != "https") return nullptr;
    if (!url.HostMatches({site::site_domain, site::site_nocookie_domain})) return nullptr;
    const auto& segments = url.path();
    if (segments.size() == 1) {
        const std::string& only = segments[0];
        // Without this list "/watch" would pass for a user name and become "/user/watch".
        for (const char* reserved : {"watch", "results", "logout", "redirect", "playlist"})
            if (only == reserved) return nullptr;
        if (!only.empty() && only[0] == '@') return MakeProvider(WebPage({only}));
        return MakeProvider(WebPage({"user", only}));
    }
    // The marker may stand at any depth and what follows the id is cut off: "/a/channel/X/videos"
    // becomes "/channel/X". An empty path ends here with null.
    const auto kind = std::find_if(segments.begin(), segments.end(),
                                   [](const std::string& s) { return s == "channel" || s == "user"; });
    if (kind == segments.end() || kind + 1 == segments.end()) return nullptr;
    // Reading kind[2] relies on the check above, which proved that kind[1] exists.
    if (kind + 2 != segments.end() && kind[2] == "live") return nullptr;
    return MakeProvider(WebPage({*kind, kind[1]}));
}

} // namespace task::extractor
