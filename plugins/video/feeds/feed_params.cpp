// Feed parameters: reading, the older paging form and the continuation.
#include "plugins/video/feeds/feed_params.h"

#include <charconv>
#include <limits>

#include "plugins/video/core/log/log.h"

namespace zu::feed {
namespace {

using util::log::Logger;
using util::log::Severity;

} // namespace

bool IsZuScheme(const std::string& text) {
    const auto colon = text.find("://");
    if (text.rfind("zu+", 0) != 0 || colon == std::string::npos || colon > 11) return false;
    const std::string scheme = text.substr(0, colon);
    return scheme == "zu+search" || scheme == "zu+playlist" || scheme == "zu+channel";
}

std::pair<std::string, bool> DisplayText(const std::string& url) {
    util::Url parsed;
    parsed.Parse(url);
    if (!parsed.valid() || parsed.scheme() != "zu+search") return {url, false};
    return {util::QueryParams::Parse(parsed.query()).Get("query"), true};
}

std::string JoinMessages(const std::vector<std::string>& messages, const std::string& error) {
    std::vector<std::string> parts;
    // Only neighbours are compared: "a", "a", "b", "a" gives "a | b | a". The error is appended
    // without this check, so it shows even when it equals the last message.
    for (const std::string& m : messages)
        if (parts.empty() || parts.back() != m) parts.push_back(m);
    parts.push_back(error);
    std::string joined;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += " | ";
        joined += part;
    }
    if (joined.empty()) return "?";
    for (char& c : joined)
        if (c == '\r' || c == '\n') c = ' ';
    return joined;
}

std::optional<int64_t> NumberParam(const util::QueryParams& params, const std::string& key) {
    if (!params.Contains(key)) return std::nullopt;
    const std::string text = params.Get(key);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes no leading blank or plus sign, and it stops at the first character that is
    // not a digit. The end check therefore rejects "12x", which would otherwise read as 12; a
    // minus sign is accepted.
    if (error != std::errc() || end != text.data() + text.size()) {
        Logger(Severity::warning) << "invalid feed parameter: " << key << "=" << text;
        return std::nullopt;
    }
    return value;
}

// Index 3 with limit 25 becomes pos 50, the items before the third page. Index 1 gives 0, and no
// pos is written. "limit" stays in feed.
void AdaptOldPaging(util::QueryParams& feed, util::Url& native) {
    if (!feed.Contains("index")) return;
    auto nativeQuery = util::QueryParams::Parse(native.query());
    // A pos already in the native URL wins over the older form. The native URL is rewritten only
    // when a start was computed, so otherwise its text stays as it came.
    if (feed.Contains("limit") && !nativeQuery.Contains("pos")) {
        const auto index = NumberParam(feed, "index");
        const auto limit = NumberParam(feed, "limit");
        int64_t start = 0;
        // The page numbers are 32-bit: a start outside that range is no page.
        if (index && limit && !__builtin_mul_overflow(*index - 1, *limit, &start) && start > 0 &&
            start <= std::numeric_limits<int32_t>::max()) {
            nativeQuery.SetString("pos", std::to_string(start));
            native.SetQuery(nativeQuery.ToString());
        }
    }
    feed.Remove("index");
    Logger(Severity::debug) << "native adapted from 2.x: " << native.ToString();
}

// The native keys are copied first, the feed's own counters after them. For a feed numbered from 1
// whose portion held 25 items, firstTrack is 1 and tracknum becomes 26.
void CarryIntoNextPortion(util::QueryParams& feed, const util::QueryParams& nextNative, int32_t firstTrack,
                          int32_t nextTrack, int64_t total, bool shortFeed) {
    for (const auto& param : nextNative)
        feed.SetString(param.key, param.value);
    // Zero stands for "not numbered" here and for "not known" in total; in both cases the key in
    // feed is left alone.
    if (firstTrack != 0) feed.SetInt("tracknum", nextTrack);
    if (total != 0) feed.SetString("total", std::to_string(total));
    if (shortFeed) feed.Set("tlynz_l2cak", "", false);
}

} // namespace zu::feed
