// Context-menu commands as components contribute them: a contextmenu_item
// service holds a set of commands that act on a list of tracks, each command
// with its GUID, name and the legacy group path it is placed under. A menu
// always knows who asked for it through a caller GUID.
//
// Everything here runs on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/zcl/stringLite.h"
#include "sdk/metadb/metadb.h"
#include "sdk/service/service.h"

// Who asked for a menu or a command run.
namespace contextmenu_caller {
inline constexpr GUID undefined = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// The tracks are the active playlist's selection.
inline constexpr GUID active_playlist_selection = {
    0x47502BA1, 0x816D, 0x4A3E, {0xAD, 0xE5, 0xA7, 0xA9, 0x86, 0x0A, 0x67, 0xDB}};
// The track is the one playing.
inline constexpr GUID now_playing = {0x994C0D0E, 0x319E, 0x45F3, {0x92, 0xFC, 0x51, 0x86, 0x16, 0xE7, 0x3A, 0xDC}};
} // namespace contextmenu_caller

// Display flags filled by query_display; they start at 0.
namespace contextmenu_display_flags {
inline constexpr uint32_t checked = 1;
inline constexpr uint32_t disabled = 2;
inline constexpr uint32_t greyed = 4;
inline constexpr uint32_t radio = 8;
// A command that does not apply to the tracks.
inline constexpr uint32_t disabled_grayed = disabled | greyed;
} // namespace contextmenu_display_flags

// The group of a context menu that receives items whose group cannot be
// determined.
inline constexpr GUID contextmenu_group_legacy = {
    0xBEBB1711, 0x020E, 0x46ED, {0xA7, 0xF8, 0xA3, 0x26, 0x27, 0x18, 0x4A, 0x88}};

// One node of a command's tree: a popup of sub-nodes, a command or a
// separator. Owned by the root of its tree.
class contextmenu_item_node {
public:
    enum type : uint32_t { type_group = 0, type_command = 1, type_separator = 2 };

    // false: the node is not shown for these tracks.
    virtual bool query_display(zcl::string_base& label, uint32_t& flags, const metadb_handle_list_t& tracks,
                               const GUID& caller) = 0;
    virtual uint32_t node_type() = 0;
    virtual void execute(const metadb_handle_list_t& tracks, const GUID& caller) = 0;
    // Answers null in every node of this program and is never called.
    virtual void* reserved() { return nullptr; }
    virtual std::size_t child_count() = 0;
    virtual contextmenu_item_node* child(std::size_t index) = 0;
    virtual bool node_description(zcl::string_base& out) = 0;
    // The GUID of a dynamic sub-command; the zero GUID for the command itself.
    virtual GUID node_guid() = 0;
    virtual bool shortcut_assignable() = 0;

protected:
    ~contextmenu_item_node() = default;
};

class contextmenu_item_node_root : public contextmenu_item_node {
public:
    // The owner deletes the whole tree through the root.
    virtual ~contextmenu_item_node_root() = default;
};

class contextmenu_item : public service_base {
    TAM_SERVICE_INTERFACE(contextmenu_item, service_base,
                          {0x1C0802F7, 0xCF24, 0x49EF, {0xB9, 0x14, 0x8B, 0x98, 0x66, 0xF1, 0x97, 0x79}})
public:
    // Answers of item_state; menus take any other value as state_never.
    enum : uint32_t {
        // Listed only where every command is wanted (shortcut assignment).
        state_never = 0,
        // Hidden unless the user switched it on.
        state_default_off = 1,
        // Shown unless the user switched it off.
        state_default_on = 2,
    };

    // Position 3.
    virtual uint32_t item_count() = 0;
    // Position 4. The command's tree for these tracks, or null.
    virtual std::unique_ptr<contextmenu_item_node_root>
    instantiate_item(uint32_t index, const metadb_handle_list_t& tracks, const GUID& caller) = 0;
    // Position 5.
    virtual GUID item_guid(uint32_t index) = 0;
    // Position 6.
    virtual void item_name(uint32_t index, zcl::string_base& out) = 0;
    // Position 7. A legacy group path such as a group's name, or empty.
    virtual void item_default_path(uint32_t index, zcl::string_base& out) = 0;
    // Position 8. false: no description.
    virtual bool item_description(uint32_t index, zcl::string_base& out) = 0;
    // Position 9.
    virtual uint32_t item_state(uint32_t index) = 0;
    // Position 10. Runs the command, or the node of its tree whose node_guid
    // is node.
    virtual void execute_by_guid(uint32_t index, const GUID& node, const metadb_handle_list_t& tracks,
                                 const GUID& caller) = 0;

    // The group holding all commands of the item: the item's own answer when
    // it is a contextmenu_item_v2; else the null GUID for no commands,
    // contextmenu_group_legacy when the commands' default paths differ, and
    // otherwise the group contextmenu_group_paths gives for the common path.
    GUID get_parent_group();
};

class contextmenu_item_v2 : public contextmenu_item {
    TAM_SERVICE_INTERFACE(contextmenu_item_v2, contextmenu_item,
                          {0x4BD830CA, 0xE3E6, 0x404E, {0x95, 0x44, 0xC9, 0xB7, 0xD1, 0x5A, 0x3F, 0x49}})
public:
    // Position 11.
    virtual double sort_priority() = 0;
    // Position 12.
    virtual GUID parent_group() = 0;
};

// Converts legacy slash-separated group paths and group GUIDs. One object.
class contextmenu_group_paths : public service_base {
    TAM_SERVICE_INTERFACE(contextmenu_group_paths, service_base,
                          {0x092BA0C5, 0x5572, 0x48CD, {0xA4, 0xCA, 0x7B, 0x73, 0xDE, 0x0B, 0x2A, 0xEC}})
public:
    // Position 3.
    virtual GUID group_from_path(const char* path) = 0;
    // Position 4.
    virtual void path_from_group(const GUID& group, zcl::string_base& out) = 0;
};

// A base for items whose commands are plain commands without sub-trees.
// Implementers answer the counts and texts and these two operations.
class contextmenu_item_simple : public contextmenu_item {
public:
    // Whether the command shows for these tracks, with its label (the name
    // on entry) and flags (0 on entry). By default: shown, as named.
    virtual bool context_get_display(uint32_t index, const metadb_handle_list_t& tracks, zcl::string_base& label,
                                     uint32_t& flags, const GUID& caller);
    virtual void context_command(uint32_t index, const metadb_handle_list_t& tracks, const GUID& caller) = 0;

    std::unique_ptr<contextmenu_item_node_root> instantiate_item(uint32_t index, const metadb_handle_list_t& tracks,
                                                                 const GUID& caller) override;
    // Runs context_command for the zero node GUID; other GUIDs do nothing.
    void execute_by_guid(uint32_t index, const GUID& node, const metadb_handle_list_t& tracks,
                         const GUID& caller) override;
    uint32_t item_state(uint32_t) override { return state_default_on; }
};
