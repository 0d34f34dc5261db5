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
#include "sdk/ui/mainmenu.h"

// Who asked for a menu or a command run.
namespace contextmenu_caller {
inline constexpr GUID undefined = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// The tracks are the active playlist's selection.
inline constexpr GUID active_playlist_selection = {
    0x47502BA1, 0x816D, 0x4A3E, {0xAD, 0xE5, 0xA7, 0xA9, 0x86, 0x0A, 0x67, 0xDB}};
// The track is the one playing.
inline constexpr GUID now_playing = {
    0x994C0D0E, 0x319E, 0x45F3, {0x92, 0xFC, 0x51, 0x86, 0x16, 0xE7, 0x3A, 0xDC}};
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

// The groups every context menu has. Root is the top of every menu; the two
// inline groups are unnamed sections at the end of the Root and of Tagging.
namespace contextmenu_groups {
inline constexpr GUID root = {0xE6E7DC71, 0x114B, 0x4848, {0x92, 0x8C, 0x2A, 0xDC, 0x3F, 0x86, 0xBE, 0xB4}};
inline constexpr GUID tagging = {
    0xC24B5125, 0xAD58, 0x4DFD, {0x99, 0x76, 0xFF, 0xBE, 0xBA, 0xAD, 0xC9, 0x79}};
inline constexpr GUID file_operations = {
    0x62A0E2A4, 0x251D, 0x4315, {0x88, 0x9B, 0x01, 0x8F, 0x30, 0x8C, 0x07, 0x7A}};
inline constexpr GUID convert = {
    0x70429638, 0x502B, 0x466D, {0xBF, 0x24, 0x46, 0x0D, 0xAE, 0x23, 0x10, 0x91}};
inline constexpr GUID utilities = {
    0xFB0A55D6, 0xE693, 0x4C4A, {0x8C, 0x62, 0xF2, 0x4E, 0xA0, 0xCE, 0xF8, 0xB7}};
inline constexpr GUID replaygain = {
    0x9640F207, 0x9C98, 0x47B5, {0x85, 0x07, 0x6C, 0x9C, 0x14, 0x3E, 0x64, 0x15}};
inline constexpr GUID playback_statistics = {
    0x12AD3123, 0xD934, 0x4241, {0xA7, 0x01, 0x92, 0x7E, 0x87, 0x07, 0xD1, 0xDC}};
inline constexpr GUID legacy = contextmenu_group_legacy;
inline constexpr GUID root_section = {
    0x0B38CB9F, 0xA92D, 0x4FA4, {0xB4, 0x58, 0x70, 0xD2, 0xFD, 0x39, 0x25, 0xBA}};
inline constexpr GUID tagging_section = {
    0x7BA1A031, 0xE710, 0x48DC, {0xBB, 0x11, 0xE0, 0xBE, 0xD8, 0x33, 0x66, 0x9E}};
} // namespace contextmenu_groups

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

// A place in context menus that holds commands and other groups. Static
// services registered by their components; main thread.
class contextmenu_group : public service_base {
    TAM_SERVICE_INTERFACE(contextmenu_group, service_base,
                          {0x9DCFC219, 0x0779, 0x4669, {0x98, 0xC1, 0x83, 0x6D, 0xF6, 0x07, 0xC5, 0xD4}})
public:
    // Position 3.
    virtual GUID group_guid() = 0;
    // Position 4. The zero GUID for the Root.
    virtual GUID parent_group() = 0;
    // Position 5.
    virtual double sort_priority() = 0;
};

// A group shown as a named popup; other groups are sections of their parent.
class contextmenu_group_popup : public contextmenu_group {
    TAM_SERVICE_INTERFACE(contextmenu_group_popup, contextmenu_group,
                          {0x97636AD5, 0x5B2D, 0x4AD6, {0x9F, 0x79, 0xC9, 0x64, 0x63, 0x88, 0xC8, 0x29}})
public:
    // Position 6.
    virtual void display_name(zcl::string_base& out) = 0;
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
// Implementers answer the counts and texts and these two operations; over
// contextmenu_item_v2 also the sort priority and the parent group.
template <typename Base> class contextmenu_item_simple_t : public Base {
public:
    // Whether the command shows for these tracks, with its label (the name
    // on entry) and flags (0 on entry). By default: shown, as named.
    virtual bool context_get_display(uint32_t index, const metadb_handle_list_t& tracks,
                                     zcl::string_base& label, uint32_t& flags, const GUID& caller);
    virtual void context_command(uint32_t index, const metadb_handle_list_t& tracks, const GUID& caller) = 0;

    std::unique_ptr<contextmenu_item_node_root>
    instantiate_item(uint32_t index, const metadb_handle_list_t& tracks, const GUID& caller) override;
    // Runs context_command for the zero node GUID; other GUIDs do nothing.
    void execute_by_guid(uint32_t index, const GUID& node, const metadb_handle_list_t& tracks,
                         const GUID& caller) override;
    uint32_t item_state(uint32_t) override { return contextmenu_item::state_default_on; }
};

extern template class contextmenu_item_simple_t<contextmenu_item>;
extern template class contextmenu_item_simple_t<contextmenu_item_v2>;
using contextmenu_item_simple = contextmenu_item_simple_t<contextmenu_item>;
using contextmenu_item_simple_v2 = contextmenu_item_simple_t<contextmenu_item_v2>;

// ---- Built context menus ----

// One node of a built menu: a popup, a command or a separator. Owned by its
// builder and valid until the builder is released; callers never delete it.
class built_menu_node {
public:
    enum type : uint32_t { type_popup = 0, type_command = 1, type_separator = 2 };
    // The identifier of popups and separators.
    static constexpr uint32_t no_id = UINT32_MAX;

    virtual uint32_t node_type() = 0;
    // UTF-8; empty for a separator.
    virtual const char* node_name() = 0;
    // 0 except for popups.
    virtual std::size_t child_count() = 0;
    // Popups only, index below child_count; elsewhere the fatal check.
    virtual built_menu_node* child(std::size_t index) = 0;
    // contextmenu_display_flags; 0 for separators and for popups of groups.
    virtual uint32_t display_flags() = 0;
    virtual uint32_t command_id() = 0;
    // Runs the command on the builder's tracks; nothing for other kinds.
    virtual void execute() = 0;
    virtual bool node_description(zcl::string_base& out) = 0;
    // Reserved: false.
    virtual bool reserved_text(zcl::string_base& out) = 0;
    // Reserved: null.
    virtual void* reserved_pointer() = 0;

protected:
    ~built_menu_node() = default;
};

// Build flags of context menus.
namespace contextmenu_build_flags {
// Append the text of the key bound to each command.
inline constexpr uint32_t show_shortcuts = 1;
// Only keys that are also global hotkeys.
inline constexpr uint32_t show_shortcuts_global = 2;
// Forced reduced view: what the user switched on.
inline constexpr uint32_t reduced_view = 4;
// Forced full view: every command of state 1 or 2 and every popup. With
// neither flag the view is full while Shift is held.
inline constexpr uint32_t full_view = 8;
} // namespace contextmenu_build_flags

// Builds a context menu for a list of tracks. A new object per request; main
// thread (the build checks it). Initialisation succeeds at most once: once a
// menu is built every further init is ignored.
class contextmenu_builder : public service_base {
    TAM_SERVICE_INTERFACE(contextmenu_builder, service_base,
                          {0xD3BD5F53, 0xA6D6, 0x4346, {0x99, 0x1F, 0xCF, 0x14, 0xDF, 0xAD, 0x2B, 0x3A}})
public:
    // Position 3. init_for_tracks_with_caller with the zero caller.
    virtual void init_for_tracks(const metadb_handle_list_t& tracks, uint32_t flags) = 0;
    // Position 4. The active playlist's selection.
    virtual void init_for_active_playlist(uint32_t flags) = 0;
    // Position 5. Null before a successful build, and when nothing was
    // visible.
    virtual built_menu_node* root_node() = 0;
    // Position 6. The command with that identifier, or null.
    virtual built_menu_node* node_by_id(uint32_t id) = 0;
    // Position 7. The shortcut types whose keys the labels show, in order of
    // preference; by default only keyboard_shortcut_type::context.
    virtual void set_shortcut_types(const uint32_t* types, std::size_t count) = 0;
    // Position 8.
    virtual void init_for_tracks_with_caller(const metadb_handle_list_t& tracks, uint32_t flags,
                                             const GUID& caller) = 0;
    // Position 9. False, building nothing, while nothing plays or once built.
    virtual bool init_for_now_playing(uint32_t flags) = 0;

    static service_ptr_t<contextmenu_builder> g_create() { return std_api_get<contextmenu_builder>(); }
};

class contextmenu_builder_v2 : public contextmenu_builder {
    TAM_SERVICE_INTERFACE(contextmenu_builder_v2, contextmenu_builder,
                          {0x8E56EE90, 0x37FB, 0x4C8E, {0x92, 0x1A, 0xCA, 0x8E, 0x8F, 0x9E, 0x1A, 0x2F}})
public:
    // Position 10. The built menu as main-menu tree items, which keep the
    // builder alive; null when nothing was built.
    virtual service_ptr_t<mainmenu_tree_item> build_tree() = 0;
};
