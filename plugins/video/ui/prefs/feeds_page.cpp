// The Playlist tab's options, in the order they are initialised, applied
// and reset.
#include "plugins/video/ui/prefs/feeds_page.h"

#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/settings.h"

namespace options {

using namespace ui;

// Adding an option here is all it takes: the page has no state, apply or reset of its own and
// leaves all three to Page. The order of the calls is the order in which Page handles them, so a
// new option's place matters.
FeedsPage::FeedsPage(service_ptr_t<preferences_page_callback> callback, ui_config_manager* config)
    : Page(std::move(callback), false, config) {
    using namespace settings;
    add_int(auto_feed_max_tracks, res::fd_max_tracks, res::fd_max_tracks_spin);
    add_int(auto_feed_request_timeout, res::fd_timeout, res::fd_timeout_spin);
    add_int(auto_feed_max_stats_lines, res::fd_stats_lines, res::fd_stats_lines_spin);
    add(std::make_unique<EnumT<zu::feed::ChannelAction>>(feed_channel_action, res::fd_channel_action,
                                                         std::vector<int>{439, 438}));
    add_bool(analysis_yt_skip_unplayable, res::fd_skip_unplayable);
    add_bool(analysis_skip_in_feed, res::fd_skip_analysis);
}

platform::window_handle FeedsPage::get_wnd() {
    return detail::to_handle(m_hWnd);
}

LRESULT FeedsPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
    // Ties the added options to the dialog's controls, which exist by the time this message
    // arrives.
    attach_dialog(m_hWnd);
    ::ui::SetWindowText(m_hWnd, LoadText(596).c_str());
    add_group_header(m_hWnd, res::fd_feeds_group);
    add_group_header(m_hWnd, res::fd_misc_group);
    // Marks the message as not handled, so that the map passes it on to Page.
    handled = FALSE;
    return 0;
}

} // namespace options
