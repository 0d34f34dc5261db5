// The plug-in's extractor factories and the process-wide objects built with
// them, in one translation unit so that their static initialisers run, and
// the factories register, in the order of this file. The service registry
// hands out the factories of one class in registration order, which decides
// which factory is asked first.
//
// Factories whose sites are still to come keep their place, name and
// identifiers: their Create writes the trace line of the test and takes
// nothing. The provider and extractor classes they name are declared only.
#include <boost/regex.hpp>
#include <limits>
#include <stdexcept>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/extractors/deridod/api/factories.h"
#include "plugins/video/extractors/deridod/api/search_provider.h"
#include "plugins/video/extractors/deridod/deridod_page_factory.h"
#include "plugins/video/extractors/deridod/playlist.h"
#include "plugins/video/inet/plugin_constants.h"
#include "plugins/video/core/site_constants.h"
#include "plugins/video/tasks/extractors.h"
#include "plugins/video/ytdl/registration.h"
#include "plugins/video/ytdl/program/listing.h"
#include "plugins/video/ytdl/program/providers.h"
#include "plugins/video/ytdl/sites/s3_site.h"
#include "plugins/video/ytdl/sites/web_search.h"
#include "plugins/video/ytdl/s2_site.h"

namespace task::extractor {

namespace {

// The main site's display name, the first piece of its factories' names.
std::string Deridod(const char* kind = "") {
    return std::string("Deridod") + kind;
}

} // namespace

// ---- the factories ----

// A page factory whose site is still to come.
template <typename Provider> class PendingPageFactory : public FactoryImpl<PageFactory, Provider> {
public:
    using FactoryImpl<PageFactory, Provider>::FactoryImpl;
    std::shared_ptr<PageProvider> Create(util::Url, bool totallySure) override {
        this->TestPage(totallySure);
        return nullptr;
    }
};

// A feed factory whose site is still to come.
template <typename Provider> class PendingFeedFactory : public FactoryImpl<FeedFactory, Provider> {
public:
    using FactoryImpl<FeedFactory, Provider>::FactoryImpl;
    std::shared_ptr<FeedProvider> Create(util::Url) override {
        this->TestFeed();
        return nullptr;
    }
};

// A search factory: it answers to URLs of the scheme "search" whose host
// matches one of its identifiers (a host matches an identifier when its last
// labels equal it, so sub-domains of an identifier match too).
template <typename Provider>
class SearchFactoryImpl : public PendingFeedFactory<Provider>, public SearchIdentifiers {
public:
    SearchFactoryImpl(std::string name, std::vector<std::string> identifiers)
        : PendingFeedFactory<Provider>(std::move(name)), identifiers(std::move(identifiers)) {}
    bool IsSearchFor(const util::Url& url) const override {
        return url.scheme() == "search" && url.HostMatches(identifiers);
    }

protected:
    const std::vector<std::string> identifiers;
};

// A search factory of the main site's data API over the search extractor X:
// it takes the search URLs of its hosts, unchanged.
template <typename X> class DeridodSearchFactoryImpl : public SearchFactoryImpl<DeridodSearchProvider<X>> {
public:
    using SearchFactoryImpl<DeridodSearchProvider<X>>::SearchFactoryImpl;
    std::shared_ptr<FeedProvider> Create(util::Url url) override {
        this->TestFeed();
        if (!this->IsSearchFor(url)) return nullptr;
        return this->MakeProvider(std::move(url));
    }
};

// A search factory answering to one pseudo-host exactly.
template <typename Provider>
class PseudoHostSearchFactory : public PendingFeedFactory<Provider>, public SearchIdentifiers {
public:
    PseudoHostSearchFactory(std::string name, std::string host)
        : PendingFeedFactory<Provider>(std::move(name)), host(std::move(host)) {}
    bool IsSearchFor(const util::Url& url) const override {
        return url.scheme() == "search" && url.host() == host;
    }

protected:
    const std::string host;
};

class YoutubeDlSearchFactory : public PseudoHostSearchFactory<YoutubeDlSearchProvider> {
public:
    YoutubeDlSearchFactory() : PseudoHostSearchFactory("youtube-dl Search", "youtube-dl") {}
    std::shared_ptr<FeedProvider> Create(util::Url url) override;
};

class YoutubeDlPlaylistItemsFactory : public PendingFeedFactory<YoutubeDlPlaylistItemsProvider> {
public:
    YoutubeDlPlaylistItemsFactory() : PendingFeedFactory("youtube-dl Playlist Items") {}
    std::shared_ptr<FeedProvider> Create(util::Url url) override;
};

// ---- registration, in this order ----

namespace {

// 1 to 3: the second and third sites.
service_factory_single_t<S2PageFactory> g_s2Page;
service_factory_single_t<S2FeedFactory> g_s2Feed;
service_factory_single_t<S3Factory> g_s3;
// 4 to 11: the main site's lists.
service_factory_single_t<DeridodChannelItemsFactory> g_channelItems;
service_factory_single_t<DeridodPlaylistItemsFactory> g_playlistItems;
service_factory_single_t<DeridodSearchFactoryImpl<deridod_api_search_channel>>
    g_searchChannel(Deridod(": Search (API:Channel)"),
                    std::vector<std::string>{"deridod.api.channel", "deridod.channel"});
service_factory_single_t<DeridodSearchFactoryImpl<deridod_api_search_mixed>>
    g_searchMixed(Deridod(": Search (API:Mixed)"),
                  std::vector<std::string>{"deridod.api", site::site_domain});
service_factory_single_t<DeridodSearchFactoryImpl<deridod_api_search_playlist>>
    g_searchPlaylist(Deridod(": Search (API:Playlist)"),
                     std::vector<std::string>{"deridod.api.playlist", "deridod.playlist"});
service_factory_single_t<DeridodSearchFactoryImpl<deridod_api_search_related>>
    g_searchRelated(Deridod(": Search (API:Related to Video ID)"),
                    std::vector<std::string>{"deridod.api.related", "deridod.related"});
service_factory_single_t<DeridodSearchFactoryImpl<deridod_api_search_video>>
    g_searchVideo(Deridod(": Search (API:Video)"),
                  std::vector<std::string>{"deridod.api.video", "deridod.video"});
service_factory_single_t<DeridodChannelFactory> g_channel;
// 12: searches through the outside program.
service_factory_single_t<YoutubeDlSearchFactory> g_ytdlSearch;
// Here comes the main site's start-up service (an init_stage_callback),
// once its extractor is built.
// 13 and 14: the main site's pages and playlists.
service_factory_single_t<DeridodPageFactory> g_page;
service_factory_single_t<DeridodPlaylistFactory> g_playlist;
// The outside program's log channel is util::log::ChannelLogger("youtube-dl").
// 15: playlist pages through the outside program.
service_factory_single_t<YoutubeDlPlaylistItemsFactory> g_ytdlPlaylistItems;

// "h:mm:ss", "m:ss" or "s", compiled once.
const boost::regex g_duration(R"((?:(?:(\d+):)?(\d+):)?(\d+))", boost::regex::perl);

// 16: the main site's web search.
service_factory_single_t<DeridodWebSearchFactory> g_webSearch;

} // namespace

std::optional<int64_t> DurationToSeconds(const std::string& text) {
    boost::smatch match;
    if (!boost::regex_match(text, match, g_duration)) return std::nullopt;
    int64_t total = 0;
    for (const auto& [group, factor] : {std::pair{1, int64_t(3600)}, {2, int64_t(60)}, {3, int64_t(1)}}) {
        if (!match[group].matched) continue;
        int64_t value = 0;
        try {
            value = std::stoll(match[group].str());
        } catch (const std::out_of_range&) {
            return std::nullopt;
        }
        if (value > (std::numeric_limits<int64_t>::max() - total) / factor) return std::nullopt;
        total += value * factor;
    }
    return total;
}

// ---- the outside program's factories ----

std::shared_ptr<FeedProvider> YoutubeDlSearchFactory::Create(util::Url url) {
    TestFeed();
    if (!IsPseudoUrl(url, "search")) return nullptr;
    return MakeProvider(std::move(url));
}

std::shared_ptr<FeedProvider> YoutubeDlPlaylistItemsFactory::Create(util::Url url) {
    TestFeed();
    if (!IsPseudoUrl(url, "playlist")) return nullptr;
    return MakeProvider(std::move(url));
}

} // namespace task::extractor
