// The Playback menu's standard commands beside the transport controls:
// volume steps and levels, relative seeks, the playback options and the
// removal of the playing track from its playlist.
#include <string>

#include "player/shell/menus/main/standard_command_set.h"
#include "player/shell/menus/main/standard_groups.h"
#include "sdk/config/config_object.h"
#include "sdk/playback/playback_control.h"
#include "sdk/playlist/playlist.h"

namespace tlyn_shell {

namespace {

// Registers the volume, seek, playback option and remove-playing commands as main menu services.
// Fixed commands come from tables of standard_command, while volume levels and seeks derive from
// computed_command_set, which builds names and descriptions from the index and leaves the GUIDs
// and actions to the derived class. Actions go to playback_control, to configuration objects or to
// the playlist manager. The options set also accepts state listeners, because its check marks can
// change without the menu being used.
constexpr uint32_t shift = mainmenu_display_flags::shift_only;
constexpr uint32_t checked = mainmenu_display_flags::checked;

// The check mark and the toggle must use the same object GUID. It differs from the GUID of the
// menu command itself, which stands in the g_options table.
constexpr GUID guid_playback_follows_cursor = {
    0x5497FAA9, 0x690C, 0x4FB4, {0x8B, 0xC0, 0x67, 0x8C, 0xEB, 0xCB, 0xBD, 0xC4}};
constexpr GUID guid_cursor_follows_playback = {
    0x58D3E2D6, 0xDD6D, 0x48DD, {0x98, 0xEB, 0x4E, 0xAB, 0xF0, 0xAC, 0xFE, 0xB8}};

uint32_t checked_if(bool condition) {
    return condition ? checked : 0u;
}

// An object that cannot supply a value reads as false, so the first toggle writes true. The state
// functions in g_options use the same default, which keeps the mark and the toggle in agreement.
void toggle_object(const GUID& guid) {
    config_object::g_set_data_bool(guid, !config_object::g_get_data_bool(guid, false));
}

// A set whose names are made from the command index; every command is shown
// only while Shift is held.
class computed_command_set : public mainmenu_commands {
public:
    bool command_description(uint32_t index, zcl::string_base& out) override {
        out.set_bounded(describe(checked_index(index)).c_str());
        return true;
    }
    void command_name(uint32_t index, zcl::string_base& out) override {
        out.set_bounded(name(checked_index(index)).c_str());
    }
    // Overwrites flags instead of adding to them, so no earlier value survives. The index is
    // checked inside command_name.
    bool command_display(uint32_t index, zcl::string_base& out, uint32_t& flags) override {
        command_name(index, out);
        flags = shift;
        return true;
    }
    // The default group for computed commands; seek_set overrides it.
    GUID parent_group() override { return standard_groups::playback_volume; }

protected:
    // Both hooks receive an index that has already passed checked_index, so implementations can
    // use it on their tables directly.
    virtual std::string name(uint32_t index) = 0;
    virtual std::string describe(uint32_t index) = 0;
    // Asks the derived class for its count, so one check serves sets of different sizes. It
    // returns the index so that it can wrap a table access or calculation in place. An index equal
    // to the count is already out of range.
    uint32_t checked_index(uint32_t index) {
        if (index >= command_count()) uBugCheck("playback menu commands: index out of range");
        return index;
    }
};

// The position decides the volume: eight entries cover 0 to -21 dB. Inserting or reordering GUIDs
// would make an existing command identity set a different level; appending one adds the next step
// down.
constexpr GUID g_level_guids[] = {
    {0x18CECC0B, 0x2768, 0x44A4, {0x85, 0x43, 0xBE, 0x8E, 0x76, 0x03, 0xAE, 0x29}},
    {0x835A61D5, 0x6B7C, 0x4CC2, {0x89, 0x2F, 0x95, 0x6E, 0x3A, 0xB3, 0x67, 0x7F}},
    {0xD4EECBF8, 0x10CD, 0x42FF, {0x90, 0xE7, 0xD3, 0x94, 0x5B, 0xE3, 0xA4, 0x68}},
    {0x673FA0C7, 0xB5FC, 0x49E2, {0x8B, 0x86, 0x84, 0xAF, 0xD7, 0x07, 0x3F, 0xB7}},
    {0xC43A7BA9, 0x95FD, 0x4E05, {0x90, 0xAF, 0x35, 0x56, 0x9F, 0xF9, 0xC5, 0x9B}},
    {0xAD3A9DB7, 0xFEB5, 0x46DA, {0xB5, 0x36, 0x2B, 0x05, 0xC0, 0x82, 0x59, 0xD1}},
    {0x4F80039D, 0x7BD9, 0x4AF7, {0xB8, 0xE5, 0xC2, 0x0C, 0xF4, 0x9C, 0xE2, 0x06}},
    {0xAED79089, 0x10D9, 0x4C38, {0x99, 0xD9, 0xAB, 0x59, 0x25, 0x4C, 0xD6, 0x21}},
};

// Level i sets -3i dB.
class volume_level_set : public computed_command_set {
public:
    uint32_t command_count() override { return std::size(g_level_guids); }
    GUID command_guid(uint32_t index) override { return g_level_guids[checked_index(index)]; }
    uint32_t sort_priority() override { return 1; }
    void execute_command(uint32_t index, service_ptr) override {
        // The cast to int comes before the multiplication because -3 times an unsigned index would
        // wrap to a huge positive number. Index 7 gives -21.0f.
        playback_control::get()->set_volume(static_cast<float>(-3 * static_cast<int>(checked_index(index))));
    }

private:
    // The minus sign is part of the text and the product stays unsigned: index 4 gives "Set to -12
    // dB".
    std::string name(uint32_t index) override { return "Set to -" + std::to_string(3 * index) + " dB"; }
    std::string describe(uint32_t index) override {
        return "Sets the playback volume to -" + std::to_string(3 * index) + " dB.";
    }
};

// The sign of seconds carries the direction; label holds only the distance, so the same text
// serves both ways. The two must be kept in step by hand.
struct seek_step {
    float seconds;
    const char* label;
    GUID guid;
};

// The index is the position in this table, with backward steps at 0 to 7 and forward ones at 8 to
// 15. The GUID sits in the same entry, so moving a row keeps its identity, label and distance
// together.
constexpr seek_step g_seek_steps[] = {
    {-1, "1 second", {0x2F89AB1C, 0x5646, 0x4997, {0x8E, 0x3F, 0x92, 0xBE, 0xE0, 0x32, 0x2A, 0x41}}},
    {-5, "5 seconds", {0x0CE84538, 0x2E21, 0x4482, {0xBF, 0xE1, 0xBC, 0xEC, 0x47, 0x14, 0x67, 0xCC}}},
    {-10, "10 seconds", {0x9F504218, 0xAF5D, 0x41A8, {0xBC, 0xE3, 0x26, 0x31, 0x3F, 0xAE, 0x65, 0xEE}}},
    {-30, "30 seconds", {0x98239B89, 0xF66E, 0x4160, {0xB6, 0x50, 0xD9, 0xB0, 0x68, 0xC5, 0x9E, 0x63}}},
    {-60, "1 minute", {0x6633226B, 0x9AA9, 0x4810, {0xAF, 0xDA, 0x18, 0x5A, 0x28, 0x1D, 0x9F, 0xE2}}},
    {-120, "2 minutes", {0xE2F8B8BB, 0xC539, 0x44F3, {0xA3, 0x00, 0x13, 0x18, 0x5D, 0xE5, 0x22, 0x27}}},
    {-300, "5 minutes", {0x7B41A130, 0x01D2, 0x4A1B, {0x9C, 0xAD, 0x63, 0x14, 0x63, 0x3C, 0x61, 0xC4}}},
    {-600, "10 minutes", {0x0B012852, 0xBAF9, 0x4F6B, {0xB9, 0x47, 0xFA, 0xB8, 0x9A, 0xE7, 0x6B, 0x79}}},
    {1, "1 second", {0x004BF6ED, 0x2F88, 0x464F, {0xBD, 0xC1, 0x27, 0x8F, 0x6E, 0x61, 0x0C, 0x2F}}},
    {5, "5 seconds", {0x5B56D124, 0x2ECA, 0x4B0F, {0x98, 0x95, 0x2A, 0x53, 0x3B, 0x31, 0xD2, 0x9E}}},
    {10, "10 seconds", {0xB582E3CA, 0xD86D, 0x4568, {0x83, 0x80, 0x68, 0xBC, 0x9C, 0x93, 0xED, 0x0E}}},
    {30, "30 seconds", {0xDE6B96B7, 0x3074, 0x4DA9, {0xA2, 0x60, 0x98, 0x8E, 0x31, 0xCE, 0xE0, 0xF9}}},
    {60, "1 minute", {0xFEED4AD7, 0x13D2, 0x4846, {0x88, 0x33, 0xD9, 0x1B, 0x5F, 0x8B, 0x4E, 0x94}}},
    {120, "2 minutes", {0xECCF4904, 0x03CF, 0x429A, {0x9D, 0x99, 0x7A, 0x87, 0xFA, 0x62, 0xFD, 0x10}}},
    {300, "5 minutes", {0x5F0F0AF7, 0xF519, 0x41E6, {0xA8, 0xDB, 0x04, 0xDF, 0x13, 0x90, 0xE6, 0x9D}}},
    {600, "10 minutes", {0x9ABA4292, 0x1B8F, 0x42AC, {0x93, 0xAC, 0x34, 0xB2, 0xA7, 0x4C, 0x63, 0x20}}},
};

class seek_set : public computed_command_set {
public:
    uint32_t command_count() override { return std::size(g_seek_steps); }
    GUID command_guid(uint32_t index) override { return g_seek_steps[checked_index(index)].guid; }
    GUID parent_group() override { return standard_groups::playback_seek; }
    uint32_t sort_priority() override { return 0x80000000u; }
    void execute_command(uint32_t index, service_ptr) override {
        // The signed value is passed as a relative offset: index 3 seeks by -30 seconds, index 11
        // by +30.
        playback_control::get()->playback_seek_delta(g_seek_steps[checked_index(index)].seconds);
    }

private:
    // Reads the table without a check of its own, relying on name() and describe() being given a
    // checked index. The capital form starts a command name, the other stands inside a sentence.
    static const char* direction(uint32_t index, bool capital) {
        const bool back = g_seek_steps[index].seconds < 0;
        return capital ? (back ? "Back" : "Ahead") : (back ? "back" : "ahead");
    }
    // Index 0 gives "Back 1 second" and index 8 "Ahead 1 second".
    std::string name(uint32_t index) override {
        return std::string(direction(index, true)) + " " + g_seek_steps[index].label;
    }
    std::string describe(uint32_t index) override {
        return std::string("Seeks ") + direction(index, false) + " by " + g_seek_steps[index].label + ".";
    }
};

constexpr standard_command g_volume[] = {
    {{0xA313E630, 0xA04A, 0x4AE8, {0xB5, 0xB4, 0x0A, 0x94, 0x4A, 0xC9, 0x64, 0xFF}},
     "Up",
     "Raises the volume.",
     shift,
     nullptr,
     [](uint32_t) { playback_control::get()->volume_up(); }},
    {{0x11DC6526, 0x73C4, 0x44F0, {0x91, 0xB1, 0xDE, 0x5C, 0x2D, 0x26, 0xB0, 0xC7}},
     "Down",
     "Lowers the volume.",
     shift,
     nullptr,
     [](uint32_t) { playback_control::get()->volume_down(); }},
    {{0x4A36285B, 0xB4AF, 0x46ED, {0xA1, 0xAA, 0x63, 0x33, 0x05, 0x7F, 0x48, 0x5B}},
     "Mute",
     "Mutes or unmutes the playback.",
     shift,
     nullptr,
     [](uint32_t) { playback_control::get()->volume_mute_toggle(); }},
};

// Stop after current is held by playback_control, while the other two options live in
// configuration objects. None of the actions tells the listeners; that is left to the code that
// watches for the changes.
constexpr standard_command g_options[] = {
    {{0xEE057982, 0x22F9, 0x4862, {0xA9, 0x86, 0x85, 0x9E, 0x46, 0x33, 0x16, 0xFB}},
     "Stop after current",
     "Stops playback after the current track.",
     0,
     [] { return checked_if(playback_control::get()->get_stop_after_current()); },
     [](uint32_t) {
         auto playback = playback_control::get();
         // Reads the setting at execution time and inverts it, so the result does not depend on
         // what the menu last displayed.
         playback->set_stop_after_current(!playback->get_stop_after_current());
     }},
    {{0xFBCFE01C, 0x6C57, 0x4E6A, {0xA9, 0xF1, 0x62, 0x33, 0x46, 0x40, 0xDC, 0x91}},
     "Playback follows cursor",
     "Plays the focused track next.",
     0,
     [] { return checked_if(config_object::g_get_data_bool(guid_playback_follows_cursor, false)); },
     [](uint32_t) { toggle_object(guid_playback_follows_cursor); }},
    {{0x0E1C730A, 0x1EA9, 0x41CC, {0x9C, 0x30, 0x25, 0x70, 0x0A, 0xBD, 0xD9, 0xFA}},
     "Cursor follows playback",
     "Moves the focus to the playing track.",
     0,
     [] { return checked_if(config_object::g_get_data_bool(guid_cursor_follows_playback, false)); },
     [](uint32_t) { toggle_object(guid_cursor_follows_playback); }},
};

void remove_playing() {
    auto manager = playlist_manager::get();
    std::size_t playlist = SIZE_MAX, item = SIZE_MAX;
    // Returns false when there is no playing item to locate in a playlist; the command then does
    // nothing, without a beep.
    if (!manager->get_playing_item_location(&playlist, &item)) return;
    // The backup goes to the playlist holding the playing track, which need not be the active one,
    // and must precede the removal to contain that track.
    manager->playlist_undo_backup(playlist);
    // The mask selects the single index item, so other copies of the same track in the playlist
    // stay.
    manager->playlist_remove_items(playlist, zcl::bit_array_one(item));
}

constexpr standard_command g_remove_playing[] = {
    {{0xA042E525, 0x3E25, 0x4178, {0xB7, 0xDB, 0x30, 0x75, 0xD3, 0x90, 0x52, 0x17}},
     "Remove playing track from playlist",
     "Removes the playing track from its playlist.",
     shift,
     nullptr,
     [](uint32_t) { remove_playing(); }},
};

service_factory_single_t<volume_level_set, mainmenu_commands> g_level_set;
service_factory_single_t<seek_set, mainmenu_commands> g_seek_set;
service_factory_single_t<standard_command_set<std::size(g_volume)>, mainmenu_commands>
    g_volume_set(g_volume, standard_groups::playback_volume, 0u, "volume commands: index out of range");
// The set keeps a reference to the shared listener set, not a copy, so listeners added through the
// menu are the ones reached by a tell() on playback_options_listeners().
service_factory_single_t<standard_checked_set<std::size(g_options)>, mainmenu_commands>
    g_options_set(g_options, standard_groups::playback_options, 1u, "playback options: index out of range",
                  playback_options_listeners());
// Shares the playback options group but is a separate set, as it has no check mark and needs no
// listeners.
service_factory_single_t<standard_command_set<std::size(g_remove_playing)>, mainmenu_commands>
    g_remove_playing_set(g_remove_playing, standard_groups::playback_options, 0x80000000u,
                         "remove playing command: index out of range");

} // namespace

} // namespace tlyn_shell
