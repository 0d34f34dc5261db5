// The options dialog of the two gain commands, in its apply-gain form
// (template 113) and its Opus form (template 142): shows the saved options
// of its form, checks in the background which tracks have an album gain,
// saves what the user chose and starts the job of its form.
//
// Main thread. The background check runs on a thread of its own and reports
// back by a message to the dialog; after Cancel its answer is dropped.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/ui/core/types.h"
#include "player/tools/gain/apply_gain_settings.h"
#include "sdk/metadb/metadb.h"
#include "sdk/service/abort_callback.h"

namespace lossless_gain {

inline constexpr int gain_dialog_apply = 113;
inline constexpr int gain_dialog_opus = 142;

// What the dialog asks of the program; the player's own comes from
// gain_dialog_env_for.
struct gain_dialog_env {
    std::function<apply_gain_settings()> load;
    std::function<void(const apply_gain_settings&)> save;
    std::size_t track_count = 0;
    // Worker thread: loads the tracks' info where missing and counts the
    // tracks that have an album gain. Stops early when abort is set.
    std::function<std::size_t(tamberlyne_io::abort_callback&)> count_album_gains;
    // Starts the job of the form with the chosen options.
    std::function<void(const apply_gain_settings&)> start;
};

gain_dialog_env gain_dialog_env_for(gain_form form, const metadb_handle_list_t& tracks);

// The modeless dialog, owned by owner. Throws std::runtime_error when the
// window cannot be made.
ui::HWND open_gain_options_dialog(gain_form form, ui::HWND owner, gain_dialog_env env);

// The module handle the two templates are registered under.
ui::HINSTANCE gain_dialog_module();

} // namespace lossless_gain
