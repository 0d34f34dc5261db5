// The five stored patterns that older components read (playlist line, main
// window title, status bar, copy command, notification-area tooltip) and the
// settings branch that holds them.
#include "player/titleformat/titleformat_config_impl.h"

#include "sdk/config/advconfig.h"

namespace tlyn_titleformat {
namespace {

advconfig_branch_factory g_branch(
    "Legacy title formatting settings (not recommended, kept only for compatibility with old components)",
    titleformat_patterns::branch, advconfig_branch_display, 0.0);

titleformat_config_factory g_playlist(
    "Playlist", titleformat_patterns::playlist,
    "%list_index%. [%album artist% - ]['['%album%[ CD%discnumber%][ #%tracknumber%]']' ]%title%[ '//' "
    "%track artist%]\r\n$tab()\r\n%length%",
    5.0);
titleformat_config_factory
    g_main_window_title("Main window title", titleformat_patterns::main_window_title,
                        "[%artist% - ]['['%album%[ CD%discnumber%][ #%tracknumber%]']' ]%title%", 4.0);
// Three blanks, the currency sign U+00A4 and three blanks between the quotes.
titleformat_config_factory g_status_bar("Status bar", titleformat_patterns::status_bar,
                                        "%codec% %bitrate%kbps %samplerate%Hz %channels%'   \xC2\xA4   "
                                        "'%playback_time%[ / %length%]",
                                        3.0);
titleformat_config_factory
    g_copy_command("Copy command", titleformat_patterns::copy_command,
                   "[%list_index%. ][%artist% - ]['['%album%[ CD%discnumber%][ #%tracknumber%]']' ]%title%",
                   2.0);
titleformat_config_factory g_tray_tooltip("Notification area icon tooltip",
                                          titleformat_patterns::tray_tooltip, "%title%", 1.0);

} // namespace
} // namespace tlyn_titleformat
