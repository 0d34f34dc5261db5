// The Data API searches: the mixed, video, playlist, channel and
// related-videos kinds. Each reads its criteria from the "ssc" parameter of
// its search URL ("search://<kind's host>?query=...&ssc=..."), turns them into
// the query of one "/deridod/v3/search" request and explores the reply as
// one feed page; the paging parameters of the URL are the feed's.
//
// Threads: a search object lives for one run on one thread.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/video/extractors/deridod/api/feed.h"
#include "plugins/video/feeds/messages/ssc_deridod.pb.h"

namespace task::extractor {

class deridod_api_search : public deridod_api_feed {
public:
    using deridod_api_feed::deridod_api_feed;

    // The search's title: the request's "q".
    void OnReply(const util::QueryParams& request, const util::json::Value& reply) override;

    // The criteria's request parameters; a kind number not listed gives the
    // last value of its list, an empty text leaves its parameter out.
    // "videoDuration": 1 short, 2 medium, 3 long, else any.
    static void SetVideoDuration(int32_t kind, util::QueryParams& list);
    // "order": 1 date, 2 viewCount, 3 rating, 4 title, else relevance.
    static void SetOrder(int32_t kind, util::QueryParams& list);
    // "safeSearch": 1 none, 2 strict, else moderate.
    static void SetSafeSearch(int32_t kind, util::QueryParams& list);
    // "publishedAfter" and "publishedBefore" of the window's non-zero bounds;
    // a bound out of the calendar's range raises its range error.
    static void SetPublished(const ssc_deridod::Published& window, util::QueryParams& list);
    static void SetRegionCode(const std::string& code, util::QueryParams& list);
    static void SetRelevanceLanguage(const std::string& language, util::QueryParams& list);
    static void SetTopicId(const std::string& topic, util::QueryParams& list);

    // Sets "part" to "id", explores the search request with list as its
    // query as one feed page (defaultPageSize when the search URL has no
    // usable "limit"; 0 means 50), then empties list.
    void StartSearch(util::QueryParams& list, uint32_t defaultPageSize);

protected:
    // The search URL's "ssc" as the kind's criteria (the defaults when it is
    // missing or unreadable) and its "query" ("" when absent).
    template <typename M> M Criteria() const;
    std::string QueryText() const;
};

class deridod_api_search_mixed : public deridod_api_search {
public:
    using deridod_api_search::deridod_api_search;
    void Run();
    // The request parameters of the criteria, after "q".
    static void CriteriaParams(const ssc_deridod::Mixed& criteria, util::QueryParams& list);
};

class deridod_api_search_video : public deridod_api_search {
public:
    using deridod_api_search::deridod_api_search;
    void Run();
    // The request parameters of the criteria, after "type" and "q"; a bound
    // of the window out of the calendar's range raises its range error.
    static void CriteriaParams(const ssc_deridod::Video& criteria, util::QueryParams& list);
};

class deridod_api_search_playlist : public deridod_api_search {
public:
    using deridod_api_search::deridod_api_search;
    void Run();
};

class deridod_api_search_channel : public deridod_api_search {
public:
    using deridod_api_search::deridod_api_search;
    void Run();
};

class deridod_api_search_related : public deridod_api_search {
public:
    using deridod_api_search::deridod_api_search;
    void Run();
    // The title is the video id the search started from.
    void OnReply(const util::QueryParams& request, const util::json::Value& reply) override;
};

} // namespace task::extractor
