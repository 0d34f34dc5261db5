// The radio directory browse panel (template 711, or 712 with labels once a
// screen reader has asked for a window's client object): a search of the station
// directory by country, language, tag or name, the matching stations in a
// sortable list, and a menu that plays a station, opens its home page,
// copies its stream URL, adds it to the stored station list or opens its
// history page. Directory requests run on the radio worker; answers come
// back through the main-thread queue. Main thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/core/types.h"
#include "player/filesystems/radio/radio_browser.h"
#include "sdk/ui_element.h"

class CListControlOwnerData;

namespace tlyn_radio {

// Sort columns of the results.
enum browse_column : int { browse_by_name = 0, browse_by_codec, browse_by_bitrate, browse_by_popularity };

// Sorts stably by the column, ascending for direction 1, descending for -1:
// names and codecs logically and then by bytes, numbers as numbers. False,
// changing nothing, for fewer than two stations or direction 0.
bool sortStreams(std::vector<radioBrowser::stream_t>& streams, int column, int direction);

// What the panel asks of the directory; every call but play runs on the
// radio worker.
struct radio_directory {
    // The value list of a search type (0 countries, 1 languages, 2 tags).
    std::function<std::vector<std::string>(int type)> list_values;
    // The stations matching a term of a search type (3: by name).
    std::function<std::vector<radioBrowser::stream_t>(int type, const std::string& term)> search;
    // Plays a station (main thread).
    std::function<bool(const radioBrowser::stream_t&)> play;
};
// The directory client of radio_browser.h and playThisStream.
radio_directory default_radio_directory();
// Replaces what new panels use; returns what it replaces.
radio_directory radio_browse_set_directory(radio_directory directory);

// The directory's web site ("https://", the server-list host, "/"); empty
// while that setting is empty.
std::string radio_directory_site();

// The panel's window, a child of parent; host may be null. Throws
// std::runtime_error when the window cannot be made.
ui::HWND create_browse_panel(ui::HWND parent, ui_element_host_callback::ptr host);
CListControlOwnerData* browse_panel_list(ui::HWND panel);
void browse_panel_notify(ui::HWND panel, const GUID& what);
// Whether the panel shows no stations (its status row or nothing).
bool browse_panel_has_results(ui::HWND panel);

} // namespace tlyn_radio
