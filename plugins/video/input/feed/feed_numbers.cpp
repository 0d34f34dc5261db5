// Track numbering of feed entries.
#include "plugins/video/input/feed/feed_numbers.h"

#include <algorithm>
#include <limits>

#include "plugins/video/core/log/log.h"
#include "plugins/video/feeds/feed_params.h"

namespace zu::input {
namespace {

using util::log::Logger;
using util::log::Severity;

// Page numbers and sizes are 32-bit on the sites' side; keeping every input
// within 31 bits keeps every product and sum below within 64 bits.
std::optional<int64_t> Param(const util::QueryParams& query, const std::string& key) {
    const auto value = zu::feed::NumberParam(query, key);
    if (!value) return std::nullopt;
    if (*value < 0 || *value > std::numeric_limits<int32_t>::max()) {
        Logger(Severity::warning) << "feed parameter out of range: " << key << "=" << *value;
        return std::nullopt;
    }
    return value;
}

} // namespace

FeedNumbers ComputeFeedNumbers(const util::QueryParams& query, int64_t defaultPageSize, int64_t cachedTotal) {
    FeedNumbers out;
    const int64_t h = query.Contains("limit")
                          ? Param(query, "limit").value_or(0)
                          : std::clamp<int64_t>(defaultPageSize, 0, std::numeric_limits<int32_t>::max());
    int64_t m = 0;
    if (cachedTotal > 0)
        m = std::min<int64_t>(cachedTotal, std::numeric_limits<int32_t>::max());
    else
        m = Param(query, "total").value_or(0);
    // The count itself, also when it came from the cache and the URL has no
    // "total".
    if (m != 0) out.totalTracks = m;
    const auto pos = query.Contains("pos") ? Param(query, "pos") : std::nullopt;
    const auto index = query.Contains("index") ? Param(query, "index") : std::nullopt;
    if (pos) {
        out.track = *pos + 1;
        out.disc = h == 0 ? 1 : (out.track - 1) / h + 1;
    } else if (index) {
        out.disc = std::max<int64_t>(*index, 1);
        out.track = *index < 2 ? 1 : h * (*index - 1) + 1;
    }
    if (m != 0 && h != 0) {
        out.totalDiscs = (m - 1) / h + 1;
        if (m >= out.track + h - 1)
            out.lengthSeconds = h;
        else if (m - out.track + 1 > 0)
            out.lengthSeconds = m - out.track + 1;
    } else if (m == 0 && h != 0) {
        out.lengthSeconds = h;
    }
    return out;
}

} // namespace zu::input
