// The windows and jobs the plug-in's menus open but do not own: the add
// windows, the load-channel and auto-updated-playlists windows, the site
// search and analysis cache windows, the album maker and the loading of an
// item's content into a playlist. Each owner fills its entry when it starts;
// an empty entry makes its command a logged no-op, so the menus stay usable
// in a program that lacks the window.
//
// Threads: filled and called on the main thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sdk/metadb/metadb_handle.h"

namespace zu {
class ItemInfo;
}

namespace zu::menus {

// The three tool windows of the View popup.
enum class ToolWindow { auto_playlists = 0, site_search = 1, analysis_cache = 2 };

struct ToolWindowEntry {
    // Whether its window exists now.
    std::function<bool()> is_open;
    // Opens it when closed, closes it when open (the owner keeps its
    // stored "open" flag).
    std::function<void()> toggle;
};

struct MenuWindows {
    std::function<void()> open_add_urls;
    std::function<void()> open_add_titles;
    std::function<void()> open_load_channel;
    ToolWindowEntry tools[3];

    // Loads the content of a collection item (path) into the playlist at
    // position: channel_action none uses the loader's configured default; a
    // null progress counter makes the loader stop playback first.
    std::function<void(const std::string& path, std::size_t playlist, std::size_t position,
                       std::optional<int> channel_action, std::shared_ptr<std::atomic<int>> progress)>
        load_into_playlist;
    // The album maker for a single video track.
    std::function<void(const zu::ItemInfo& item, const metadb_handle_ptr& track)> make_album;
};

MenuWindows& TheMenuWindows();

} // namespace zu::menus
