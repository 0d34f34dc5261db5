// Puts every tag-tool setting a dialog test may change back to its default,
// so that tests sharing one process see fresh settings. Header only.
#pragma once

#include "player/tools/settings.h"

namespace tool_test {

inline void reset_tool_settings() {
    using namespace tag_tools;
    for (auto* s : {&cfg_sanitizer_fields_to_keep, &cfg_sanitizer_cover_names, &cfg_history_other_fields_pattern,
                    &cfg_history_autofill_pattern, &cfg_history_autofill_source})
        s->set(s->get_default());
    for (auto* b : {&cfg_sanitizer_keep_front_only, &cfg_sanitizer_move_front, &cfg_sanitizer_keep_replaygain,
                    &cfg_sanitizer_shorten_dates, &cfg_sanitizer_drop_single_disc})
        b->set(b->get_default());
    for (auto* p : {&cfg_placement_other_fields, &cfg_placement_autofill_preview, &cfg_placement_autofill_values})
        p->set(tlyn::memBlock::ptr());
}

} // namespace tool_test
