// The two windows that add many items at once: "Add multiple URLs..." keeps
// the addresses of a pasted text that the site analysis takes and adds them
// to the active playlist; "Add titles..." turns every line of a list into a
// search whose results go to a playlist. Both are modeless, owned by the
// main window, and several may be open.
//
// Threads: the main thread.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/core/types.h"
#include "plugins/video/feeds/messages/search_integrated.pb.h"

namespace zu::add {

// The site analysis' three URL tests, in the order they are asked. The
// first two may replace the text with its canonical form.
struct UrlTests {
    std::function<bool(std::string& url)> feed;
    std::function<bool(std::string& url)> media;
    std::function<bool(const std::string& url)> page;

    static UrlTests Defaults();
};
// The tests the add-URLs window asks: the site analysis' unless replaced.
UrlTests& TheUrlTests();

// The words of text (split at white space) that parse as URLs and that a
// test takes, in their canonical form, in order.
std::vector<std::string> AcceptedUrls(const std::string& text, const UrlTests& tests);

// The titles of text: split at control characters, trimmed, empty pieces
// dropped.
std::vector<std::string> TitleQueries(const std::string& text);

// What the windows hand on: the URLs for the destination playlist, the
// loader's extra properties, and whether it shows its progress (two or more
// URLs).
struct LoadRequest {
    std::vector<std::string> urls;
    pb::Destination destination;
    std::map<std::string, std::string> properties;
    bool show_progress = false;
};
using Loader = std::function<void(const LoadRequest& request)>;
// The loader the windows use (tests replace it): collections (searches,
// channels, site playlists) go to the feed loading job, which fetches them
// into the destination; every other URL goes through AddAsEntries, which
// adds it as an item entry ("zu+" and the URL) to the destination playlist.
Loader& TheLoader();
void LoadCollectionsAndAddItems(const LoadRequest& request);
void AddAsEntries(const LoadRequest& request);

// A title's search item: the settings' source and limit with {"query":
// title}, scheme "zu+search"; empty when it cannot be made.
using SearchItemBuilder =
    std::function<std::string(const pb::SearchIntegrated& settings, const std::string& title)>;
SearchItemBuilder& TheSearchItemBuilder();

// Opens a new window of the kind over owner; null in quiet mode or when it
// cannot be made. Several add-URLs windows may be open; a second add-titles
// window brings the open one forward instead.
ui::HWND OpenAddUrls(ui::HWND owner);
ui::HWND OpenAddTitles(ui::HWND owner);

// The control ids, for the tests' drivers.
inline constexpr int kUrlsEdit = 3301;
inline constexpr int kTitlesLabel = 3351;
inline constexpr int kTitlesEdit = 3352;
inline constexpr int kTitlesOptions = 3353;

} // namespace zu::add
