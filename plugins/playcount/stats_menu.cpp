// The statistics main menu, columns and Properties rows.
#include "plugins/playcount/stats_menu.h"

#include <algorithm>
#include <exception>
#include <string>

#include "foundation/zcl/format.h"
#include "platform/shared/bugcheck.h"
#include "plugins/playcount/stats_clipboard.h"
#include "plugins/playcount/stats_commands.h"
#include "plugins/playcount/stats_dialogs.h"
#include "plugins/playcount/stats_events.h"
#include "plugins/playcount/stats_op.h"
#include "sdk/metadb/library_manager.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui/popup_message.h"

namespace playcount {

namespace {

// Connects the statistics to the user interface: a menu popup with its commands, track-list
// columns and rows for the Properties dialog, registered as services by the factories at the end.
// Commands and columns are rows of constant tables, and menu_at and column_at check an index
// before it selects a row. What a command does is decided by case numbers in command_display and
// execute_command, so the order of this table and those cases must change together. The Properties
// rows are computed from aggregate_stats on each request.
const command_text menu_commands[] = {
    {{0x143BCCD5, 0x28BE, 0x47A6, {0xBE, 0xE0, 0xDF, 0xF8, 0x23, 0x90, 0x7B, 0xB0}},
     "Show recently played",
     "Shows the tracks of the media library played during the last week."},
    {{0xF64C27E0, 0xC5B8, 0x4675, {0xB6, 0x2C, 0xEF, 0x1A, 0x79, 0xCA, 0x14, 0x7E}},
     "Show recently added",
     "Shows the tracks recently added to the media library."},
    {{0x764E7F3A, 0x7643, 0x4126, {0x9A, 0x2F, 0xA2, 0xC3, 0xAC, 0x36, 0x71, 0x58}},
     "Monitor playing tracks",
     "Switches the monitoring of the playing track, which updates the first played, last played and play "
     "count values."},
    {{0xF1BB49EF, 0x68F3, 0x4BFD, {0xBC, 0x16, 0x12, 0x00, 0x46, 0xE2, 0x7A, 0x6E}},
     "Export statistics...",
     "Exports the playback statistics to an XML file."},
    {{0x5622641A, 0x1C18, 0x450C, {0x8E, 0x2F, 0x48, 0x86, 0x3A, 0xA0, 0x30, 0x7F}},
     "Import statistics...",
     "Imports playback statistics from an XML file."},
};

// The bound repeats the length of the table and the value of command_count, so a new command means
// changing all three. An index of 5 or more is a caller's error and ends in uBugCheck.
const command_text& menu_at(uint32_t index) {
    if (index >= 5) uBugCheck();
    return menu_commands[index];
}

void showLibraryQuery(const char* query) {
    try {
        // The search service can be missing when the command runs, whatever command_display
        // reported earlier, so a failure is turned into a message and does not reach the menu
        // code.
        std_api_get<library_search_ui>()->show(query);
    } catch (const std::exception& e) {
        popup_message_show((std::string("The media library search cannot be activated: ") + e.what()).c_str(),
                           "Information", popup_icon::information);
    }
}

// display and sort are separate so that a column can show one thing and sort by another: the
// rating column shows stars but sorts by %rating%.
struct column {
    GUID guid;
    const char* name;
    const char* display;
    const char* sort;
    uint32_t flags;
};
const column columns[] = {
    {{0xA07A0249, 0x0D0F, 0x4EBF, {0x95, 0x75, 0x59, 0xBD, 0x44, 0xC1, 0x49, 0x07}},
     "Play count",
     "%play_count%",
     "%play_count%",
     4},
    {{0x3BAEAC90, 0x3F85, 0x4DC0, {0xAE, 0x77, 0x9C, 0x21, 0x58, 0xC2, 0x33, 0x0A}},
     "First played",
     "%first_played%",
     "%first_played%",
     4},
    {{0x9F99DA29, 0x85AA, 0x42A7, {0x90, 0x72, 0x7A, 0xE8, 0x28, 0xB9, 0x76, 0xEA}},
     "Last played",
     "%last_played%",
     "%last_played%",
     4},
    {{0xBAF96414, 0x7279, 0x4471, {0x8A, 0xDD, 0xFD, 0x6C, 0xAF, 0xEC, 0xC9, 0xCB}},
     "Date Added",
     "%added%",
     "%added%",
     4},
    {{0xBCA594F2, 0x7566, 0x4D29, {0xB4, 0x65, 0x2A, 0x8A, 0x94, 0xF8, 0x7E, 0x51}},
     "Rating",
     "%rating_stars_fixed%",
     "%rating%",
     0},
};

// The bound has to agree with the columns table and with get_column_count, as in menu_at.
const column& column_at(uint32_t index) {
    if (index >= 5) uBugCheck();
    return columns[index];
}

class playcount_menu_group : public mainmenu_group_popup {
public:
    // The commands return this same GUID from their parent_group, which is what places them inside
    // the popup.
    GUID group_guid() override { return mainmenu_group_playcount; }
    GUID parent_group() override { return mainmenu_group_core_parent; }
    uint32_t sort_priority() override { return 0; }
    void display_name(zcl::string_base& out) override { out.set_bounded(playcount_title); }
};

} // namespace

GUID playcount_mainmenu::command_guid(uint32_t index) {
    return menu_at(index).guid;
}

void playcount_mainmenu::command_name(uint32_t index, zcl::string_base& out) {
    out.set_bounded(menu_at(index).name);
}

bool playcount_mainmenu::command_description(uint32_t index, zcl::string_base& out) {
    out.set_bounded(menu_at(index).description);
    return true;
}

bool playcount_mainmenu::command_display(uint32_t index, zcl::string_base& name, uint32_t& flags) {
    // Set before the switch, so the name is filled in for every valid index, even when the result
    // is false.
    name.set_bounded(menu_at(index).name);
    flags = 0;
    switch (index) {
    case 0:
    case 1:
        // The two library queries need exactly one search service; otherwise the result is false.
        // With the service present but the library switched off, the command is still reported,
        // only disabled.
        if (service_enum_t<library_search_ui>().count() != 1) return false;
        if (!library_manager::get()->is_library_enabled()) flags = mainmenu_display_flags::disabled;
        return true;
    case 2:
        if (monitor_playing()) flags = mainmenu_display_flags::checked;
        return true;
    default:
        // Reached by the export and import commands alone, because menu_at has already stopped any
        // index outside the table.
        return true;
    }
}

void playcount_mainmenu::execute_command(uint32_t index, service_ptr) {
    switch (index) {
    case 0:
        showLibraryQuery(query_recently_played);
        break;
    case 1:
        showLibraryQuery(query_recently_added);
        break;
    case 2:
        // Reads the setting at the moment of execution, the same one command_display turns into
        // the check mark, so the command always flips the current state.
        set_monitor_playing(!monitor_playing());
        break;
    case 3:
        open_export_dialog();
        break;
    case 4:
        startStatsImport();
        break;
    default:
        // Nothing has checked the index before this switch, so the default case has to.
        uBugCheck();
    }
}

GUID playcount_columns::get_column_guid(uint32_t index) {
    return column_at(index).guid;
}
void playcount_columns::get_name(uint32_t index, zcl::string_base& out) {
    out.set_bounded(column_at(index).name);
}
void playcount_columns::get_display_spec(uint32_t index, zcl::string_base& out) {
    out.set_bounded(column_at(index).display);
}
void playcount_columns::get_sort_spec(uint32_t index, zcl::string_base& out) {
    out.set_bounded(column_at(index).sort);
}
uint32_t playcount_columns::get_flags(uint32_t index) {
    return column_at(index).flags;
}

void playcount_properties::enumerate_properties(const metadb_handle_list_t& tracks,
                                                track_property_callback& callback) {
    if (tracks.get_count() == 0) return;
    // One record stands for the whole selection: counts are summed, the first played and added
    // times are the earliest, the last played time is the latest. Tracks that share a key count
    // once.
    const aggregate_result a = aggregate_stats(tracks);
    const t_playback_stats& s = a.stats;
    // A value that is not set produces no row. Each row carries a fixed number from 0 to 4 that
    // does not follow the order of the calls: last played is sent with 2 before first played with
    // 1.
    if (s.count != 0) {
        const std::string value = s.count == 1 ? "1 time" : std::to_string(s.count) + " times";
        callback.set_property(playcount_title, 0, "Played", value.c_str());
    }
    if (s.last_played != 0)
        callback.set_property(playcount_title, 2, "Last played on",
                              zcl::filetime_to_text(s.last_played).c_str());
    if (s.first_played != 0)
        callback.set_property(playcount_title, 1, "First played on",
                              zcl::filetime_to_text(s.first_played).c_str());
    if (s.added != 0) {
        std::string value = zcl::filetime_to_text(s.added).c_str();
        // s.added is the earliest added time of the selection and latest_added the latest. A range
        // is written only when they differ, so a single track shows one date.
        if (a.latest_added != 0 && a.latest_added != s.added)
            value += std::string(" - ") + zcl::filetime_to_text(a.latest_added).c_str();
        callback.set_property(playcount_title, 3, "Date Added", value.c_str());
    }
    if (s.rating != rating_none) {
        // Splits the rating scale into steps of 256 / 6: a rating of 128 gives 768 >> 8 = 3 stars,
        // 42 gives 252 >> 8 = 0, and 256 would give 6, which the minimum holds at 5. The 64-bit
        // product cannot overflow for any 32-bit rating.
        const uint32_t stars = std::min<uint64_t>(5, (static_cast<uint64_t>(s.rating) * 6) >> 8);
        std::string value;
        for (uint32_t i = 0; i < 5; ++i)
            value += i < stars ? "\u2605" : "\u2606";
        callback.set_property(playcount_title, 4, "Rating", value.c_str());
    }
}

void playcount_properties::enumerate_properties_v2(const metadb_handle_list_t& tracks,
                                                   track_property_callback_v2& callback) {
    // Asking first saves reading the records of a possibly large selection for a group that is not
    // going to be shown.
    if (callback.is_group_wanted(playcount_title)) enumerate_properties(tracks, callback);
}

namespace {

// The second template argument is the interface under which the object is registered, so each
// class must implement the one named beside it.
service_factory_single_t<playcount_menu_group, mainmenu_group> g_menu_group;
service_factory_single_t<playcount_mainmenu, mainmenu_commands> g_menu_commands;
service_factory_single_t<playcount_columns, track_list_columns> g_columns;
service_factory_single_t<playcount_properties, track_property_provider> g_properties;

} // namespace

} // namespace playcount
