// The dialogs of the plug-in's preferences: the tabbed frame both pages
// share and the tab pages, with their control ids. The templates are
// registered once, on first use, in the module the pages' CDialogImpl looks
// them up in. Main thread.
#pragma once

#include "platform/ui/controls/dialog.h"

namespace options::res {

enum : int {
    tabbed_dialog = 201,
    decoding_page = 202,
    search_page = 203,
    video_playback_page = 204,
    video_frame_page = 205,
    metadata_page = 206,
    maintenance_page = 207,
    feeds_page = 208,
    network_page = 209,
};

// The tabbed frame's one control.
inline constexpr int tab_control = 1001;

// Maintenance.
enum : int {
    mt_ui_group = 1601,
    mt_language = 1602,
    mt_adapt_for_sr = 1603,
    mt_component_group = 1631,
    mt_beta = 1633,
    mt_api_key = 1635,
    mt_binaries_group = 1661,
    mt_list = 1662,
    mt_status = 1663,
    mt_managed = 1664,
    mt_restart_icon = 1665,
    mt_restart_text = 1666,
};

// Network.
enum : int {
    nw_main_group = 1701,
    nw_max_delay = 1702,
    nw_max_delay_spin = 1703,
    nw_zero_speed = 1704,
    nw_zero_speed_spin = 1705,
    nw_user_agent = 1706,
    nw_tmpdir = 1707,
    nw_independent = 1708,
    nw_http_group = 1731,
    nw_doh = 1733,
    nw_store_cookies = 1734,
    nw_storage = 1735,
    nw_proxy_group = 1751,
    nw_proxy_type = 1752,
    nw_server_label = 1753,
    nw_server = 1754,
    nw_port_label = 1755,
    nw_port = 1756,
    nw_port_spin = 1757,
    nw_login = 1758,
    nw_user_label = 1759,
    nw_user = 1760,
    nw_pass_label = 1761,
    nw_pass = 1762,
};

// The module the templates are registered in: the plug-in's own, so that
// their numbers meet no other component's dialogs.
ui::HINSTANCE module();
// Registers every template; later calls do nothing.
void RegisterDialogs();

} // namespace options::res
