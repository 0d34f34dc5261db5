// Short duration texts of the auto-updated playlists ("7d30m"): the update
// interval and the countdown as shown, and the interval as the user types it.
// Units, largest first: days "d", hours "h", minutes "m", seconds "s".
//
// Threads: any; no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace auto_feed {

// At most the two largest non-zero units, the rest dropped (not rounded):
// 3725 gives "1h2m", 90061 "1d1h". Zero or a negative count gives "0s".
std::string DurationToText(int64_t seconds);

// Each unit at most once, in the order d, h, m, s, each a run of decimal
// digits directly followed by its unit, nothing else (no blanks, no
// fractions, lower case only). Empty when the text is refused, also when a
// number or the sum leaves the signed 64-bit range.
std::optional<int64_t> DurationFromText(const std::string& text);

} // namespace auto_feed
