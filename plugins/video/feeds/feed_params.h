// The feed parameters of feed URLs ("zu+search", "zu+playlist",
// "zu+channel"): the text a feed shows while it loads, the joined text of an
// analysis's messages, the older paging form, and the parameters carried
// from one portion of a feed to the next.
//
// Threads: any; no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plugins/video/core/text/url.h"

namespace zu::feed {

// A feed URL: "zu+" and the kind search, playlist or channel, then "://".
bool IsZuScheme(const std::string& text);

// For a search URL its query and true; else the text unchanged and false.
std::pair<std::string, bool> DisplayText(const std::string& url);

// The messages in arrival order (one equal to the one just before it
// dropped), then the error, joined with " | "; empty parts are left out,
// and "?" stands for none at all. Line breaks become blanks.
std::string JoinMessages(const std::vector<std::string>& messages, const std::string& error);

// A decimal parameter, when present and a number that fits; a value that
// does not (too long, not a number) is logged and read as absent.
std::optional<int64_t> NumberParam(const util::QueryParams& params, const std::string& key);

// The older paging form: "index" (counted from 1) and "limit" become the
// native URL's "pos" = (index - 1) x limit, unless the native URL has "pos"
// or that start is 0. "index" is removed from feed in every case.
void AdaptOldPaging(util::QueryParams& feed, util::Url& native);

// What the next portion's URL carries over: every key of the next native
// URL, then the track counter (when the feed numbered its items), the total
// (when known) and the short-feed flag.
void CarryIntoNextPortion(util::QueryParams& feed, const util::QueryParams& nextNative, int32_t firstTrack,
                          int32_t nextTrack, int64_t total, bool shortFeed);

} // namespace zu::feed
