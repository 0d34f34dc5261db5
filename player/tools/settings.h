// The tag tools' settings, registered at start-up: the ReplayGain tab's skip
// option, the tag sanitizer's options, the auto-fill pattern histories and
// the auto-fill window placements.
//
// Threads: the values may be read and written from any thread (see
// sdk/config/cfg_var.h).
#pragma once

#include <cstddef>

#include "platform/ui/core/types.h"
#include "player/core/ui/dropdown_history.h"
#include "sdk/config/cfg_var.h"

namespace tag_tools {

// Skip tracks and albums that already have ReplayGain info when scanning from
// the ReplayGain tab.
extern config_bool_value cfg_rg_tab_skip_existing;

extern config_string_value cfg_sanitizer_fields_to_keep;
extern config_bool_value cfg_sanitizer_keep_front_only;
extern config_bool_value cfg_sanitizer_move_front;
extern config_string_value cfg_sanitizer_cover_names;
extern config_bool_value cfg_sanitizer_keep_replaygain;
extern config_bool_value cfg_sanitizer_shorten_dates;
extern config_bool_value cfg_sanitizer_drop_single_disc;

// Pattern and source histories of the auto-fill dialogs.
extern config_string_value cfg_history_other_fields_pattern;
extern config_string_value cfg_history_autofill_pattern;
extern config_string_value cfg_history_autofill_source;

// Window placements the dialogs' resize helper restores and saves.
extern config_blob_value cfg_placement_other_fields;
extern config_blob_value cfg_placement_autofill_preview;
extern config_blob_value cfg_placement_autofill_values;

// A dialog's placement in one of the settings above: restored when it has
// the 24 bytes of a record, stored as one. Main thread.
void placement_restore(ui::HWND dialog, config_blob_value& setting);
void placement_store(ui::HWND dialog, config_blob_value& setting);

// The auto-fill boxes' drop-down histories hold at most this many entries.
inline constexpr std::size_t kHistoryLimit = 10;

// The drop-down history of one of the auto-fill boxes over its setting. The
// shared history keeps up to its limit of older entries besides the newest
// one, hence one less.
inline tlyn_core::dropdown_history autofill_history(config_string_value& setting) {
    return tlyn_core::dropdown_history(setting, kHistoryLimit - 1);
}

} // namespace tag_tools
