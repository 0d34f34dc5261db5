// "Load channel or playlist...": a modeless window where the user types the
// address of a channel, a playlist or any other location and a limit of
// items, and loads it into a new playlist in portions of 50 items. Several
// may be open; each goes with its window. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/core/types.h"
#include "plugins/video/feeds/messages/search_integrated.pb.h"

namespace zu::feed {

inline constexpr int kLoadFeedDialog = 223;
enum : int { kLoadFeedUrl = 2801, kLoadFeedLimit = 2802, kLoadFeedLimitLabel = 2803, kLoadFeedSpin = 2804 };

// The limit the window shows for a number of portions, and the portions for
// a typed limit (not a number or below 50: 50; above 1000000: 1000000).
uint64_t LimitOfPortions(uint64_t portions);
std::size_t PortionsOfLimit(const std::string& typed);

// What OK starts: the load of the URL in that many portions into the
// destination. LoadFeed unless a test puts a recorder in.
using LoadFeedStarter =
    std::function<void(const std::string& url, std::size_t portions, const pb::Destination& destination)>;
LoadFeedStarter& TheLoadFeedStarter();

// Opens a new window owned by the main window; nothing in quiet mode. The
// window, or null.
ui::HWND OpenLoadFeedWindow();

} // namespace zu::feed
