// The Properties dialog's group of the plug-in: the items' technical fields
// ("tam_deridod-" + name) as rows with readable labels, the values of several
// tracks joined by "; ". Calls need no lock: the label table is fixed.
#pragma once

#include <string>

#include "sdk/metadb/track_property.h"
#include "sdk/service/service.h"

namespace zu::props {

class ZuTrackPropertyProvider : public track_property_provider_v2 {
public:
    // The group's rows for the tracks; tracks without cached info add
    // nothing. Main thread (the properties core's caller of version 2).
    void ListProperties(const metadb_handle_list_t& tracks, track_property_callback& callback);
    // Whether the technical field is one of the plug-in's (exact prefix,
    // letter case counts).
    bool IsOwnTechField(const char* name) const;
    void ListPropertiesIfWanted(const metadb_handle_list_t& tracks, track_property_callback_v2& callback);

    void enumerate_properties(const metadb_handle_list_t& tracks,
                              track_property_callback& callback) override {
        ListProperties(tracks, callback);
    }
    bool is_our_tech_info(const char* name) override { return IsOwnTechField(name); }
    void enumerate_properties_v2(const metadb_handle_list_t& tracks,
                                 track_property_callback_v2& callback) override {
        ListPropertiesIfWanted(tracks, callback);
    }
};

// The row name of a technical field that begins with the plug-in's prefix:
// its label, or the name after the prefix when it has none.
std::string PropertyRowName(const std::string& field);

} // namespace zu::props
