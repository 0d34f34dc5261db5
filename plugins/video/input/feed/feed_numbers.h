// The numbers a feed entry shows as a track: a page of a feed is a numbered
// "track" on a numbered "disc" (the page), with as many seconds of length
// as entries it stands for.
//
// Threads: any; no state.
#pragma once

#include <cstdint>
#include <optional>

#include "plugins/video/core/text/url.h"

namespace zu::input {

struct FeedNumbers {
    int64_t track = 1; // "tracknumber": the first entry's position, from 1
    int64_t disc = 1;  // "discnumber": the page, from 1
    std::optional<int64_t> totalTracks;
    std::optional<int64_t> totalDiscs;
    std::optional<int64_t> lengthSeconds;
};

// From the feed URL's "limit", "pos", "index" and "total", the page size
// when the URL names none (0 when unknown), and the entry count the cache
// knows (its item count, 0 when unknown), which wins over "total". Numbers
// that are no decimal numbers of at most 31 bits are logged and left out.
FeedNumbers ComputeFeedNumbers(const util::QueryParams& query, int64_t defaultPageSize, int64_t cachedTotal);

} // namespace zu::input
