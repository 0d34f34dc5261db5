// The track fields of title formatting over one info record and location, and
// the hook that puts them last in a handle's chain. Any thread.
#pragma once

#include "sdk/metadb/metadb.h"

// The one instance (also registered as the service).
titleformat_track_fields& titleformat_track_fields_instance();

// Answers the standard fields and info functions of one track.
class track_field_hook final : public titleformat_hook {
public:
    track_field_hook(const playable_location& location, const file_info& info)
        : m_location(location), m_info(info) {}
    bool process_field(titleformat_text_out* out, const char* name, std::size_t name_length,
                       bool& found) override;
    bool process_function(titleformat_text_out* out, const char* name, std::size_t name_length,
                          titleformat_hook_function_params* params, bool& found) override;

private:
    const playable_location& m_location;
    const file_info& m_info;
};
