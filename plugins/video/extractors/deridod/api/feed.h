// The Data API feeds (a channel's playlists, a playlist's items, the
// searches), explored one page per run: one list request, up to three
// details lookups side by side, the page's items reported as feed items and
// one more feed item whose URL asks for the next page.
//
// The paging state lives in the feed URL's query: "limit" (items per page,
// 1 to 50), "page" (the previous reply's "nextPageToken") and "pos" (items
// on the pages before). Numbers read from it and from the reply are checked
// for overflow: a "limit" that does not fit is the default, and a page size
// or position that does not fit leaves "limit" and "pos" out of the next URL.
//
// Threads: a feed object is used by the thread that explores the feed. Its
// lookups run as jobs of the task's pool, or on that thread when no worker
// has taken them yet, and touch only their own entries' media; NextPage
// waits for every started lookup before it reads them or leaves, also when
// a start or the run fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plugins/video/extractors/deridod/data_api.h"
#include "plugins/video/extractors/deridod/refine.h"

namespace task::extractor {

namespace deridod_api_paging {

// A count from outside text: leading blanks, an optional sign, then the
// digits up to the first other character; no digits read as 0. Absent when
// the value does not fit 32 bits.
std::optional<int32_t> ReadCount(const std::string& text);

// "maxResults" for the feed's query: its "limit" when that reads as 1 to 50,
// else defaultPageSize, else (0 and below) 50.
int32_t PageSize(const util::QueryParams& feed, int32_t defaultPageSize);

// The query of the next page's URL: feed's parameters with "page" = token,
// and "limit" = resultsPerPage and "pos" = resultsPerPage + feed's "pos"
// when resultsPerPage is all digits and both fit; otherwise without "limit"
// and "pos".
util::QueryParams NextQuery(const util::QueryParams& feed, const std::string& token,
                            const std::optional<std::string>& resultsPerPage);

} // namespace deridod_api_paging

class deridod_api_feed : public deridod_api {
public:
    deridod_api_feed(task::Callback& analysis, ctx::MutableImplMT& options, util::Url url);

    // The reply of this run's list request, before its items are read;
    // nothing here.
    virtual void OnReply(const util::QueryParams& request, const util::json::Value& reply);

    // One page of the feed whose list request is request (the endpoint with
    // the caller's parameters); defaultPageSize 0 means 50. Everything goes
    // to the analysis: the page's items (also none), the next page's item
    // when the reply has a token, and "LENGTH: " for playlist items and
    // searches. A failed download, an error reply or an abort during the
    // lookups reports nothing. A lookup that cannot be started throws once
    // the started ones have ended.
    void NextPage(const util::Url& request, int32_t defaultPageSize);

    // Runs one lookup job; the task's pool unless replaced.
    deridod_page::Poster post;
};

} // namespace task::extractor
