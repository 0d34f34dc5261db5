// The statistics as title-formatting fields: %first_played%, %last_played%,
// %play_count%, %played_per_day%, %added%, %rating%, %rating_stars% and
// %rating_stars_fixed%. Each request reads the track's current record; the
// provider keeps no state. Any thread.
#pragma once

#include "sdk/metadb/metadb.h"

namespace playcount {

class stats_field_provider : public metadb_display_field_provider {
public:
    uint32_t get_field_count() override;
    // An index above 7 is the fatal check.
    void get_field_name(uint32_t index, zcl::string_base& out) override;
    bool process_field(uint32_t index, metadb_handle* handle, titleformat_text_out* out) override;
};

} // namespace playcount
