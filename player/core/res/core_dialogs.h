// Dialog templates of the core's own pages, with their control numbers and
// texts. Registered with the window layer on the first call of module().
#pragma once

#include "platform/ui/core/types.h"

namespace tlyn_core::res {

// The Advanced page: a filter box over the tree of advanced settings.
inline constexpr int advanced_page_dialog = 687;
inline constexpr int advanced_filter = 1165;
inline constexpr int advanced_tree = 1181;

inline constexpr const char* advanced_page_name = "Advanced";
inline constexpr const char* advanced_no_match = "No matching items: ";
inline constexpr const char* advanced_empty_value = "<empty>";
inline constexpr const char* advanced_menu_error = "Context menu error";

// The progress window of a long job: the bar alone (679), with the item line
// (219), with the item line and a second bar (680).
inline constexpr int progress_dialog = 679;
inline constexpr int progress_item_dialog = 219;
inline constexpr int progress_dual_dialog = 680;
inline constexpr int progress_bar = 1057;
inline constexpr int progress_secondary_bar = 1058;
inline constexpr int progress_item = 1077;
inline constexpr int progress_item_caption = 1211;
inline constexpr int progress_abort = 2;
inline constexpr int progress_minimize = 3;
inline constexpr int progress_pause = 4;

// The licence of a component being installed: as plain text (270) or as
// rich text (713), with Accept (IDOK) and Decline (IDCANCEL).
inline constexpr int licence_dialog = 270;
inline constexpr int licence_rich_dialog = 713;
inline constexpr int licence_text = 1330;
inline constexpr int licence_accept = 1;
inline constexpr int licence_decline = 2;

// The question after an unclean exit (257) and the first run beside an
// older profile (709): a headline and command links.
inline constexpr int abnormal_shutdown_dialog = 257;
inline constexpr int first_run_dialog = 709;
inline constexpr int startup_headline = 1283;
inline constexpr int abnormal_safe_mode = 1301;
inline constexpr int abnormal_normal = 1302;
inline constexpr int abnormal_troubleshooter = 1303;
inline constexpr int abnormal_do_not_show = 1331;
inline constexpr int first_run_import = 1344;
inline constexpr int first_run_fresh = 1345;

// The crash report of the last run: send it, view it, or not.
inline constexpr int crash_dialog = 252;
inline constexpr int crash_status = 1283;
inline constexpr int crash_send = 1;
inline constexpr int crash_view = 1269;
inline constexpr int crash_cancel = 2;

// Any thread. The core's resource handle.
ui::HINSTANCE module();

} // namespace tlyn_core::res
