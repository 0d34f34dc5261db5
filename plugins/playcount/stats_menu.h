// The component's main-menu popup and its five commands, the five track-list
// columns, the Playback Statistics rows of the Properties dialog, and the
// two services of the user-interface module they call on (declared in the
// SDK, where the module implements them).
#pragma once

#include <cstdint>

#include "foundation/zcl/stringLite.h"
#include "sdk/metadb/track_property.h"
#include "sdk/service/service.h"
#include "sdk/ui/library_search_ui.h"
#include "sdk/ui/mainmenu.h"
#include "sdk/ui/track_list_columns.h"

namespace playcount {

inline constexpr GUID mainmenu_group_playcount = {
    0xA2260154, 0xF88C, 0x4FE3, {0x88, 0x72, 0xAA, 0xBA, 0x85, 0xA6, 0x3C, 0x1E}};
// The core's main-menu group the popup hangs in.
inline constexpr GUID mainmenu_group_core_parent = {
    0x15D22753, 0x9D30, 0x4929, {0xAA, 0x14, 0x51, 0x24, 0x01, 0x6F, 0x7E, 0x68}};

inline constexpr const char* query_recently_played =
    "%last_played% DURING LAST 1 WEEK SORT DESCENDING BY %last_played%";
inline constexpr const char* query_recently_added = "%added% DURING LAST 1 WEEK SORT DESCENDING BY %added%";

class playcount_mainmenu : public mainmenu_commands {
public:
    uint32_t command_count() override { return 5; }
    GUID command_guid(uint32_t index) override;
    void command_name(uint32_t index, zcl::string_base& out) override;
    bool command_description(uint32_t index, zcl::string_base& out) override;
    GUID parent_group() override { return mainmenu_group_playcount; }
    uint32_t sort_priority() override { return 0x80000000u; }
    bool command_display(uint32_t index, zcl::string_base& name, uint32_t& flags) override;
    void execute_command(uint32_t index, service_ptr callback) override;
};

class playcount_columns : public track_list_columns {
public:
    uint32_t get_column_count() override { return 5; }
    GUID get_column_guid(uint32_t index) override;
    void get_name(uint32_t index, zcl::string_base& out) override;
    void get_display_spec(uint32_t index, zcl::string_base& out) override;
    void get_sort_spec(uint32_t index, zcl::string_base& out) override;
    uint32_t get_flags(uint32_t index) override;
};

// The Playback Statistics rows; through the second form only when the
// dialog wants that group.
class playcount_properties : public track_property_provider_v2 {
public:
    void enumerate_properties(const metadb_handle_list_t& tracks, track_property_callback& callback) override;
    bool is_our_tech_info(const char*) override { return false; }
    void enumerate_properties_v2(const metadb_handle_list_t& tracks,
                                 track_property_callback_v2& callback) override;
};

} // namespace playcount
