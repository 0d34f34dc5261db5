// The stored radio station list (template 710): the stations of the
// profile's station store in their stored order, played with a double click
// or Enter, removed, copied, reordered by dragging or by a header click, a
// stream URL typed to play directly, and the switch that records every
// played stream. Every open list reloads when the store changes. Main
// thread.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/core/types.h"
#include "sdk/ui_element.h"

class CListControlOwnerData;

namespace tlyn_radio {

// The panel's window, a child of parent; host may be null. Throws
// std::runtime_error when the window cannot be made.
ui::HWND create_station_list_panel(ui::HWND parent, ui_element_host_callback::ptr host);

// The list of a panel's window; null for any other window.
CListControlOwnerData* station_list_panel_list(ui::HWND panel);

// Reloads every open panel from the store.
void radio_panels_reload_all();

// Passes a host notification (font or colours changed) to the panel.
void station_list_panel_notify(ui::HWND panel, const GUID& what);

// What plays a URL (radio_play_url unless replaced); returns the one it
// replaces.
using station_player = std::function<bool(const std::string& url)>;
station_player station_list_set_player(station_player player);

// Whether the text is a URL the panel plays: it parses and its scheme is
// exactly "http" or "https" (lower case).
bool station_url_playable(const std::string& text);

} // namespace tlyn_radio
