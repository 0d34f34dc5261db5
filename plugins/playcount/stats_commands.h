// The statistics commands of the track context menu: reset, copy and paste;
// write to and import from the file tags, export; and the rating submenu.
// Also the rating edit they share with keyboard shortcuts.
#pragma once

#include <cstdint>

#include "sdk/metadb/metadb.h"
#include "sdk/ui/contextmenu.h"

namespace playcount {

// The three groups the items hang in, under the core's statistics group.
inline constexpr GUID group_playcount_1 = {
    0x2F8D7512, 0x1810, 0x41BE, {0x9F, 0x86, 0xB8, 0x06, 0x43, 0xB2, 0x8A, 0x19}};
inline constexpr GUID group_playcount_2 = {
    0x9733E7C8, 0x430B, 0x4317, {0xB2, 0xAA, 0x72, 0x75, 0xF2, 0x23, 0xD3, 0x4B}};
inline constexpr GUID group_playcount_rating = {
    0x42820296, 0xC3B6, 0x4B24, {0x92, 0x29, 0x4B, 0x78, 0x93, 0x8B, 0x22, 0x58}};

// Who asks when the keyboard-shortcut list builds its entries.
inline constexpr GUID caller_keyboard_shortcut_list = {
    0xFABEE3E9, 0x8901, 0x4DF4, {0xA2, 0xD7, 0xB9, 0x89, 0x8D, 0x86, 0xC3, 0x9B}};

// Sets every distinct track's rating to rating (delta 0), or steps it by
// delta stars. Above 100 tracks the user is asked (Yes/No) first. Writes the
// tags afterwards when tag synchronisation is on. Main thread (the fatal
// check otherwise).
void editRating(const metadb_handle_list_t& tracks, uint32_t rating, int32_t delta);

// A command of a context-menu item: its GUID, name and description.
struct command_text {
    GUID guid;
    const char* name;
    const char* description;
};

// An item of commands without sub-trees, under a group of its own.
class playcount_item : public contextmenu_item_v2 {
public:
    playcount_item(const command_text* commands, uint32_t count, const GUID& group, double priority)
        : m_commands(commands), m_count(count), m_group(group), m_priority(priority) {}
    // The label (the name on entry) and flags for the tracks; false hides it.
    virtual bool display(uint32_t, const metadb_handle_list_t&, zcl::string_base&, uint32_t&) { return true; }
    virtual void run(uint32_t index, const metadb_handle_list_t& tracks) = 0;

    uint32_t item_count() override { return m_count; }
    std::unique_ptr<contextmenu_item_node_root>
    instantiate_item(uint32_t index, const metadb_handle_list_t& tracks, const GUID& caller) override;
    GUID item_guid(uint32_t index) override { return text(index).guid; }
    void item_name(uint32_t index, zcl::string_base& out) override { out.set_bounded(text(index).name); }
    void item_default_path(uint32_t index, zcl::string_base& out) override;
    bool item_description(uint32_t index, zcl::string_base& out) override;
    uint32_t item_state(uint32_t) override { return state_default_on; }
    void execute_by_guid(uint32_t index, const GUID& node, const metadb_handle_list_t& tracks,
                         const GUID& caller) override;
    double sort_priority() override { return m_priority; }
    GUID parent_group() override { return m_group; }

protected:
    // The fatal check for an index beyond the commands.
    const command_text& text(uint32_t index);

private:
    const command_text* m_commands;
    uint32_t m_count;
    GUID m_group;
    double m_priority;
};

// Reset statistics, Copy statistics, Paste statistics (greyed without the
// statistics format on the clipboard).
class contextmenu_playcount_1 : public playcount_item {
public:
    contextmenu_playcount_1();
    bool display(uint32_t index, const metadb_handle_list_t& tracks, zcl::string_base& label,
                 uint32_t& flags) override;
    void run(uint32_t index, const metadb_handle_list_t& tracks) override;
};

// Write to file tags, Import statistics from file tags, Export to XML.
class contextmenu_playcount_2 : public playcount_item {
public:
    contextmenu_playcount_2();
    void run(uint32_t index, const metadb_handle_list_t& tracks) override;
};

// Rating, with its submenu of values and steps.
class contextmenu_playcount_rating : public playcount_item {
public:
    contextmenu_playcount_rating();
    std::unique_ptr<contextmenu_item_node_root>
    instantiate_item(uint32_t index, const metadb_handle_list_t& tracks, const GUID& caller) override;
    void execute_by_guid(uint32_t index, const GUID& node, const metadb_handle_list_t& tracks,
                         const GUID& caller) override;
    void run(uint32_t, const metadb_handle_list_t&) override {}
};

} // namespace playcount
