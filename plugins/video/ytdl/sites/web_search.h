// The main site searched the way a browser does: the search-results page is
// loaded and the data object it embeds for its own script is read. A search
// is the item URL "search://deridod.web?query=...[&ssc=...][&tf=ytdl]";
// "ssc" carries the search filters as a serialized ssc_deridod::Web in
// base64 (standard or URL-safe alphabet), which is the site's own filter
// parameter "sp". Videos, playlists, mixes and channels of the page become
// feed entries; a page of ten or more entries adds one more entry, the same
// search 20 results further on.
//
// Threads: the factory is immutable; an extractor lives for one run on one
// thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "plugins/video/core/json/json.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/inet/media/media.h"
#include "plugins/video/tasks/extractors.h"
#include "plugins/video/ytdl/registration.h"

namespace task::extractor {

// An extractor of a page of the site that embeds its script's data.
class deridod_web : public Extractor {
public:
    using Extractor::Extractor;

    // The address of the page to load; the run's URL here.
    virtual util::Url GetRequestUrl();
    // Reads the embedded data; nothing here.
    virtual void ParseData(const util::json::Object& data);

    // Loads the page and reads its data; a page without data (or one that
    // cannot be loaded) ends the run without reports.
    void Search();
    void Run() { Search(); }

    // The data assigned to window["ytInitialData"], else declared as
    // "var ytInitialData"; none when the page has neither.
    static std::optional<util::json::Value> InitialData(const std::string& page);
    // The tallest of the thumbnails at member + "/thumbnails" (the first of
    // equal heights, heights above 0 only); an element without a height
    // ends the search with its own URL.
    static std::optional<std::string> BestThumbnail(const util::json::Object& object, const std::string& member);
    // Seconds of a clock text "h:mm:ss", "m:ss" or "s"; none otherwise.
    static std::optional<int64_t> ParseDurationText(const std::string& text);

protected:
    std::optional<util::json::Value> FetchInitialData();
};

// One page of results of a search URL.
class deridod_web_search : public deridod_web {
public:
    using deridod_web::deridod_web;

    // "https://<web host>/results?search_query=<query>&sp=<filters>[&hl=..]":
    // a filter with an order but no result type asks for videos (type 1).
    util::Url GetRequestUrl() override;
    void ParseData(const util::json::Object& data) override;

    // The address of the first results page as shown: the query and the
    // filters as given, without the interface language.
    static util::Url CanonicalUrl(const util::Url& search);
    // The search 20 results further on; none when "ssc" does not parse.
    static std::optional<util::Url> NextPageUrl(const util::Url& search);

private:
    std::shared_ptr<sa::Media> MakeVideoItem(const util::json::Object& renderer) const;
    std::shared_ptr<sa::Media> MakePlaylistItem(const util::json::Object& renderer) const;
    std::shared_ptr<sa::Media> MakeChannelItem(const util::json::Object& renderer) const;
    bool OpensThroughYoutubeDl() const;
};

class DeridodWebSearchProvider final : public ProviderImpl<FeedProvider, deridod_web_search> {
public:
    using ProviderImpl::ProviderImpl;
    util::Url GetCanonicalUrl() override { return deridod_web_search::CanonicalUrl(url); }
};

// Takes "search://deridod.web?..." exactly.
class DeridodWebSearchFactory : public FactoryImpl<FeedFactory, DeridodWebSearchProvider>,
                                      public SearchIdentifiers {
public:
    DeridodWebSearchFactory();
    bool IsSearchFor(const util::Url& url) const override;
    std::shared_ptr<FeedProvider> Create(util::Url url) override;
};

} // namespace task::extractor
