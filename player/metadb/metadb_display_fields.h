// Fields that components add to title formatting (display field providers),
// resolved through one process-wide registry of field names, and the two
// providers of the track database itself: file statistics and the program
// version. Any thread.
#pragma once

#include "sdk/metadb/metadb.h"

// The hook of a handle's chain that asks the providers.
class display_field_hook final : public titleformat_hook {
public:
    display_field_hook(metadb_handle* handle, const metadb_v2_rec_t& record)
        : m_handle(handle), m_record(record) {}
    bool process_field(titleformat_text_out* out, const char* name, std::size_t name_length,
                       bool& found) override;
    bool process_function(titleformat_text_out*, const char*, std::size_t, titleformat_hook_function_params*,
                          bool&) override {
        return false;
    }

private:
    metadb_handle* m_handle;
    const metadb_v2_rec_t& m_record;
};

namespace metadb2 {
// Builds the shared registry when it is not built (start-up does this once).
void display_fields_build();
// Forgets the shared registry, so that the next look-up builds it again from
// the providers registered then.
void display_fields_reset();
// True when a provider owns the name; found tells whether it had a value.
bool display_field_lookup(const char* name, std::size_t length, metadb_handle* handle,
                          const metadb_v2_rec_t* record, titleformat_text_out* out, bool& found);
} // namespace metadb2
