// The tag tools' settings, registered at start-up: the ReplayGain tab's skip
// option, the tag sanitizer's options, the auto-fill pattern histories and
// the auto-fill window placements.
//
// Threads: the values may be read and written from any thread (see
// sdk/config/cfg_var.h).
#pragma once

#include <string>
#include <vector>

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

// A drop-down history over a text setting: its entries one per line, the most
// recent first, at most kLimit of them.
class dropdown_history {
public:
    static constexpr std::size_t kLimit = 10;
    explicit dropdown_history(config_string_value& store) : m_store(store) {}

    std::vector<std::string> entries();
    // Puts text first, dropping an equal older entry and the entries past the
    // limit. An empty text is not kept.
    void add(const std::string& text);

private:
    config_string_value& m_store;
};

} // namespace tag_tools
